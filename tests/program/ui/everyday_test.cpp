// Everyday use through the headless script: what the strip says after commands and on a
// pointer rest, objects files that give no face, saves beside older files, F10 screenshots,
// the mouse wheel.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "files/object_3ds_builder.h"
#include "program_runner.h"

namespace tv::test {
namespace {

constexpr int kWidth = 1024, kHeight = 768;  // a compacted panel

struct Outcome {
  int exitCode = -1;
  std::string output;
};

// A folder for one test: fixtures go in, the program runs in it; kept when the test fails.
class Everyday : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override { dir = temp_dir(); }
  void TearDown() override {
    if (!HasFailure()) std::filesystem::remove_all(dir);
  }

  void write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                            std::streamsize(bytes.size()));
  }
  bool exists(const std::string& name) const {
    struct stat st {};
    return stat((dir + "/" + name).c_str(), &st) == 0;
  }
  std::string read(const std::string& name) const { return read_text(dir + "/" + name); }

  // The program in the test's folder, headless, with the script's lines and `file`.
  Outcome run(const std::string& script, const std::string& file = "tetra.3ds") {
    std::ofstream(dir + "/script.txt") << script;
    const std::string cmd = "cd \"$1\" && shift && exec \"$@\"";
    const pid_t pid = spawn({"/bin/sh", "-c", cmd, "sh", dir, TV_TORVANE, "--headless", "--screen", "1024x768",
                             "--script", "script.txt", file},
                            "", dir + "/output.txt");
    Outcome r;
    r.exitCode = wait_exit(pid, 120);
    r.output = read_text(dir + "/output.txt");
    return r;
  }
  Image shot(const std::string& name) {
    Image image;
    EXPECT_TRUE(read_png(dir + "/" + name, image)) << name;
    return image;
  }
  // The strip of shot `name` shows `text` (the panel is compacted on this screen).
  ::testing::AssertionResult strip(const std::string& name, const std::string& text) {
    const Image s = shot(name);
    if (strip_shows(s, text, true)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << name << " does not show '" << text << "'";
  }
};

std::vector<uint8_t> object_3ds(const std::vector<Vec3>& v, const std::vector<Face>& f) {
  ChunkImage c;
  c.open(0x4D4D);
  c.open(0x3D3D);
  c.mesh_object("t", v, f);
  c.close();
  c.close();
  return c.bytes;
}
const std::vector<Vec3> kTetraV = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
const std::vector<Face> kTetraF = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};

// Window point of a button's centre on this screen.
std::string at(Id id) {
  Layout l;
  apply_layout(l, kWidth, kHeight);
  CommandTable t;
  compact_panel(t);
  const Button& b = t[id];
  return std::to_string(l.viewWidth + (b.left + b.right) / 2) + " " + std::to_string((b.top + b.bottom) / 2);
}

TEST_F(Everyday, TheStripSaysWhatARepairCommandDidThenNamesTheModelAgain) {
  write("tetra.3ds", object_3ds(kTetraV, kTetraF));
  // The fourth vertex twice, at one place: welding takes the copy away.
  std::vector<Vec3> v = kTetraV;
  v.push_back(v[3]);
  write("split.3ds", object_3ds(v, {{0, 2, 1}, {0, 1, 3}, {0, 4, 2}, {1, 2, 4}}));
  Outcome r = run("button Rm unu ver\nframes 3\nshot a.png\nwait 3000\nframes 2\nshot b.png\n");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(strip("a.png", "Rm unu ver: no unused vertices found"));
  EXPECT_TRUE(strip("b.png", "Real Phongs Shading"));  // three seconds later

  // Zoomed out, so that every vertex lies inside the target area, where welding works.
  r = run("key F4\nkey F4\nframes 2\nbutton Rm red ver\nframes 3\nshot a.png\nbutton make serie\nframes 3\nshot b.png\n",
          "split.3ds");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(strip("a.png", "Rm red ver: 5 -> 4 vertices, 4 -> 4 faces"));
  EXPECT_TRUE(strip("b.png", "make serie: 4 -> 8 vertices, 4 -> 8 faces"));
}

TEST_F(Everyday, APointerRestOnAButtonShowsItsHelpUntilAClick) {
  write("tetra.3ds", object_3ds(kTetraV, kTetraF));
  const std::string button = at(Id::RmUnuVer);
  const Outcome r = run("move " + button + "\nframes 2\nshot early.png\nwait 500\nshot rest.png\nclick " + button +
                    "\nframes 2\nshot click.png\nmove 300 300\nwait 500\nshot view.png\n");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(strip("early.png", "Real Phongs Shading"));
  EXPECT_TRUE(strip("rest.png", "Rm unu ver: remove vertices no face uses (Pause)"));
  // The click runs the command, whose line replaces the help; a rest on the view shows none.
  EXPECT_TRUE(strip("click.png", "Rm unu ver: no unused vertices found"));
  EXPECT_TRUE(strip("view.png", "Rm unu ver: no unused vertices found"));
}

