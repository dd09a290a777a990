// Undo and redo: every object command on a few meshes gives back the state before it bit for bit
// and redoes to the state after it; a walk back through ten mixed changes; the history's
// bounds; allocation failure while taking a snapshot; drags, keys and the pointer's chunk
// commands; the messages.
#include "core/memory.h"
#include "files/asc.h"
#include "mesh/refresh.h"
#include "objects/long_pipe.h"
#include "objects/object_builder.h"
#include "render/pipe_editor.h"
#include "ui/dispatch.h"
#include "ui/mesh_tools.h"
#include "ui/statistics.h"
#include "ui/undo.h"
#include "ui/window_events.h"
#include "ui_fixture.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace tv::test {
namespace {

// Everything of the object an undo must give back, as bytes.
struct State {
  std::vector<std::vector<uint8_t>> arrays;
  std::vector<uint64_t> values;
  std::vector<std::string> statistics;

  bool operator==(const State&) const = default;
};

std::vector<uint8_t> bytes_of(const void* p, size_t n) {
  if (!p) return {0xAB};  // an absent array differs from an empty one
  const uint8_t* b = static_cast<const uint8_t*>(p);
  n = std::min(n, block_capacity(p));  // a result set made for fewer edges than there are now
  return {b, b + n};
}

State state_of(const Program& p) {
  const MeshStore& m = p.mesh;
  const StoreCounts counts = store_counts(m);
  State s;
  for (int a = 0; a < kStateArrays; ++a)
    s.arrays.push_back(bytes_of(kStoreArrayInfo[a].data(m), kStoreArrayInfo[a].used_bytes(counts)));
  uint64_t scale = 0;
  std::memcpy(&scale, &m.units.scale, 8);
  s.values = {m.vertexCount, m.faceCount, m.edgeCount, m.edgeSurplus, m.chunkCount, m.collidedEdgeCount,
              m.insideVertexCount, uint64_t(int64_t(m.editParticle)), uint64_t(m.units.known), scale,
              p.editor.nextMeshVertexCount, p.editor.nextMeshFaceCount, p.table.option(Id::MarkCollidedEdges),
              p.table.option(Id::MarkInsideVertices)};
  for (const StatisticsPair& pair : statistics_pairs(m)) s.statistics.push_back(std::string(pair.label) + std::to_string(pair.value));
  return s;
}

// Where two states first differ, for a readable failure.
std::string first_difference(const State& a, const State& b) {
  for (size_t i = 0; i < a.arrays.size(); ++i)
    if (a.arrays[i] != b.arrays[i]) return "array " + std::to_string(i);
  for (size_t i = 0; i < a.values.size(); ++i)
    if (a.values[i] != b.values[i]) return "value " + std::to_string(i);
  return a.statistics == b.statistics ? "" : "statistics";
}

struct UndoFixture : UiProgram {
  void SetUp() override {
    UiProgram::SetUp();
    program.undo.enabled = true;
  }

  void add_tetrahedron(std::vector<Vec3>& v, std::vector<Face>& f, Vec3 at) {
    const uint32_t b = uint32_t(v.size());
    for (Vec3 c : {Vec3{1, 1, 1}, Vec3{-1, -1, 1}, Vec3{-1, 1, -1}, Vec3{1, -1, -1}}) v.push_back({c.x + at.x, c.y + at.y, c.z + at.z});
    for (Face g : {Face{0, 1, 2}, Face{0, 3, 1}, Face{0, 2, 3}, Face{1, 3, 2}}) f.push_back({g.a + b, g.b + b, g.c + b});
  }
  void install(const std::vector<Vec3>& v, const std::vector<Face>& f, bool refresh) {
    MeshStore& m = program.mesh;
    m.vertexCount = uint32_t(v.size());
    m.faceCount = uint32_t(f.size());
    ASSERT_TRUE(mesh_allocation(m, AllocMode::All));
    std::copy(v.begin(), v.end(), m.vertices);
    std::copy(f.begin(), f.end(), m.faces);
    if (refresh) full_refresh(m, TextureMapping{});
  }
  void make_mesh(const std::string& name) {
    std::vector<Vec3> v;
    std::vector<Face> f;
    if (name == "heart") {
      program.table[Id::BuildObject].current = 1;  // "hrt "
      ASSERT_TRUE(build_current_object(object_parts(program)));
    } else if (name == "tetrahedron") {
      make_tetrahedron();
    } else if (name == "dead and unused") {
      add_tetrahedron(v, f, {0, 0, 0});
      v.push_back({5, 5, 5});            // 4: used by no face
      v.push_back({6, 6, 6});            // 5: used only by a dead face
      f.push_back({1, 1, 2});
      f.push_back({5, 5, 0});
      install(v, f, false);
    } else {  // two chunks
      add_tetrahedron(v, f, {0, 0, 0});
      add_tetrahedron(v, f, {4, 0, 0});
      install(v, f, true);
    }
  }
  void command(Id id) {
    if (id == Id::LongPipe) program.table[id].current = uint8_t(LongPipeMode::Edit);  // the click selects "calc"
    click(id);
  }
  void merge_tetrahedron() {
    platform.dialogAnswers = {std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) + "/../program/ui/tetra.3ds"};
    key('M');
  }
  void undo() { key('Z', keymod::Ctrl); }
  void redo() { key('Y', keymod::Ctrl); }
  void key(uint16_t k, uint8_t mods = 0) {
    Event e;
    e.kind = EventKind::KeyDown;
    e.key = k;
    e.modifiers = mods;
    window_procedure(program, e);
  }
};

