// Undo and redo: every object command on a few meshes gives back the state before it bit for bit
// and redoes to the state after it; a walk back through ten mixed changes; the history's
// bounds; allocation failure while taking a snapshot; drags, keys and the pointer's chunk
// commands; the messages.
#include "core/memory.h"
#include "mesh/refresh.h"
#include "objects/object_builder.h"
#include "ui/dispatch.h"
#include "ui/mesh_tools.h"
#include "ui/statistics.h"
#include "ui/undo.h"
#include "ui/window_events.h"
#include "ui_fixture.h"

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
              p.editor.nextMeshVertexCount, p.editor.nextMeshFaceCount, p.table.option(Id::MaCollEd),
              p.table.option(Id::MarkInVr)};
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
      program.table[Id::CurObject].current = 1;  // "hrt "
      ASSERT_TRUE(build_current_object(program));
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

const Id kCommands[] = {Id::RmDeadTr, Id::RmUnuVer, Id::RmRedVer, Id::RmInsFac, Id::CropFront, Id::RmCracks,
                        Id::ClipFaces, Id::SmInsEdg, Id::FixNormV, Id::SortChunk, Id::MakeSerie, Id::CurObject,
                        Id::DoDispl,  Id::DoTriang, Id::DoDefNxNor, Id::LongPipe, Id::TesTivIe, Id::RmTivNie};
const char* const kMeshes[] = {"heart", "tetrahedron", "dead and unused", "two chunks"};

class UndoEveryCommand : public UndoFixture, public ::testing::WithParamInterface<std::tuple<const char*, Id>> {};

TEST_P(UndoEveryCommand, UndoGivesTheStateBeforeAndRedoTheStateAfter) {
  const auto [mesh, id] = GetParam();
  make_mesh(mesh);
  // Result sets present, so that their return is checked too.
  click(Id::MaCollEd);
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
  for (Id id : {Id::ZoomIn, Id::TexPlus, Id::DrModel, Id::RanLight, Id::SrchChunk}) click(id);
  EXPECT_TRUE(program.undo.done.empty());
  EXPECT_TRUE(is_object_command(uint16_t(Id::RmDeadTr)));
  EXPECT_FALSE(is_object_command(uint16_t(Id::ZoomIn)));
  EXPECT_EQ(command_step_name(program, uint16_t(Id::SortChunk)), "sort chunk");
  EXPECT_EQ(command_step_name(program, uint16_t(Id::MotBlur)), "");
}

TEST_F(UndoFixture, WithTheHistoryOffACommandTakesNoStepAndLeavesFailuresToTheCommand) {
  make_mesh("two chunks");
  program.undo.enabled = false;
  command(Id::MakeSerie);
  EXPECT_TRUE(program.undo.done.empty());
  // The first allocation after the click is the command's own (its new vertex block).
  const uint32_t faces = program.mesh.faceCount;
  program.table.pendingId = uint16_t(Id::MakeSerie);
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
      [&] { command(Id::RmDeadTr); },  [&] { command(Id::SortChunk); }, [&] { command(Id::MakeSerie); },
      [&] { merge_tetrahedron(); },        [&] { command(Id::RmUnuVer); },  [&] { command(Id::FixNormV); },
      [&] { command(Id::DoDispl); },       [&] { command(Id::MakeSerie); }, [&] { command(Id::RmCracks); },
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
  command(Id::MakeSerie);
  undo();
  ASSERT_EQ(program.undo.undone.size(), 1u);
  command(Id::SortChunk);
  EXPECT_TRUE(program.undo.undone.empty());
  redo();
  EXPECT_EQ(program.notes.text, "Nothing to redo");
}

TEST_F(UndoFixture, TheHistoryDropsItsOldestStepsFirst) {
  make_mesh("two chunks");
  program.undo.maxSteps = 3;
  std::vector<State> states{state_of(program)};
  for (int i = 0; i < 5; ++i) {
    command(i % 2 ? Id::SortChunk : Id::MakeSerie);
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
  command(Id::MakeSerie);
  command(Id::SortChunk);
  EXPECT_EQ(program.undo.done.size(), 1u);
  EXPECT_EQ(program.undo.done.back().name, "sort chunk");
}

TEST_F(UndoFixture, AStepThatNoLongerFitsTheObjectIsDroppedNotApplied) {
  make_mesh("two chunks");
  command(Id::MakeSerie);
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
  twin.program.table.pendingId = uint16_t(Id::MakeSerie);
  dispatch(twin.program);
  const State expected = state_of(twin.program);

  for (long failAt : {0L, 4L}) {
    SCOPED_TRACE(failAt);
    Twin f;
    f.SetUp();
    f.make_mesh("two chunks");
    f.program.table.pendingId = uint16_t(Id::MakeSerie);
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
  command(Id::MakeSerie);
  const State before = state_of(program);
  program.table.pendingId = uint16_t(Id::SortChunk);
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
  program.table[Id::DelChunk].current = uint8_t(DelChunkMode::Delete);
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
