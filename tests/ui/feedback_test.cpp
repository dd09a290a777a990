// The strip's feedback: the line after a command, worked out from the object before and after
// it; notes that go after their time; the help of a button after a pointer rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>

#include "mesh/mesh_check.h"
#include "objects/object_builder.h"
#include "ui/button_help.h"
#include "ui/dispatch.h"
#include "ui/feedback.h"
#include "ui_fixture.h"

namespace tv::test {
namespace {

// A platform whose clock the test sets.
class ClockPlatform : public FakePlatform {
 public:
  uint64_t now = 1000;
  uint64_t ticks_ms() override { return now; }
};

struct Feedback : UiProgram {
  ClockPlatform clock;
  void SetUp() override {
    UiProgram::SetUp();
    program.platform = &clock;
  }
  void use(Id id) {
    advance_option(program.table[id]);
    program.table.pendingId = uint16_t(id);
    dispatch(program);
  }
  std::string strip() { return strip_text(program, "model"); }
};

TEST_F(Feedback, RepairCommandsSayWhatTheyRemovedOrThatNothingWasFound) {
  make_tetrahedron();
  // Two vertices that no face uses.
  MeshStore& m = program.mesh;
  m.vertices[4] = {3, 3, 3};
  m.vertices[5] = {-3, 2, 1};
  m.vertexCount = 6;
  use(Id::RemoveUnusedVertices);
  EXPECT_EQ(program.notes.text, "Rm unu ver: 6 -> 4 vertices, 4 -> 4 faces");
  use(Id::RemoveUnusedVertices);
  EXPECT_EQ(program.notes.text, "Rm unu ver: no unused vertices found");
  m.faces[1] = {0, 0, 3};  // dead
  use(Id::RemoveDeadFaces);
  EXPECT_EQ(program.notes.text, "Rm dead tr: 4 -> 4 vertices, 4 -> 3 faces");
  use(Id::RemoveDeadFaces);
  EXPECT_EQ(program.notes.text, "Rm dead tr: no dead faces found");
  // The commands that need earlier results say so.
  use(Id::SplitAtInsideVertices);
  EXPECT_EQ(program.notes.text, "Tes TIV IE: needs \"Ma Coll Ed\" and \"Mark in vr\" first");
  use(Id::RemoveInsideVertexFaces);
  EXPECT_EQ(program.notes.text, "Rm TIV NIE: needs \"Ma Coll Ed\" and \"Mark in vr\" on");
}

TEST_F(Feedback, SettingsSayNothingAndACommandsOwnNoteStands) {
  make_tetrahedron();
  for (Id id : {Id::ZoomIn, Id::DrawModel, Id::EnlargeTexture, Id::PipeQuality}) use(id);
  EXPECT_EQ(program.notes.serial, 0u);
  EXPECT_EQ(program.notes.text, "");
  program.editor.saveFolder = "/nonexistent-folder";
  use(Id::SaveObject);
  EXPECT_EQ(program.notes.text, "save obj.: cannot write objectA.asc, objectA.3ds, chunksA.bin: No such file or directory");
}

TEST_F(Feedback, ANoteStaysThreeSecondsFromTheFrameThatFirstShowsIt) {
  post_note(program.notes, "done");
  clock.now += 5000;  // a long command: its time has not started yet
  EXPECT_EQ(strip(), "done");
  clock.now += kNoteMs - 1;
  EXPECT_EQ(strip(), "done");
  clock.now += 1;
  EXPECT_EQ(strip(), "model");
  EXPECT_EQ(strip(), "model");
}

TEST_F(Feedback, AButtonsHelpComesAfterHalfASecondsRestAndGoesWithAClick) {
  const Button& b = program.table[Id::ZoomIn];
  const int x = viewWidth() + b.left + 5, y = b.top + 5;
  post_note(program.notes, "done");
  send(EventKind::MouseMove, x, y);
  EXPECT_EQ(strip(), "done");
  clock.now += kHelpRestMs - 1;
  send(EventKind::MouseMove, x, y);  // a move to where it is: still resting
  clock.now += 1;
  EXPECT_EQ(strip(), "zoom in: make the object larger (F3, keypad +)");
  send(EventKind::LButtonDown, x, y);
  EXPECT_EQ(strip(), "done");
  clock.now += kHelpRestMs;
  EXPECT_EQ(strip(), "done");  // no help again until the pointer moves
  // Resting on the view or between buttons shows no help.
  send(EventKind::MouseMove, 100, 100);
  send(EventKind::MouseMove, viewWidth() + b.right + 2, y);
  clock.now += kHelpRestMs;
  EXPECT_EQ(strip(), "done");
}

TEST_F(Feedback, MovedVerticesAreToldApartFromNoneMoved) {
  make_tetrahedron();
  MeshStore& m = program.mesh;
  auto line = [&](Id id, const std::function<void()>& change) {
    const CommandSnapshot before = take_snapshot(program, uint16_t(id));
    change();
    note_command(program, before);
    return program.notes.text;
  };
  EXPECT_EQ(line(Id::FixOrientation, [] {}), "fix norm V: no wrongly wound faces found");
  EXPECT_EQ(line(Id::Displace, [] {}), "do displ.: no vertex moved");
  EXPECT_EQ(line(Id::Displace, [&] { m.vertices[2].z += 0.25f; }), "do displ.: vertices moved by the texture");
}

// "fix norm V" judges faces by the view and can turn correctly wound ones (the heart has none
// wound against its neighbours): its line counts the faces it turned and the winding conflicts
// before and after, and points to G when some are left.
TEST_F(Feedback, FixNormVCountsTheFacesTurnedAndTheConflictsBeforeAndAfter) {
  build_sine_table(program.sine);
  program.table[Id::BuildObject].current = 1;  // "hrt "
  ASSERT_TRUE(build_current_object(object_parts(program)));
  const MeshStore& m = program.mesh;
  auto conflicts = [&] { return check_mesh(m.vertices, m.vertexCount, m.faces, m.faceCount).windingConflicts; };
  const uint32_t before = conflicts();
  // The refresh after it sorts the faces: compare them in order of their corners, each face
  // rotated to start at its lowest corner (a turned face then differs).
  auto sorted_faces = [&] {
    std::vector<std::array<uint32_t, 3>> f;
    for (uint32_t i = 0; i < m.faceCount; ++i) {
      std::array<uint32_t, 3> c{m.faces[i].a, m.faces[i].b, m.faces[i].c};
      std::rotate(c.begin(), std::min_element(c.begin(), c.end()), c.end());
      f.push_back(c);
    }
    std::sort(f.begin(), f.end());
    return f;
  };
  const auto faces = sorted_faces();
  use(Id::FixOrientation);
  const auto now = sorted_faces();
  std::vector<std::array<uint32_t, 3>> changed;
  std::set_difference(now.begin(), now.end(), faces.begin(), faces.end(), std::back_inserter(changed));
  const uint32_t turned = uint32_t(changed.size());
  ASSERT_GT(turned, 0u) << "the view rule turned nothing on the heart";
  const uint32_t after = conflicts();
  EXPECT_EQ(program.notes.text, "fix norm V: " + grouped(turned) + " faces turned; winding conflicts " + grouped(before) +
                                    " -> " + grouped(after) + (after ? " (G orients coherently)" : ""));
}

TEST_F(Feedback, AClickThatDeletesOrTurnsAChunkSaysSo) {
  make_tetrahedron();
  const uint32_t chunk = program.mesh.faceChunkIds[0];
  auto click_chunk = [&] {
    program.buffers.pick[size_t(100) * viewWidth() + 100] = int32_t(chunk);
    send(EventKind::LButtonDown, 100, 130);
    send(EventKind::LButtonUp, 100, 130);
  };
  program.table[Id::InvertChunk].current = 1;  // "on  "
  click_chunk();
  EXPECT_EQ(program.notes.text, "Invert chn: chunk " + std::to_string(chunk) + " turned round");
  program.table[Id::DeleteChunk].current = 1;  // "del.", which goes before "Invert chn"
  click_chunk();
  EXPECT_EQ(program.notes.text, "Del. chunk " + std::to_string(chunk) + ": 4 -> 0 vertices, 4 -> 0 faces");
}

TEST(Grouped, ThousandsAreSeparatedByCommas) {
  const std::pair<uint32_t, const char*> cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {21548, "21,548"}, {100000, "100,000"}, {4294967295u, "4,294,967,295"}};
  for (auto [v, text] : cases) EXPECT_EQ(grouped(v), text);
}

TEST(ButtonHelp, EveryButtonHasALineThatFitsTheStrip) {
  CommandTable table;
  constexpr size_t kStripChars = (kStripWidth - 5) / 8;
  for (const Button& b : table.buttons) {
    const Id id = Id(b.id);
    EXPECT_STRNE(button_help_text(id), "") << b.label;
    EXPECT_LE(button_help_line(table, id).size(), kStripChars) << button_help_line(table, id);
  }
}

TEST(ButtonHelp, KeysAreThoseTheKeyPathDelivers) {
  CommandTable table;
  const std::pair<Id, const char*> cases[] = {
      {Id::ZoomIn, "F3, keypad +"}, {Id::RemoveUnusedVertices, "Pause"}, {Id::RandomLights, "Tab"},
      {Id::NextMeshEdit, "H"},           // its first hotkey is a code no key sends
      {Id::PipeSegments, "I"},  {Id::PipeCurve, ""},  // I reaches only the first of the three
      {Id::Triangulate, "T"},  {Id::RemoveInsideFaces, ""},  // so does T
      {Id::SearchChunks, ""},  {Id::SortChunks, ""},
  };
  for (auto [id, keys] : cases) EXPECT_EQ(button_keys(table, id), keys) << table[id].label;
  EXPECT_EQ(button_help_line(table, Id::PipeCurve), "Lp Bez/Bsp: pipe path: Bezier or B-spline");
}

TEST(ButtonHelp, MarkdownTableHasARowPerButton) {
  const std::string md = button_help_markdown(CommandTable());
  EXPECT_EQ(std::count(md.begin(), md.end(), '\n'), 2 + kButtonCount);
  EXPECT_NE(md.find("| t&d wh\\|pos |  | displace, split: all or facing you |\n"), std::string::npos);
  EXPECT_NE(md.find("| zoom in | F3, keypad + | make the object larger |\n"), std::string::npos);
}

}  // namespace
}  // namespace tv::test