// A second program beside the test's own.
struct Twin : UndoFixture {
  void TestBody() override {}
};

// --- every command that can change the object, on four meshes --------------------------------

const Id kCommands[] = {Id::RemoveDeadFaces, Id::RemoveUnusedVertices, Id::WeldVertices, Id::RemoveInsideFaces, Id::CropFront, Id::RemoveCracks,
                        Id::ClipFaces, Id::SmoothInsideEdges, Id::FixOrientation, Id::SortChunks, Id::MakeSeries, Id::BuildObject,
                        Id::Displace,  Id::Triangulate, Id::DeformByNextMesh, Id::LongPipe, Id::SplitAtInsideVertices, Id::RemoveInsideVertexFaces};
const char* const kMeshes[] = {"heart", "tetrahedron", "dead and unused", "two chunks"};

class UndoEveryCommand : public UndoFixture, public ::testing::WithParamInterface<std::tuple<const char*, Id>> {};

TEST_P(UndoEveryCommand, UndoGivesTheStateBeforeAndRedoTheStateAfter) {
  const auto [mesh, id] = GetParam();
  make_mesh(mesh);
  // Result sets present, so that their return is checked too.
  click(Id::MarkCollidedEdges);
  const State before = state_of(program);
  command(id);
  const State after = state_of(program);
  EXPECT_STREQ(validate(program.mesh), "");
  if (after == before) {  // a command that changed nothing is no step
    EXPECT_TRUE(program.undo.done.empty());
    return;
  }
  ASSERT_EQ(program.undo.done.size(), 1u);
  undo();
  EXPECT_EQ(first_difference(state_of(program), before), "");
  EXPECT_STREQ(validate(program.mesh), "");
  EXPECT_EQ(program.notes.text, "Undo: " + command_step_name(program, uint16_t(id)));
  redo();
  EXPECT_EQ(first_difference(state_of(program), after), "");
  EXPECT_EQ(program.notes.text, "Redo: " + command_step_name(program, uint16_t(id)));
  // And back once more: the exchange works from blocks the store has held, too.
  undo();
  EXPECT_EQ(first_difference(state_of(program), before), "");
  EXPECT_TRUE(program.mesh.derived_ready());
}

