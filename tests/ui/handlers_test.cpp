// Command handlers: their shared values and odd start values, and the guards of the repair
// commands.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <fstream>

#include "core/memory.h"
#include "objects/lattice.h"
#include "render/frame_settings.h"
#include "ui/commands.h"
#include "ui/dispatch.h"
#include "ui/mesh_tools.h"
#include "ui/save_as.h"
#include "ui/statistics.h"
#include "ui_fixture.h"

namespace tv::test {
namespace {

using Handlers = UiProgram;

// The command path of a hotkey or a click: advance, make pending, dispatch.
void use(Program& p, Id id) {
  // The option moves on before the handler runs, so a handler sees the new option: from " 8  ",
  // one press of LpSegsCn gives 16 segments, not 8.
  advance_option(p.table[id]);
  p.table.pendingId = uint16_t(id);
  dispatch(p);
}

// The key commands are matched after the panel's hotkeys: a key a button carries would never
// reach them. Scripts reach only the ones meant for them, by their whole name.
TEST_F(Handlers, KeyCommandsHaveFreeKeysAndSettingsRunNothing) {
  for (const CommandRow& row : key_commands()) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(find_by_hotkey(program.table, row.key), nullptr);
    EXPECT_EQ(key_command(row.key), &row);
    EXPECT_NE(row.handler, nullptr);
  }
  // A pure setting changes nothing and has nothing to say; a line of its own replaces the line
  // of nothing done, and a command that checks what it needs says what is missing.
  for (int id = 1; id <= kButtonCount; ++id) {
    const CommandRow& row = command_row(Id(id));
    SCOPED_TRACE(id);
    EXPECT_FALSE(row.note && row.unchanged);
    EXPECT_EQ(row.ready != nullptr, row.needs != nullptr);
    if (row.handler) continue;
    EXPECT_EQ(row.traits, 0u);
    EXPECT_EQ(row.unchanged, nullptr);
    EXPECT_EQ(row.note, nullptr);
  }
  ASSERT_NE(script_command("fill holes"), nullptr);
  EXPECT_EQ(script_command("fill holes")->key, kFillHolesKey);
  EXPECT_EQ(script_command("orient")->key, kOrientKey);
  EXPECT_EQ(script_command("fill"), nullptr);
  EXPECT_EQ(script_command("merge"), nullptr);
  EXPECT_EQ(script_command("quit"), nullptr);
}

TEST_F(Handlers, DisplacementFactorStartsOutOfStepWithItsOption) {
  EXPECT_TRUE(program.table.is(Id::DisplacementFactor, "1   "));
  EXPECT_EQ(program.shared.displacementFactor, 5800);
  const int32_t expected[] = {13600, 27200, 54400, 6800};
  for (int32_t f : expected) {
    use(program, Id::DisplacementFactor);
    EXPECT_EQ(program.shared.displacementFactor, f);
  }
  EXPECT_TRUE(program.table.is(Id::DisplacementFactor, "1   "));
}

TEST_F(Handlers, PipeStepsStartAtTwelveUnderOption1) {
  EXPECT_TRUE(program.table.is(Id::PipeQuality, "1   "));
  EXPECT_EQ(program.shared.pipeSteps, 12u);
  const uint32_t expected[] = {12, 16, 20, 8};
  for (uint32_t s : expected) {
    use(program, Id::PipeQuality);
    EXPECT_EQ(program.shared.pipeSteps, s);
  }
}

TEST_F(Handlers, PipeSegmentsFollowTheirOptionAndPutTheControlsOnARing) {
  const uint32_t expected[] = {16, 2, 4, 8};  // from the default " 8  "
  const auto& p = program.editor.controlPolygon;
  for (uint32_t s : expected) {
    use(program, Id::PipeSegments);
    EXPECT_EQ(program.shared.pipeSegments, s);
    for (uint32_t i = 1; i <= 3 * s + 4; ++i) {
      EXPECT_NEAR(p[i].x * p[i].x + p[i].y * p[i].y, 1.0f, 1e-4f) << i;
      EXPECT_EQ(p[i].z, 0.0f);
    }
  }
  // "edit" fits P0 .. P3s into the unit cube: the ring's x reaches both ends.
  program.editor.controlPolygon[0] = {5, 0, 0};
  use(program, Id::LongPipe);
  ASSERT_TRUE(program.table.is(Id::LongPipe, "edit"));
  float lo = 9, hi = -9;
  for (uint32_t i = 0; i <= 3 * 8; ++i) lo = std::min(lo, p[i].x), hi = std::max(hi, p[i].x);
  EXPECT_NEAR(lo, -1.0f, 1e-3f);
  EXPECT_NEAR(hi, 1.0f, 1e-3f);
}

TEST_F(Handlers, BumpStrengthCyclesBackToZero) {
  // The strength the Phong models read, on a processor with the SSE4.1 paths.
  auto strength = [&] { return resolve_frame_settings(program.table, true, program.images.textureScale).bumpScale; };
  EXPECT_EQ(strength(), 0.0f);
  const float expected[] = {0.0129f, 0.0258f, 0.0387f, 0.0f};
  for (float s : expected) {
    use(program, Id::BumpStrength);
    EXPECT_NEAR(strength(), s, 1e-6f);
  }
  EXPECT_TRUE(program.table.is(Id::BumpStrength, "off  "));
  EXPECT_EQ(strength(), 0.0f);
}

TEST_F(Handlers, ScalesAndColours) {
  use(program, Id::ZoomOut);
  EXPECT_FLOAT_EQ(program.view.zoomScale, 160.0f);
  use(program, Id::TargetColour);
  EXPECT_EQ(program.shared.targetColour, 0u);
  use(program, Id::TargetColour);
  EXPECT_EQ(program.shared.targetColour, 0xFFFFFFu);
  make_tetrahedron();
  use(program, Id::EnlargeTexture);
  EXPECT_FLOAT_EQ(program.images.textureScale, 204.0f);
  use(program, Id::ReduceTexture);
  EXPECT_FLOAT_EQ(program.images.textureScale, 244.8f);
}

TEST_F(Handlers, RemovalAroundInsideVerticesNeedsBothOptionsOn) {
  make_tetrahedron();
  program.table[Id::MarkCollidedEdges].current = 1;  // "on  ", "Mark in vr" stays "off "
  program.mesh.collidedEdges = alloc_array<uint8_t>(64);
  program.mesh.insideVertices = alloc_array<uint8_t>(64);
  program.table.pendingId = uint16_t(Id::RemoveInsideVertexFaces);
  dispatch(program);
  EXPECT_EQ(program.table.pendingId, 0);
  EXPECT_EQ(program.mesh.faceCount, 4u);
  EXPECT_EQ(program.mesh.vertexCount, 4u);
  EXPECT_NE(program.mesh.collidedEdges, nullptr);
  EXPECT_NE(program.mesh.insideVertices, nullptr);
  EXPECT_TRUE(program.table.is(Id::MarkCollidedEdges, "on  "));
}

TEST_F(Handlers, ChunkSearchRedetectsOnBothChanges) {
  make_tetrahedron();
  for (const char* option : {"on  ", "off "}) {
    program.mesh.chunkCount = 9;  // stale: the handler must detect again
    use(program, Id::SearchChunks);
    EXPECT_TRUE(program.table.is(Id::SearchChunks, option));
    ASSERT_NE(program.mesh.faceChunkIds, nullptr);
    EXPECT_EQ(program.mesh.chunkCount, 1u);
    EXPECT_EQ(program.mesh.incidenceStart, nullptr);  // the list is not kept
    EXPECT_STREQ(validate(program.mesh), "");
  }
}

TEST_F(Handlers, CollidedEdgeSetFollowsItsOption) {
  make_tetrahedron();
  use(program, Id::MarkCollidedEdges);
  ASSERT_NE(program.mesh.collidedEdges, nullptr);
  EXPECT_EQ(program.mesh.collidedEdgeCount, 0u);
  use(program, Id::MarkCollidedEdges);
  EXPECT_EQ(program.mesh.collidedEdges, nullptr);
}

// Nothing is half done when the set cannot be had: the object and the work on it stay, and the
// option goes back to "off " as there is no set to show.
TEST_F(Handlers, CollidedEdgeSetWithoutMemorySaysSoAndGoesOn) {
  make_tetrahedron();
  {
    AllocationFailure guard(0);
    advance_option(program.table[Id::MarkCollidedEdges]);
    program.table.pendingId = uint16_t(Id::MarkCollidedEdges);
    EXPECT_NO_THROW(dispatch(program));
  }
  EXPECT_EQ(reporter.boxes, std::vector<std::string>{"Memory fail."});
  EXPECT_EQ(program.mesh.collidedEdges, nullptr);
  EXPECT_TRUE(program.table.is(Id::MarkCollidedEdges, "off "));
  EXPECT_EQ(program.mesh.faceCount, 4u);
  EXPECT_STREQ(validate(program.mesh), "");
  // With memory again the command works as ever.
  use(program, Id::MarkCollidedEdges);
  EXPECT_NE(program.mesh.collidedEdges, nullptr);
}

TEST_F(Handlers, DeadFaceCommandClearsTheResultSets) {
  make_tetrahedron();
  program.mesh.faces[1] = {0, 0, 3};  // dead
  program.mesh.insideVertices = alloc_array<uint8_t>(64);
  program.table[Id::MarkInsideVertices].current = 1;
  use(program, Id::RemoveDeadFaces);
  EXPECT_EQ(program.mesh.faceCount, 3u);
  EXPECT_EQ(program.mesh.insideVertices, nullptr);
  EXPECT_TRUE(program.table.is(Id::MarkInsideVertices, "off "));
  EXPECT_STREQ(validate(program.mesh), "");
}

// The result sets name edges and vertices by their numbers: a command that changes the geometry
// leaves them naming others, so they go and both options return to "off "; a command that keeps
// the geometry keeps them.
TEST_F(Handlers, ResultSetsGoWithTheGeometryTheyWereFoundOn) {
  struct Case {
    Id id;
    bool changesGeometry;
  };
  for (const Case c : {Case{Id::MakeSeries, true}, Case{Id::Triangulate, true}, Case{Id::SortChunks, false} /* one chunk: nothing moves */,
                       Case{Id::ZoomIn, false}, Case{Id::SearchChunks, false}}) {
    SCOPED_TRACE(int(c.id));
    MeshStore& m = program.mesh;
    mesh_release(m, ReleaseMode::All);
    make_tetrahedron();
    m.collidedEdges = alloc_array<uint8_t>(m.edgeCount / 8 + 32);
    m.insideVertices = alloc_array<uint8_t>(m.vertexCount / 8 + 30);
    m.collidedEdges[0] = 1;
    m.collidedEdgeCount = 1;
    program.table[Id::MarkCollidedEdges].current = 1;  // "on  "
    program.table[Id::MarkInsideVertices].current = 1;
    const uint32_t faces = m.faceCount;
    use(program, c.id);
    EXPECT_EQ(m.faceCount != faces, c.changesGeometry);
    EXPECT_EQ(m.collidedEdges == nullptr, c.changesGeometry);
    EXPECT_EQ(m.insideVertices == nullptr, c.changesGeometry);
    EXPECT_EQ(program.table.on(Id::MarkCollidedEdges), !c.changesGeometry);
    EXPECT_EQ(program.table.on(Id::MarkInsideVertices), !c.changesGeometry);
    clear_result_sets(m);
    program.table[Id::MarkCollidedEdges].current = program.table[Id::MarkInsideVertices].current = 0;
  }
}

TEST_F(Handlers, SaveLettersRunFromAToYAndWrapToA) {
  make_tetrahedron();
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("torvane-save-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  program.editor.saveFolder = dir.string();
  std::string letters;
  for (int i = 0; i < 26; ++i) {
    use(program, Id::SaveObject);
    letters += program.editor.savedAscName[6];
    EXPECT_EQ(program.editor.saved3dsName[6], letters.back());
    EXPECT_EQ(program.editor.savedChunkName[6], letters.back());
  }
  EXPECT_EQ(letters, "ABCDEFGHIJKLMNOPQRSTUVWXYA");
  for (const char* name : {"objectA.asc", "objectA.3ds", "chunksA.bin", "objectY.3ds"})
    EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
  EXPECT_FALSE(std::filesystem::exists(dir / "objectZ.asc"));
  EXPECT_EQ(program.mesh.vertexCount, 4u);  // the writers leave the counts as they were
  EXPECT_EQ(program.mesh.faceCount, 4u);
  std::filesystem::remove_all(dir);
}

TEST_F(Handlers, LatticeIsPreparedOnceWithZeroBasedPatches) {
  prepare_lattice(program.lattice);
  prepare_lattice(program.lattice);
  const LatticeState& l = program.lattice;
  EXPECT_EQ(l.patches[0][0], 0);
  EXPECT_EQ(l.patches[1][4], 32);
  EXPECT_EQ(l.patches[3][15], 31);
  // Points 0..15 form the face z = +1, row r at y = (2r - 3) / 3, column c at x = (2c - 3) / 3;
  // points 16..31 the face z = -1 (within the fit's reciprocal estimate).
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      const Vec3 front = l.points[4 * r + c], back = l.points[16 + 4 * r + c];
      EXPECT_NEAR(front.x, (2 * c - 3) / 3.0f, 1e-3f);
      EXPECT_NEAR(front.y, (2 * r - 3) / 3.0f, 1e-3f);
      EXPECT_NEAR(front.z, 1.0f, 1e-3f);
      EXPECT_NEAR(back.z, -1.0f, 1e-3f);
    }
  for (int i = 0; i < kLatticePoints; ++i) EXPECT_EQ(l.rest[i].x, l.points[i].x);
}

TEST_F(Handlers, ZeroNextRestoresTheKnobsAndTheLattice) {
  prepare_lattice(program.lattice);
  const Vec3 rest = program.lattice.rest[5];
  program.lattice.points[5] = {9, 9, 9};
  program.pointer.nextMeshControls[knob::K4x] = 17;
  program.pointer.nextMeshControls[knob::profileY(9)] = 3;
  use(program, Id::ResetLattice);
  EXPECT_EQ(program.pointer.nextMeshControls, kNextMeshDefaults);
  EXPECT_EQ(program.lattice.points[5].y, rest.y);
  program.pointer.nextMeshControls[knob::K1y] = 5;
  use(program, Id::Lattice);
  EXPECT_EQ(program.pointer.nextMeshControls, kNextMeshDefaults);
}

TEST_F(Handlers, SubmitRaisesTheBake) {
  use(program, Id::SubmitEdits);
  EXPECT_EQ(program.pointer.pendingBake, 1);
}

TEST_F(Handlers, RayCastFrameShowsItsMessagesOnlyWhenSwitchedOn) {
  make_tetrahedron();
  reporter.messages.clear();
  use(program, Id::RayCastShadows);
  EXPECT_EQ(reporter.messages, (std::vector<std::string>{"Calculating ray casted shadows ..", "Ray casted shadows"}));
  EXPECT_EQ(program.table.option(Id::DrawModel), 15);  // restored after the frame
  reporter.messages.clear();
  use(program, Id::RayCastShadows);
  EXPECT_TRUE(reporter.messages.empty());
}

TEST_F(Handlers, RandomShadowMovesTheSpotLightAndTurnsThePlane) {
  Lights& l = program.lights;
  const float c = l.shadowPlane[2];
  const float z = l.positions[0].v[2];
  program.random.seed = 0x1234;
  use(program, Id::RandomShadow);
  // x and y of the spot light are integers from -1000 to 999, z stays; a and b came from
  // 0 .. 254 / 255 and the plane was scaled by the estimate of 1 / |(a, b, c)|.
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(l.positions[0].v[k], std::floor(l.positions[0].v[k]));
    EXPECT_GE(l.positions[0].v[k], -1000.0f);
    EXPECT_LT(l.positions[0].v[k], 1000.0f);
  }
  EXPECT_EQ(l.positions[0].v[2], z);
  const float* p = l.shadowPlane;
  EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 1.0f, 1e-3f);
  EXPECT_GE(p[0], 0.0f);
  EXPECT_GE(p[1], 0.0f);
  EXPECT_GT(p[2], 0.0f);
  EXPECT_NE(p[2], c);  // c is not reset, only scaled with the others
  // The generator moved: another press gives another light.
  const float x = l.positions[0].v[0], y = l.positions[0].v[1];
  use(program, Id::RandomShadow);
  EXPECT_TRUE(l.positions[0].v[0] != x || l.positions[0].v[1] != y);
}