TEST_F(Everyday, AStartUpFileWithoutFacesEndsAHeadlessRunBeforeTheScript) {
  const std::vector<uint8_t> whole = object_3ds(kTetraV, kTetraF);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"garbage.3ds", std::vector<uint8_t>(300, 'x')},
      {"empty.3ds", {}},
      {"truncated.3ds", std::vector<uint8_t>(whole.begin(), whole.begin() + 40)},  // inside the vertex list
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.name, c.bytes);
    const Outcome r = run("shot ran.png\n", c.name);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find(std::string("torvane: no face could be read from ") + c.name + "\n"), std::string::npos)
        << r.output;
    EXPECT_FALSE(exists("ran.png"));
  }
}

TEST_F(Everyday, ReplaceAndMergeWithAFileWithoutFacesSayWhy) {
  write("tetra.3ds", object_3ds(kTetraV, kTetraF));
  write("garbage.3ds", std::vector<uint8_t>(300, 'x'));
  write("empty.3ds", {});
  // Merging adds nothing; replacing leaves an empty object; a good file says what it added.
  const Outcome r = run("open garbage.3ds\nkey M\nframes 3\nshot m.png\nstats\nopen tetra.3ds\nkey M\nframes 3\n"
                    "shot m2.png\nopen empty.3ds\nkey N\nframes 3\nshot n.png\nstats\n");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(strip("m.png", "no face could be read from garbage.3ds"));
  EXPECT_TRUE(strip("m2.png", "merged tetra.3ds: 4 -> 8 vertices, 4 -> 8 faces"));
  EXPECT_TRUE(strip("n.png", "no face could be read from empty.3ds"));
  const size_t merged = r.output.find("Faces: 4\n"), replaced = r.output.find("Faces: 0\n", merged);
  EXPECT_NE(merged, std::string::npos) << r.output;
  EXPECT_NE(replaced, std::string::npos) << r.output;
}

TEST_F(Everyday, SavingBesideOlderFilesTakesTheNextFreeLetter) {
  write("tetra.3ds", object_3ds(kTetraV, kTetraF));
  std::ofstream(dir + "/objectA.asc") << "older";
  std::ofstream(dir + "/chunksC.bin") << "older";
  const Outcome r = run("button save obj.\nframes 3\nshot b.png\nbutton save obj.\nframes 3\nshot d.png\n");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(read("objectA.asc"), "older");
  EXPECT_EQ(read("chunksC.bin"), "older");
  EXPECT_FALSE(exists("objectA.3ds"));
  for (const char* f : {"objectB.asc", "objectB.3ds", "chunksB.bin", "objectD.asc", "objectD.3ds", "chunksD.bin"})
    EXPECT_TRUE(exists(f)) << f;
  EXPECT_TRUE(strip("b.png", "saved objectB.asc, objectB.3ds, chunksB.bin"));
  EXPECT_TRUE(strip("d.png", "saved objectD.asc, objectD.3ds, chunksD.bin"));
}

TEST_F(Everyday, SavingWhenEveryLetterIsTakenWritesNothing) {
  write("tetra.3ds", object_3ds(kTetraV, kTetraF));
  for (char c = 'A'; c < 'Z'; ++c) std::ofstream(dir + "/object" + c + ".3ds") << "older";
  const Outcome r = run("button save obj.\nframes 3\nshot a.png\n");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(strip("a.png", "save obj.: objectA..objectY all existed; nothing saved"));
  EXPECT_FALSE(exists("objectA.asc"));
  EXPECT_EQ(read("objectA.3ds"), "older");
}

TEST_F(Everyday, F10WritesTheWindowAsNumberedPngFiles) {
  write("tetra.3ds", object_3ds(kTetraV, kTetraF));
  std::ofstream(dir + "/torvane-0001.png") << "older";
  const Outcome r = run("frames 2\nkey F10\nframes 2\nshot a.png\nkey F10\nframes 2\n");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(read("torvane-0001.png"), "older");
  Image first, second;
  ASSERT_TRUE(read_png(dir + "/torvane-0002.png", first));
  ASSERT_TRUE(read_png(dir + "/torvane-0003.png", second));
  EXPECT_EQ(first.width, kWidth);
  EXPECT_EQ(first.height, kHeight);
  EXPECT_TRUE(strip("a.png", "screenshot written to torvane-0002.png"));
  // The second shot shows the note of the first.
  EXPECT_TRUE(strip_shows(second, "screenshot written to torvane-0002.png", true));
}

TEST_F(Everyday, TheWheelZoomsAsF3AndF4Do) {
  write("tetra.3ds", object_3ds(kTetraV, kTetraF));
  // Rotation stopped, so that only the zoom differs between the runs.
  auto view = [&](const std::string& steps) {
    const Outcome r = run("button run / stop\n" + steps + "frames 3\nshot v.png\n");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    Layout l;
    apply_layout(l, kWidth, kHeight);
    return shot("v.png").region(0, 30, l.viewWidth, l.viewHeight);
  };
  const auto plain = view(""), keysIn = view("key F3\nkey F3\n"), wheelIn = view("wheel 2\n");
  const auto keyOut = view("key F4\n"), wheelOut = view("wheel -1\n");
  EXPECT_NE(plain, keysIn);
  EXPECT_EQ(keysIn, wheelIn);
  EXPECT_NE(plain, keyOut);
  EXPECT_EQ(keyOut, wheelOut);
}