INSTANTIATE_TEST_SUITE_P(MeshesAndCommands, UndoEveryCommand,
                         ::testing::Combine(::testing::ValuesIn(kMeshes), ::testing::ValuesIn(kCommands)),
                         [](const auto& info) {
                           std::string n = std::string(std::get<0>(info.param)) + "_" +
                                           std::to_string(int(std::get<1>(info.param)));
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

TEST_F(UndoFixture, TheListedCommandsAreStepsAndViewSettingsAreNot) {
  make_mesh("two chunks");
  for (Id id : {Id::ZoomIn, Id::EnlargeTexture, Id::DrawModel, Id::RandomLights, Id::SearchChunks}) click(id);
  EXPECT_TRUE(program.undo.done.empty());
  EXPECT_TRUE(is_object_command(uint16_t(Id::RemoveDeadFaces)));
  EXPECT_FALSE(is_object_command(uint16_t(Id::ZoomIn)));
  EXPECT_EQ(command_step_name(program, uint16_t(Id::SortChunks)), "sort chunk");
  EXPECT_EQ(command_step_name(program, uint16_t(Id::MotionBlur)), "");
}

TEST_F(UndoFixture, WithTheHistoryOffACommandTakesNoStepAndLeavesFailuresToTheCommand) {
  make_mesh("two chunks");
  program.undo.enabled = false;
  command(Id::MakeSeries);
  EXPECT_TRUE(program.undo.done.empty());
  // The first allocation after the click is the command's own (its new vertex block).
  const uint32_t faces = program.mesh.faceCount;
  program.table.pendingId = uint16_t(Id::MakeSeries);
  {
    AllocationFailure failure(0);
    dispatch(program);
  }
  EXPECT_EQ(program.mesh.faceCount, faces);
  EXPECT_EQ(reporter.boxes.back(), "Memory fail.");
}

// --- a walk back through ten changes, and the bounds -------------------------------------------

TEST_F(UndoFixture, UndoAfterTenMixedChangesWalksBackThroughAllOfThem) {
  make_mesh("heart");
  std::vector<State> states{state_of(program)};
  const std::vector<std::function<void()>> changes = {
      [&] { command(Id::RemoveDeadFaces); },  [&] { command(Id::SortChunks); }, [&] { command(Id::MakeSeries); },
      [&] { merge_tetrahedron(); },        [&] { command(Id::RemoveUnusedVertices); },  [&] { command(Id::FixOrientation); },
      [&] { command(Id::Displace); },       [&] { command(Id::MakeSeries); }, [&] { command(Id::RemoveCracks); },
      [&] { command(Id::ClipFaces); },
  };
  for (const auto& change : changes) {
    change();
    states.push_back(state_of(program));
    ASSERT_EQ(program.undo.done.size(), states.size() - 1) << "change " << states.size() - 1 << " made no step";
  }
  ASSERT_EQ(program.undo.done.size(), 10u);
  for (size_t i = 10; i-- > 0;) {
    undo();
    ASSERT_EQ(first_difference(state_of(program), states[i]), "") << "undo back to state " << i;
  }
  undo();
  EXPECT_EQ(program.notes.text, "Nothing to undo");
  for (size_t i = 1; i <= 10; ++i) {
    redo();
    ASSERT_EQ(first_difference(state_of(program), states[i]), "") << "redo to state " << i;
  }
  redo();
  EXPECT_EQ(program.notes.text, "Nothing to redo");
}

TEST_F(UndoFixture, ANewChangeAfterAnUndoDropsTheRedoSteps) {
  make_mesh("two chunks");
  command(Id::MakeSeries);
  undo();
  ASSERT_EQ(program.undo.undone.size(), 1u);
  command(Id::SortChunks);
  EXPECT_TRUE(program.undo.undone.empty());
  redo();
  EXPECT_EQ(program.notes.text, "Nothing to redo");
}

TEST_F(UndoFixture, TheHistoryDropsItsOldestStepsFirst) {
  make_mesh("two chunks");
  program.undo.maxSteps = 3;
  std::vector<State> states{state_of(program)};
  for (int i = 0; i < 5; ++i) {
    command(i % 2 ? Id::SortChunks : Id::MakeSeries);
    states.push_back(state_of(program));
  }
  EXPECT_EQ(program.undo.done.size(), 3u);
  for (int i = 4; i >= 2; --i) {
    undo();
    EXPECT_EQ(first_difference(state_of(program), states[size_t(i)]), "");
  }
  undo();
  EXPECT_EQ(program.notes.text, "Nothing to undo");
  EXPECT_EQ(first_difference(state_of(program), states[2]), "");

  // A byte budget smaller than any step keeps only the newest one.
  program.undo.maxSteps = 64;
  program.undo.maxBytes = 1;
  command(Id::MakeSeries);
  command(Id::SortChunks);
  EXPECT_EQ(program.undo.done.size(), 1u);
  EXPECT_EQ(program.undo.done.back().name, "sort chunk");
}

TEST_F(UndoFixture, AStepThatNoLongerFitsTheObjectIsDroppedNotApplied) {
  make_mesh("two chunks");
  command(Id::MakeSeries);
  // A change that went round the history: the step's arrays are for 16 faces, the store has 15.
  program.mesh.faceCount -= 1;
  const State now = state_of(program);
  undo();
  EXPECT_EQ(program.notes.text, "Nothing to undo");
  EXPECT_EQ(first_difference(state_of(program), now), "");
  EXPECT_TRUE(program.undo.done.empty());
}

// --- memory ------------------------------------------------------------------------------------

TEST_F(UndoFixture, ASnapshotWithoutMemoryLeavesTheCommandsResultAsWithoutTheHistory) {
  // The same command on a twin program without any failure gives the result to expect.
  Twin twin;
  twin.SetUp();
  twin.make_mesh("two chunks");
  twin.program.table.pendingId = uint16_t(Id::MakeSeries);
  dispatch(twin.program);
  const State expected = state_of(twin.program);

  for (long failAt : {0L, 4L}) {
    SCOPED_TRACE(failAt);
    Twin f;
    f.SetUp();
    f.make_mesh("two chunks");
    f.program.table.pendingId = uint16_t(Id::MakeSeries);
    {
      AllocationFailure failure(failAt);  // fails inside the snapshot, before the command runs
      dispatch(f.program);
    }
    EXPECT_EQ(first_difference(state_of(f.program), expected), "");
    EXPECT_TRUE(f.program.undo.done.empty());
    EXPECT_EQ(f.program.notes.text, "No memory for undo: this change cannot be undone");
    EXPECT_TRUE(f.reporter.boxes.empty());
    f.undo();
    EXPECT_EQ(f.program.notes.text, "Nothing to undo");
  }
}

TEST_F(UndoFixture, WithoutMemoryForTheSnapshotTheOlderStepsMakeRoomForTheNewOne) {
  make_mesh("two chunks");
  command(Id::MakeSeries);
  const State before = state_of(program);
  program.table.pendingId = uint16_t(Id::SortChunks);
  {
    AllocationFailure failure(0);
    dispatch(program);
  }
  ASSERT_EQ(program.undo.done.size(), 1u);
  EXPECT_EQ(program.undo.done.back().name, "sort chunk");
  undo();
  EXPECT_EQ(first_difference(state_of(program), before), "");
}

TEST_F(UndoFixture, AnUndoWithoutMemoryChangesNothing) {
  make_mesh("heart");
  command(Id::LongPipe);  // the store is made anew: the undo needs new blocks
  const State after = state_of(program);
  {
    AllocationFailure failure(0);
    undo();
  }
  EXPECT_EQ(first_difference(state_of(program), after), "");
  EXPECT_EQ(reporter.boxes.back(), "Memory fail.");
  ASSERT_EQ(program.undo.done.size(), 1u);
  undo();  // with memory it goes through
  EXPECT_TRUE(program.undo.done.empty());
}

TEST_F(UndoFixture, ACapacityChangeBringsBackFrameArraysOfTheOldSize) {
  make_mesh("heart");
  const uint32_t capacity = program.mesh.derivedVertexCapacity;
  command(Id::LongPipe);
  ASSERT_NE(program.mesh.derivedVertexCapacity, capacity);
  undo();
  EXPECT_EQ(program.mesh.derivedVertexCapacity, capacity);
  ASSERT_TRUE(program.mesh.derived_ready());
  // The renderer writes every vertex's screen position: the block must hold them all.
  std::fill_n(program.mesh.screenVertices, size_t(capacity), Vec3{1, 2, 3});
  std::fill_n(program.mesh.viewVertexNormals, size_t(capacity), Vec3{1, 2, 3});
  std::fill_n(program.mesh.viewFaceNormals, size_t(program.mesh.derivedFaceCapacity), Vec3{1, 2, 3});
}

// --- drags, keys, pointer commands --------------------------------------------------------------

TEST_F(UndoFixture, ADragIsOneStepTakenAfterTheFrameThatBakesIt) {
  make_mesh("heart");
  const State before = state_of(program);
  program.table[Id::EditMesh].current = uint8_t(EditMode::Vertex);
  program.pointer.editedElementIndex = 1;
  send(EventKind::LButtonUp, 100, 100);
  ASSERT_EQ(program.pointer.pendingBake, 1);
  EXPECT_TRUE(program.undo.done.empty());  // not before the bake
  // What the frame's bake does to the one dragged vertex.
  program.mesh.vertices[0].x += 0.25f;
  program.pointer.pendingBake = 0;
  program.pointer.editedElementIndex = -1;
  settle_pending_step(program);
  ASSERT_EQ(program.undo.done.size(), 1u);
  const UndoStep& step = program.undo.done.back();
  EXPECT_EQ(step.name, "drag");
  // Only the page the vertex lies in is kept, not the whole vertex array.
  EXPECT_TRUE(step.arrays[size_t(UndoArray::Vertices)].diff);
  EXPECT_EQ(step.arrays[size_t(UndoArray::Vertices)].pageCount, 1u);
  EXPECT_LT(step.bytes, size_t(program.mesh.vertexCount) * 12 / 4);
  const State after = state_of(program);
  undo();
  EXPECT_EQ(program.notes.text, "Undo: drag");
  EXPECT_EQ(first_difference(state_of(program), before), "");
  redo();
  EXPECT_EQ(first_difference(state_of(program), after), "");
}

// The result sets go with a drag's bake as with any change of the geometry, inside its step.
TEST_F(UndoFixture, ADragsBakeClearsTheResultSetsInsideItsStep) {
  make_mesh("two chunks");
  MeshStore& m = program.mesh;
  m.insideVertices = alloc_array<uint8_t>(m.vertexCount / 8 + 30);
  program.table[Id::MarkInsideVertices].current = 1;  // "on  "
  const State before = state_of(program);
  program.table[Id::EditMesh].current = uint8_t(EditMode::Vertex);
  program.pointer.editedElementIndex = 1;
  send(EventKind::LButtonUp, 100, 100);
  EXPECT_NE(m.insideVertices, nullptr);  // nothing moved yet
  m.vertices[0].x += 0.25f;              // the frame's bake
  program.pointer.pendingBake = 0;
  program.pointer.editedElementIndex = -1;
  settle_pending_step(program);
  EXPECT_EQ(m.insideVertices, nullptr);
  EXPECT_TRUE(program.table.is(Id::MarkInsideVertices, "off "));
  undo();
  EXPECT_EQ(first_difference(state_of(program), before), "");
  redo();
  EXPECT_EQ(m.insideVertices, nullptr);
}

TEST_F(UndoFixture, AClickThatChangesNothingIsNoStep) {
  make_mesh("tetrahedron");
  program.pointer.editedElementIndex = 1;
  send(EventKind::LButtonUp, 100, 100);
  program.pointer.pendingBake = 0;  // a bake that gave every vertex its own bits back
  settle_pending_step(program);
  EXPECT_TRUE(program.undo.done.empty());
}

TEST_F(UndoFixture, OutsideKeysAreStepsWithTheirOwnNames) {
  std::vector<Vec3> v;
  std::vector<Face> f;
  add_tetrahedron(v, f, {0, 0, 0});
  f.pop_back();  // an open tetrahedron: one hole
  install(v, f, true);
  const State before = state_of(program);
  key(kFillHolesKey);
  ASSERT_EQ(program.mesh.faceCount, 4u);
  undo();
  EXPECT_EQ(program.notes.text, "Undo: fill holes");
  EXPECT_EQ(first_difference(state_of(program), before), "");
  // Ctrl+Shift+Z redoes as Ctrl+Y does; Ctrl with other keys is not taken.
  key('Z', keymod::Ctrl | keymod::Shift);
  EXPECT_EQ(program.notes.text, "Redo: fill holes");
  EXPECT_EQ(program.mesh.faceCount, 4u);
  EXPECT_FALSE(handle_undo_key(program, 'X', keymod::Ctrl));
  EXPECT_FALSE(handle_undo_key(program, 'Z', 0));
}

// The pipe editor hides the object without touching it: "calc" is one step, and its undo gives
// back the object as it was before "edit" (an editor frame in between changes nothing).
TEST_F(UndoFixture, CalcFromThePipeEditorUndoesToTheObjectBeforeEdit) {
  build_sine_table(program.sine);
  build_pipe_path(pipe_parts(program));
  program.view.zoomScale = float(program.layout.viewHeight) / 3.0f;
  make_mesh("two chunks");
  const State before = state_of(program);
  click(Id::LongPipe);  // "edit"
  ASSERT_TRUE(program.table.is(Id::LongPipe, "edit"));
  draw_pipe_editor(frame_parts(program), pipe_parts(program));
  EXPECT_EQ(state_of(program), before) << first_difference(state_of(program), before);
  const size_t steps = program.undo.done.size();
  click(Id::LongPipe);  // "calc"
  ASSERT_TRUE(program.table.is(Id::LongPipe, "calc"));
  ASSERT_GT(program.mesh.faceCount, 100u);
  EXPECT_EQ(program.undo.done.size(), steps + 1);
  undo();
  EXPECT_EQ(program.notes.text, "Undo: Long pipe");
  EXPECT_EQ(state_of(program), before) << first_difference(state_of(program), before);
  redo();
  EXPECT_EQ(program.notes.text, "Redo: Long pipe");
  EXPECT_GT(program.mesh.faceCount, 100u);
}

// M reads every object format N does: an ASC file merges like a 3DS one. A merge that reads
// nothing (the dialog cancelled, a missing or an unreadable file) changes nothing and is no step.
TEST_F(UndoFixture, MergeTakesAscFilesAndAFailedMergeIsNoStep) {
  const std::string dir = ::testing::TempDir();
  const std::string asc = dir + "/merge-tetra.asc", junk = dir + "/merge-junk.off";
  {
    MeshStore t;
    t.vertexCount = t.faceCount = 4;
    ASSERT_TRUE(mesh_allocation(t, AllocMode::BaseOnly));
    std::vector<Vec3> v;
    std::vector<Face> f;
    add_tetrahedron(v, f, {0, 0, 0});
    std::copy(v.begin(), v.end(), t.vertices);
    std::copy(f.begin(), f.end(), t.faces);
    ASSERT_TRUE(write_asc(t, asc));
    FILE* out = std::fopen(junk.c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fputs("OFF\nnot a mesh at all\n", out);
    std::fclose(out);
  }
  make_mesh("two chunks");
  const State before = state_of(program);
  for (const std::vector<std::string>& answers :
       {std::vector<std::string>{}, std::vector<std::string>{dir + "/no-such-file.3ds"}, std::vector<std::string>{junk}}) {
    SCOPED_TRACE(answers.empty() ? "cancelled" : answers[0]);
    platform.dialogAnswers = answers;
    key('M');
    EXPECT_TRUE(program.undo.done.empty());
    EXPECT_EQ(first_difference(state_of(program), before), "");
  }
  platform.dialogAnswers = {asc};
  key('M');
  EXPECT_EQ(program.mesh.faceCount, 12u);
  EXPECT_EQ(program.editor.nextMeshFaceCount, 4u);
  undo();
  EXPECT_EQ(program.notes.text, "Undo: merge");
  EXPECT_EQ(first_difference(state_of(program), before), "");
}

TEST_F(UndoFixture, MergeKeepsTheNextMeshCountsAndUndoGivesBackTheOldOnes) {
  make_mesh("two chunks");
  const State before = state_of(program);
  merge_tetrahedron();
  ASSERT_EQ(program.editor.nextMeshFaceCount, 4u);
  undo();
  EXPECT_EQ(program.notes.text, "Undo: merge");
  EXPECT_EQ(first_difference(state_of(program), before), "");
  EXPECT_EQ(program.editor.nextMeshFaceCount, 0u);
}

TEST_F(UndoFixture, ThePointersChunkDeleteIsAStepNamedByItsButton) {
  make_mesh("two chunks");
  const State before = state_of(program);
  program.table[Id::DeleteChunk].current = uint8_t(DelChunkMode::Delete);
  program.buffers.pick[size_t(100) * viewWidth() + 100] = 2;  // chunk 2 under the pointer
  send(EventKind::LButtonDown, 100, 130);
  ASSERT_EQ(program.mesh.faceCount, 4u);
  ASSERT_EQ(program.undo.done.size(), 1u);
  undo();
  EXPECT_EQ(program.notes.text, "Undo: Del. chunk");
  EXPECT_EQ(first_difference(state_of(program), before), "");
}

}  // namespace
}  // namespace tv::test