// Escape while Ctrl+S writes (the progress's stop, as the main loop's listener asks it) leaves
// the file as it was, says so and keeps the object unsaved; an unstopped save is marked saved.
TEST_F(UiProgram, SaveAsStoppedMidwayWritesNothingAndSaysSo) {
  struct SavingPlatform : FakePlatform {
    std::string answer;
    bool save_file_dialog(std::string& path) override {
      path = answer;
      return true;
    }
  } saving;
  saving.answer = testing::TempDir() + "save_as_" + std::to_string(getpid()) + ".off";
  program.platform = &saving;
  make_tetrahedron();
  mark_object_saved(program);
  program.mesh.vertices[0].x += 0.5f;  // changed since the last save
  ASSERT_TRUE(unsaved_changes(program));
  { std::ofstream(saving.answer) << "precious"; }
  program.progress.listen([](Progress& p, void*) { p.cancel(); }, nullptr);
  handle_save_as(program);
  EXPECT_EQ(program.notes.text.rfind("Save as cancelled", 0), 0u) << program.notes.text;
  EXPECT_TRUE(unsaved_changes(program));
  std::stringstream kept;
  kept << std::ifstream(saving.answer).rdbuf();
  EXPECT_EQ(kept.str(), "precious");

  program.progress.listen(nullptr, nullptr);
  handle_save_as(program);
  EXPECT_EQ(program.notes.text.rfind("saved ", 0), 0u) << program.notes.text;
  EXPECT_FALSE(unsaved_changes(program));
  program.platform = &platform;
}

}  // namespace
}  // namespace tv::test