// A cube with its bottom side missing: one hole of four edges.
constexpr const char* kOpenBox =
    "OFF\n8 10 0\n-1 -1 -1\n1 -1 -1\n1 1 -1\n-1 1 -1\n-1 -1 1\n1 -1 1\n1 1 1\n-1 1 1\n"
    "3 0 2 1\n3 0 3 2\n3 4 5 6\n3 4 6 7\n3 2 3 7\n3 2 7 6\n3 1 2 6\n3 1 6 5\n3 0 4 7\n3 0 7 3\n";
// A tetrahedron with its last face wound against the others.
constexpr const char* kOneFlipped = "OFF\n4 4 0\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n3 0 2 1\n3 0 1 3\n3 0 3 2\n3 1 3 2\n";

std::vector<uint8_t> text_bytes(const char* text) { return {text, text + std::char_traits<char>::length(text)}; }

TEST_F(Everyday, FillHolesAndOrientSayWhatTheyDidAndStatsSeeTheirCounts) {
  write("box.off", text_bytes(kOpenBox));
  write("flipped.off", text_bytes(kOneFlipped));
  // `stats` right after the key: it waits until the key has been handled.
  Outcome r = run("key L\nstats\nframes 2\nshot a.png\nkey L\nframes 2\nshot b.png\n", "box.off");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Faces: 12\n"), std::string::npos) << r.output;
  EXPECT_TRUE(strip("a.png", "Fill holes: 1 hole closed with 2 faces"));
  EXPECT_TRUE(strip("b.png", "Fill holes: no hole found"));
  r = run("key G\nframes 2\nshot a.png\nkey G\nframes 2\nshot b.png\n", "flipped.off");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(strip("a.png", "Orient: 1 face turned"));
  EXPECT_TRUE(strip("b.png", "Orient: 0 faces turned"));
}

TEST_F(Everyday, CtrlSSavesInTheFormatOfTheChosenNameAndCtrlOOpens) {
  write("box.off", text_bytes(kOpenBox));
  write("tetra.3ds", object_3ds(kTetraV, kTetraF));
  const Outcome before = run("check\n", "box.off");
  // The dialogs are answered by `open`; a name with no format is refused and says so.
  Outcome r = run("open out.stl\nkey Ctrl+S\nframes 2\nshot a.png\nopen out.xyz\nkey Ctrl+S\nframes 2\nshot b.png\n"
                  "open tetra.3ds\nkey Ctrl+O\nstats\n",
                  "box.off");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(strip("a.png", "saved out.stl"));
  EXPECT_TRUE(strip("b.png", "Save as: end the name in .stl .obj .ply .off .glb .3ds ..."));
  EXPECT_FALSE(exists("out.xyz"));
  EXPECT_NE(r.output.find("Faces: 4\nVertices: 4\n"), std::string::npos) << r.output;
  // The STL joins its corners again when read: the same report as the file it came from, and
  // the strip says how many corners were joined (30 corners, 8 vertices).
  const Outcome reread = run("check\n", "out.stl");
  ASSERT_EQ(reread.exitCode, 0) << reread.output;
  EXPECT_EQ(reread.output, before.output);
  r = run("load out.stl\nshot c.png\n", "box.off");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(strip("c.png", "opened out.stl: 10 faces, 22 corners joined"));
}

TEST_F(Everyday, TheCheckReportMarksTheBoundaryInTheViewUntilItCloses) {
  write("box.off", text_bytes(kOpenBox));
  // The whole box framed and turned by a drag so that the hole faces the view at a slant; the
  // report, a key that closes it, then the closed box.
  const Outcome r = run("button run / stop\nframe\nrpress 300 300\nmove 320 330\nrrelease 320 330\nkey K\nframes 2\nshot a.png\nkey Up\nframes 2\nshot b.png\n"
                        "key L\nkey K\nframes 2\nshot c.png\n",
                        "box.off");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  Layout l;
  apply_layout(l, kWidth, kHeight);
  auto marked = [&](const std::string& name) {
    const std::vector<uint32_t> view = shot(name).region(0, 30, l.viewWidth, l.viewHeight);
    return std::count(view.begin(), view.end(), 0xFF2020u);  // the boundary's red
  };
  // Four edges of the framed box, each a few hundred pixels long and two wide, show.
  EXPECT_GT(marked("a.png"), 4 * 2 * 100);
  EXPECT_EQ(marked("b.png"), 0);
  EXPECT_EQ(marked("c.png"), 0);  // closed: nothing to mark
}

TEST_F(Everyday, AShotAfterALoadShowsTheStripOfTheOpenedFile) {
  write("box.off", text_bytes(kOpenBox));
  write("tetra.3ds", object_3ds(kTetraV, kTetraF));
  const Outcome r = run("load box.off\nshot a.png\n");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(strip("a.png", "opened box.off: 4 -> 8 vertices, 4 -> 10 faces"));
}

}  // namespace
}  // namespace tv::test
