// The initial command table and its lookups.
#include "core/command_table.h"

#include <cstring>

#include "platform/platform.h"

namespace tv {
namespace {

// Option lists, 5-character slots.
constexpr char kRotary[] = "y   \0z   \0x   \0cust";
// Each name is padded to 4 characters so that with its NUL it fills 5 bytes; option i then starts
// at 5 * i. A shorter name would shift all those after it. The literal's own NUL closes the last
// slot.
constexpr char kOnOff[] = "on  \0off ";
// The reverse order of kOnOff: here index 0 is "off", there index 1 is. A button's starting value
// must be read against its own list.
constexpr char kOffOn[] = "off \0on  ";
constexpr char kTexMapp[] = "p.xy\0p.xz\0p.yz\0sph.";
constexpr char kBumps[] = "rand\0tex ";
constexpr char kTexture[] = "str.\0xor \0none";
constexpr char kRunStop[] = "stop\0run ";
constexpr char kCurObject[] = "file\0hrt \0tetr";
constexpr char kEditMesh[] = "off \0vert\0face\0edge";
constexpr char kTCol[] = "whit\0blck";
// The literals are kept apart because "\0" directly followed by a digit such as 2 would be read as
// one octal escape. The compiler joins them after the escapes are read.
constexpr char kOneToFour[] = "1   \0" "2   \0" "3   \0" "4   ";
constexpr char kOff[] = "off ";
constexpr char kApTol[] =
    "1   \0" "2   \0" "3   \0" "4   \0" "5   \0" "6   \0" "7   \0" "8   \0" "9   \0" "10  \0" "11  \0" "12  ";
constexpr char kTdWhPos[] = "whol\0posi";
constexpr char kSpeed[] = "idle\0full";
constexpr char kLongPipe[] = "off \0edit\0calc";
constexpr char kLpSegs[] = " 2  \0 4  \0 8  \0 16 ";
constexpr char kLpBez[] = "Bezr\0Bspl";
constexpr char kNextM[] = "off \0Nx.o\0chun\0whol";
constexpr char kDrawNorm[] = "off \0tri.\0vert";
constexpr char kDelChunk[] = "off \0del.";
constexpr char kTesWhTar[] = "tesA\0Whol";
constexpr char kSubmit[] = "    \0    ";
constexpr char kFfd[] = "off \0patc\0vol.";
// "off  " fills its whole slot; the three names after it are empty.
constexpr char kRPhBumps[] = "off  \0\0\0\0\0\0\0\0\0\0\0\0\0\0\0";

// One row of the starting table. `column` counts from 1 but `row` from 0; `options` is the number
// of choices or kMomentary; `names` is a slot list or null; a hotkey of 0 means none.
struct Init {
  Id id;
  const char* label;
  int column, row;
  uint8_t options;
  uint8_t current;
  const char* names;
  uint16_t hotkey1, hotkey2;
};

// Codes no key of the keyboard sends: the buttons carrying them have, in practice, no key.
constexpr uint16_t kNoKey16 = 0x16, kNoKey1E = 0x1E;

constexpr uint8_t M = kMomentary;
// The position of a row matters: the constructor derives the button's id from it, and the lookups
// by key and by point take the first match in this order.
constexpr Init kInit[kButtonCount] = {
    {Id::RotationAxis, "rotary", 1, 0, 4, 0, kRotary, vk::F12, 0},
    {Id::MotionBlur, "mot. blur", 1, 1, 2, 1, kOnOff, vk::F1, 0},
    {Id::ZoomIn, "zoom in", 1, 2, 2, 0, nullptr, vk::F3, vk::Add},
    {Id::ZoomOut, "zoom out", 1, 3, 2, 0, nullptr, vk::F4, vk::Subtract},
    {Id::TextureMapping, "tex. mapp.", 1, 4, 4, 0, kTexMapp, vk::F5, 0},
    {Id::RandomLights, "ran. light", 1, 5, 2, 0, nullptr, vk::Tab, 0},
    {Id::DrawModel, "dr. model", 1, 6, 22, 15, nullptr, vk::Space, 0},
    {Id::BumpMap, "bumps", 1, 7, 2, 0, kBumps, vk::F6, 0},
    {Id::TexturePattern, "texture", 1, 8, 3, 0, kTexture, vk::F7, 0},
    {Id::SaveObject, "save obj.", 1, 9, 2, 0, nullptr, vk::F8, 0},
    {Id::Turning, "run / stop", 1, 10, 2, 1, kRunStop, vk::F11, 0},
    {Id::Culling, "culling", 1, 11, 2, 1, kOnOff, vk::F9, 0},
    {Id::Displace, "do displ.", 2, 0, 2, 0, nullptr, 'D', 0},
    {Id::Triangulate, "do triang.", 2, 1, 2, 0, nullptr, 'T', 0},
    {Id::BuildObject, "cur object", 2, 2, 3, 0, kCurObject, vk::F2, 0},
    {Id::RandomShadow, "rand. shd.", 2, 3, M, 0, nullptr, 'U', 0},
    {Id::EditMesh, "edit mesh.", 2, 4, 4, 0, kEditMesh, 'V', 0},
    {Id::TargetArea, "set t.area", 2, 5, 2, 1, kOnOff, 'W', 0},
    {Id::TargetColour, "set t. col", 2, 6, 2, 0, kTCol, 'C', 0},
    {Id::DisplacementFactor, "dsp factor", 2, 7, 4, 0, kOneToFour, 'F', 0},
    {Id::BezierSurface, "bezier sr.", 2, 8, 1, 0, kOff, 'B', 0},
    {Id::WeldTolerance, "set ap tol", 2, 9, 12, 1, kApTol, 'A', 0},
    {Id::BezierEdit, "b.der.edit", 2, 10, 2, 0, kOffOn, 'E', 0},
    {Id::DisplaceRange, "t&d wh|pos", 2, 11, 2, 0, kTdWhPos, 0, 0},
    {Id::Speed, "speed", 3, 0, 2, 0, kSpeed, 'S', 0},
    {Id::RemoveUnusedVertices, "Rm unu ver", 3, 1, 2, 0, nullptr, vk::Pause, 0},
    {Id::LongPipe, "Long pipe", 3, 2, 3, 0, kLongPipe, 'P', 0},
    {Id::PipeSegments, "Lp segs cn", 3, 3, 4, 2, kLpSegs, 'I', 0},
    {Id::PipeCurve, "Lp Bez/Bsp", 3, 4, 2, 0, kLpBez, 'I', 0},
    {Id::PipeQuality, "Lp quality", 3, 5, 4, 0, kOneToFour, 'I', 0},
    {Id::NextMeshEdit, "NextM edit", 3, 6, 4, 0, kNextM, kNoKey16, 'H'},
    {Id::WeldVertices, "Rm red ver", 3, 7, M, 0, nullptr, 'Q', 0},
    {Id::DrawNormals, "Draw norm.", 3, 8, 3, 0, kDrawNorm, 'O', 0},
    {Id::WeldDepth, "Z rdu care", 3, 9, 2, 1, kOffOn, 'R', 0},
    {Id::RemoveInsideFaces, "Rm ins fac", 3, 10, M, 0, nullptr, 'T', 0},
    {Id::MarkCollidedEdges, "Ma Coll Ed", 3, 11, 2, 0, kOffOn, kNoKey1E, 0},
    {Id::SearchChunks, "Srch Chunk", 1, 12, 2, 0, kOffOn, kNoKey1E, 0},
    {Id::SmoothInsideEdges, "Sm ins edg", 1, 13, 2, 0, nullptr, kNoKey1E, 0},
    {Id::ClipFaces, "Clip faces", 1, 14, 2, 0, nullptr, kNoKey1E, 0},
    {Id::InvertChunk, "Invert chn", 1, 15, 2, 0, kOffOn, kNoKey1E, 0},
    {Id::CropFront, "Crop front", 1, 16, M, 0, nullptr, kNoKey1E, 0},
    {Id::DeleteChunk, "Del. chunk", 1, 17, 2, 0, kDelChunk, kNoKey1E, 0},
    {Id::RayCastShadows, "Ray shdows", 1, 18, 2, 0, kOffOn, kNoKey1E, 0},
    {Id::SplitAtInsideVertices, "Tes TIV IE", 1, 19, M, 0, nullptr, kNoKey1E, 0},
    {Id::MarkInsideVertices, "Mark in vr", 1, 20, 2, 0, kOffOn, kNoKey1E, 0},
    {Id::RemoveInsideVertexFaces, "Rm TIV NIE", 1, 21, M, 0, nullptr, kNoKey1E, 0},
    {Id::RemoveDeadFaces, "Rm dead tr", 2, 12, M, 0, nullptr, kNoKey1E, 0},
    {Id::RemoveCracks, "Rm cracks", 2, 13, M, 0, nullptr, kNoKey1E, 0},
    {Id::TriangulateScope, "Tes Wh/Tar", 2, 14, 2, 1, kTesWhTar, kNoKey1E, 0},
    {Id::ShowChunks, "Show chunk", 2, 15, 2, 0, kOffOn, kNoKey1E, 0},
    {Id::EnlargeTexture, "tex +", 2, 16, M, 0, nullptr, kNoKey1E, 0},
    {Id::ReduceTexture, "tex -", 2, 17, M, 0, nullptr, kNoKey1E, 0},
    {Id::FixOrientation, "fix norm V", 2, 18, M, 0, nullptr, kNoKey1E, 0},
    {Id::MakeSeries, "make serie", 2, 19, M, 0, nullptr, kNoKey1E, 0},
    {Id::SortChunks, "sort chunk", 2, 20, M, 0, nullptr, 0, 0},
    {Id::SubmitEdits, "Submit obj", 2, 21, 2, 0, kSubmit, 0, 0},
    {Id::ResetLattice, "Zero Next", 3, 12, M, 0, nullptr, 0, 0},
    {Id::MirrorChunk, "Mirror ch.", 3, 13, 2, 0, kOffOn, 0, 0},
    {Id::Shadow, "Shadow", 3, 14, 2, 0, kOffOn, 0, 0},
    {Id::Lattice, "FFD", 3, 15, 3, 0, kFfd, 0, 0},
    {Id::BumpStrength, "R Ph bumps", 3, 16, 4, 0, kRPhBumps, 0, 0},
    {Id::DeformByNextMesh, "DoDefNxNor", 3, 17, M, 0, nullptr, 0, 0},
    {Id::DrawValence, "Dr.ValencE", 3, 18, 2, 0, kOffOn, 0, 0},
};

// Each row sits at its id, and each label fits the 10 characters of a record.
constexpr bool rows_in_id_order() {
  for (int i = 0; i < kButtonCount; ++i) {
    // Ids start at 1, so row 0 must hold id 1. A row missing at the end is zero-filled and fails
    // here, before its null label is read below.
    if (kInit[i].id != Id(i + 1)) return false;
    const std::string_view label(kInit[i].label);
    if (label.empty() || label.size() > 10) return false;
  }
  return true;
}
// Checked while compiling, because the constructor copies labels into their 10 characters without
// testing the length.
static_assert(rows_in_id_order(), "kInit must list the buttons in id order with labels of 1 to 10 characters");

// Pixel edges indexed by column - 1. The right edge is exclusive, and the space between columns,
// such as x from 85 to 129, belongs to no button.
constexpr uint16_t kColumnLeft[3] = {2, 130, 258};
constexpr uint16_t kColumnRight[3] = {85, 212, 340};

}  // namespace

std::string_view Button::option_name(int i) const {
  // The kMomentary test comes before the range test because that value is a marker, not a number
  // of names. A button without names, or an index outside its options, gives an empty view.
  if (!optionNames || optionCount == kMomentary || i < 0 || i >= optionCount) return {};
  const char* slot = optionNames + 5 * i;
  // strnlen stops at 5 because "off  " in kRPhBumps has no NUL within its slot. For kTexMapp,
  // index 2 starts at byte 10 and gives "p.yz".
  return std::string_view(slot, strnlen(slot, 5));
}

CommandTable::CommandTable() {
  for (int i = 0; i < kButtonCount; ++i) {
    const Init& in = kInit[i];
    Button& b = buttons[size_t(i)];
    b.left = kColumnLeft[in.column - 1];
    b.right = kColumnRight[in.column - 1];
    // Rows are 20 pixels apart and 18 high: row 3 runs from 62 up to, but not including, 80.
    // compact_panel recovers the row from `bottom`, so a change here must be made there too.
    b.top = uint16_t(20 * in.row + 2);
    b.bottom = uint16_t(20 * in.row + 20);
    // The label is filled with blanks before the copy, so "zoom in" is followed by three of them
    // and then the closing NUL.
    std::memset(b.label, ' ', 10);
    std::memcpy(b.label, in.label, std::strlen(in.label));
    b.label[10] = 0;
    b.optionCount = in.options;
    b.current = in.current;
    b.optionNames = in.names;
    b.id = uint16_t(i + 1);
    b.hotkey1 = in.hotkey1;
    b.hotkey2 = in.hotkey2;
  }
}

Button* find_by_hotkey(CommandTable& t, uint16_t key) {
  // 0 stands for "no key" in the table. Without this test it would match the first button whose
  // second hotkey is empty.
  if (key == 0) return nullptr;
  // Where buttons share a key, the one with the lowest id wins: as the table is built, 'I' finds
  // PipeSegments and not the two buttons after it.
  for (Button& b : t.buttons)
    if (b.hotkey1 == key || b.hotkey2 == key) return &b;
  return nullptr;
}

Button* find_at(CommandTable& t, int x, int y) {
  // Left and top edges belong to a button, right and bottom edges don't. In the full-size panel y
  // = 19 is in row 0, while 20 and 21 fall in the gap and give null.
  for (Button& b : t.buttons)
    if (b.left <= x && x < b.right && b.top <= y && y < b.bottom) return &b;
  return nullptr;
}

void advance_option(Button& b) {
  if (b.optionCount == kMomentary) {
    // A momentary button has no choices to cycle through, so its value just counts on from 0 to
    // 254 and starts again. It never becomes 255 here.
    b.current = b.current >= 254 ? 0 : uint8_t(b.current + 1);
    return;
  }
  b.current = uint8_t(b.current + 1);
  // With three options 2 goes to 0. The >= also brings back a value that lies beyond a count
  // reduced by apply_processor_limits.
  if (b.current >= b.optionCount) b.current = 0;
}

// Only lowers the counts, and nothing here raises them again. The current values are left as they
// are.
void apply_processor_limits(CommandTable& t, bool hasSse42) {
  if (hasSse42) return;
  t[Id::DrawModel].optionCount = kDrawModelsWithoutSse42;
  // With a single option advance_option comes back to 0 each time, so the button stays at "off".
  t[Id::BumpStrength].optionCount = 1;
}

void compact_panel(CommandTable& t) {
  // A second pass would take the already moved edges for full-size ones: row 3 then ends at 53,
  // and 53 / 20 would give 2 instead of 4.
  if (t.compacted()) return;
  for (Button& b : t.buttons) {
    // `bottom` is 20 * row + 20, so r is row + 1. Row 3 gives r = 4 and moves from 62..80 to
    // 41..53. The last row, 21, ends at 287, just above the statistics row of 290 that start-up
    // sets after this call.
    const int r = b.bottom / 20;
    b.top = uint16_t(13 * r - 11);
    b.bottom = uint16_t(13 * r + 1);
  }
}

}  // namespace tv
