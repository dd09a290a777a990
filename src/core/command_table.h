// The command table: the 63 panel buttons, which are also the program's settings store.
// A setting is the current option of one button; read it through the Id enum, never by a
// bare number or by comparing labels in a hot path.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

namespace tv {

// Button ids (1..63), in table order, named after what each button does or sets.
enum class Id : uint16_t {
  None = 0,
  RotationAxis = 1, MotionBlur, ZoomIn, ZoomOut, TextureMapping, RandomLights, DrawModel, BumpMap, TexturePattern,
  SaveObject, Turning, Culling, Displace, Triangulate, BuildObject, RandomShadow, EditMesh, TargetArea,
  TargetColour, DisplacementFactor, BezierSurface, WeldTolerance, BezierEdit, DisplaceRange, Speed,
  RemoveUnusedVertices, LongPipe, PipeSegments, PipeCurve, PipeQuality, NextMeshEdit, WeldVertices, DrawNormals,
  WeldDepth, RemoveInsideFaces, MarkCollidedEdges, SearchChunks, SmoothInsideEdges, ClipFaces, InvertChunk,
  CropFront, DeleteChunk, RayCastShadows, SplitAtInsideVertices, MarkInsideVertices, RemoveInsideVertexFaces,
  RemoveDeadFaces, RemoveCracks, TriangulateScope, ShowChunks, EnlargeTexture, ReduceTexture, FixOrientation,
  MakeSeries, SortChunks, SubmitEdits, ResetLattice, MirrorChunk, Shadow, Lattice, BumpStrength, DeformByNextMesh,
  DrawValence,

  // The ids spelt after the labels, as the folders below ui/ still name them.
  Rotary = RotationAxis, MotBlur = MotionBlur, TexMapp = TextureMapping, RanLight = RandomLights,
  DrModel = DrawModel, Bumps = BumpMap, Texture = TexturePattern, SaveObj = SaveObject, RunStop = Turning,
  DoDispl = Displace, DoTriang = Triangulate, CurObject = BuildObject, RandShd = RandomShadow,
  SetTArea = TargetArea, SetTCol = TargetColour, DspFactor = DisplacementFactor, BezierSr = BezierSurface,
  SetApTol = WeldTolerance, BDerEdit = BezierEdit, TdWhPos = DisplaceRange, RmUnuVer = RemoveUnusedVertices,
  LpSegsCn = PipeSegments, LpBezBsp = PipeCurve, LpQuality = PipeQuality, NextMEdit = NextMeshEdit,
  RmRedVer = WeldVertices, DrawNorm = DrawNormals, ZRduCare = WeldDepth, RmInsFac = RemoveInsideFaces,
  MaCollEd = MarkCollidedEdges, SrchChunk = SearchChunks, SmInsEdg = SmoothInsideEdges, InvertChn = InvertChunk,
  DelChunk = DeleteChunk, RayShdows = RayCastShadows, TesTivIe = SplitAtInsideVertices,
  MarkInVr = MarkInsideVertices, RmTivNie = RemoveInsideVertexFaces, RmDeadTr = RemoveDeadFaces,
  RmCracks = RemoveCracks, TesWhTar = TriangulateScope, ShowChunk = ShowChunks, TexPlus = EnlargeTexture,
  TexMinus = ReduceTexture, FixNormV = FixOrientation, MakeSerie = MakeSeries, SortChunk = SortChunks,
  SubmitObj = SubmitEdits, ZeroNext = ResetLattice, MirrorCh = MirrorChunk, Ffd = Lattice,
  RPhBumps = BumpStrength, DoDefNxNor = DeformByNextMesh, DrValence = DrawValence,
};
constexpr int kButtonCount = 63;

// The options of the buttons with named choices, in the order of their option names; read
// them with CommandTable::mode<E>(id).
enum class RotaryAxis : uint8_t { Y, Z, X, Custom };                 // "rotary"
enum class EditMode : uint8_t { Off, Vertex, Face, Edge };           // "edit mesh."
enum class TargetColour : uint8_t { White, Black };                  // "set t. col"
enum class DisplaceRange : uint8_t { Whole, Position };              // "t&d wh|pos"
enum class SpeedMode : uint8_t { Idle, Full };                       // "speed"
enum class RunMode : uint8_t { Stop, Run };                          // "run / stop"
enum class LongPipeMode : uint8_t { Off, Edit, Calc };               // "Long pipe"
enum class NextMeshMode : uint8_t { Off, NextObject, Chunk, Whole }; // "NextM edit"
enum class NormalsMode : uint8_t { Off, Faces, Vertices };           // "Draw norm."
enum class DelChunkMode : uint8_t { Off, Delete };                   // "Del. chunk"
enum class TriangulateScope : uint8_t { TargetArea, Whole };         // "Tes Wh/Tar"
enum class LatticeMode : uint8_t { Off, Patch, Volume };             // "FFD"
constexpr uint8_t kMomentary = 0xFF;
// The "dr. model" options offered without SSE4.2: the models after them need SSE4.1.
constexpr uint8_t kDrawModelsWithoutSse42 = 19;

struct Button {
  uint16_t pressed = 0;
  uint16_t left = 0, top = 0, right = 0, bottom = 0;  // panel bitmap pixels, right/bottom exclusive
  char label[11] = {};                                 // padded with spaces to 10, NUL
  uint8_t optionCount = 0;                             // 1..22, or kMomentary
  uint8_t current = 0;
  const char* optionNames = nullptr;  // optionCount slots of 5 characters, or nullptr
  uint16_t id = 0;
  uint16_t hotkey1 = 0, hotkey2 = 0;

  // The label without its padding: "Rm cracks", "dr. model".
  std::string_view text() const {
    const std::string_view padded(label, 10);
    return padded.substr(0, padded.find_last_not_of(' ') + 1);
  }
  // The name of option i: up to its NUL, at most 5 characters; empty without names.
  std::string_view option_name(int i) const;
  std::string_view current_name() const { return option_name(current); }
};

struct CommandTable {
  std::array<Button, kButtonCount> buttons;
  uint16_t pendingId = 0;  // id of the command waiting for dispatch, 0 for none

  CommandTable();  // the initial table

  Button& operator[](Id id) { return buttons[size_t(id) - 1]; }
  const Button& operator[](Id id) const { return buttons[size_t(id) - 1]; }
  uint8_t option(Id id) const { return (*this)[id].current; }
  // True when the current option's name of `id` equals `name` exactly (e.g. "on  ").
  bool is(Id id, std::string_view name) const { return (*this)[id].current_name() == name; }
  // True when an on/off button (either order of its two options) is at "on  ".
  bool on(Id id) const { return is(id, "on  "); }
  // The current option of a button with named choices, as its enum above.
  template <class E>
  E mode(Id id) const {
    return E((*this)[id].current);
  }
  // False until panel compaction has rewritten the rows.
  bool compacted() const { return buttons[0].bottom != 20; }
};

// The first button in table order carrying `key` as hotkey 1 or 2, or nullptr.
Button* find_by_hotkey(CommandTable& table, uint16_t key);
// The first button whose rectangle holds panel point (x, y), or nullptr.
Button* find_at(CommandTable& table, int x, int y);
// current + 1, wrapping at the option count (momentary buttons wrap from 254 to 0).
void advance_option(Button& b);
// Lowers the option counts of "dr. model" to kDrawModelsWithoutSse42 and "R Ph bumps" to 1
// (no SSE4.2).
void apply_processor_limits(CommandTable& table, bool hasSse42);
// Rewrites every button's rows to the compact 13-pixel rows (once).
void compact_panel(CommandTable& table);

}  // namespace tv
