// The whole program through the headless backend, checked on its screenshots as a user would
// see them: button outlines, labels, the draw-model name, the background margins.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "app/png_shot.h"
#include "core/command_table.h"

namespace tv {
namespace {

// The code stays -1 when the command did not end by a normal exit.
struct RunResult {
  int code = -1;
  std::string out, err;
};

// The process id keeps test processes that run at the same time apart. Within one process the same
// name gives the same path, so a later use overwrites an earlier one.
std::string scratch(const std::string& name) {
  return testing::TempDir() + "spine_" + std::to_string(getpid()) + "_" + name;
}

// Reads the bytes unchanged. A file that cannot be opened gives an empty string and no error, so a
// caller comparing two files must first check that one is not empty.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the program with `args` (already quoted where needed), `env` (NAME=VALUE ...) before it.
RunResult run(const std::string& args, const std::string& env = "") {
  // Each run overwrites these two files; their text is copied into the result, so an earlier
  // RunResult stays valid after the next run.
  const std::string out = scratch("out.txt"), err = scratch("err.txt");
  // `env` is put directly before the program's path and so must end in a blank. Standard input is
  // empty, so the program cannot wait for the terminal.
  const std::string cmd = env + std::string(TORVANE_EXE) + " " + args + " >" + out + " 2>" + err + " </dev/null";
  const int status = std::system(cmd.c_str());
  RunResult r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

// A tetrahedron as a minimal 3DS file: main chunk, editor, named object, triangle mesh; with
// fewer than 4 faces it is open.
std::string tetrahedron_3ds(unsigned faceCount = 4) {
  // 3DS numbers are little-endian: the low byte is written first.
  auto u16 = [](std::string& s, unsigned v) { s += char(v & 0xFF), s += char(v >> 8); };
  auto u32 = [](std::string& s, unsigned v) {
    for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
  };
  // A chunk is a 2-byte id, a 4-byte length and the body, and the length counts those 6 header
  // bytes as well. The four points take 2 + 4 * 12 = 50 bytes, so their chunk says 56.
  auto chunk = [&](unsigned id, const std::string& body) {
    std::string c;
    u16(c, id);
    u32(c, unsigned(body.size() + 6));
    return c + body;
  };
  std::string verts, faces;
  u16(verts, 4);
  const float p[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (auto& v : p)
    for (float f : v) {
      // Copies the float's bits into an integer so that they can be written byte by byte like any
      // other number.
      unsigned bits;
      std::memcpy(&bits, &f, 4);
      u32(verts, bits);
    }
  u16(faces, faceCount);
  // The corners are ordered so that each face looks outwards. The slanted face {1, 2, 3} comes
  // last, so a count of 3 leaves it out and opens one hole with three edges.
  const unsigned f[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
  for (unsigned k = 0; k < faceCount; ++k) {
    for (unsigned i : f[k]) u16(faces, i);
    // Each face record ends with a flags word after its three corner indices.
    u16(faces, 0);
  }
  const std::string mesh = chunk(0x4100, chunk(0x4110, verts) + chunk(0x4120, faces));
  // The name needs its closing zero byte in the file. The explicit length 2 keeps it; building the
  // string from the literal alone would stop before it.
  return chunk(0x4D4D, chunk(0x3D3D, chunk(0x4000, std::string("t\0", 2) + mesh)));
}

// A decoded screenshot, one 0xRRGGBB value a pixel, stored row by row. `at` does not check its
// range, so tests assert the size first; `count` leaves out the right and bottom edges.
struct Shot {
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  uint32_t at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
  int count(int x0, int y0, int x1, int y1, uint32_t colour) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += at(x, y) == colour;
    return n;
  }
};

// Gives each test a freshly written tetrahedron file to start the program with.
class ProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    object = scratch("tetra.3ds");
    // The stream is a temporary, so the file is closed and complete at the end of this statement,
    // before a program is started on it.
    std::ofstream(object, std::ios::binary) << tetrahedron_3ds();
  }
  Shot shot(const std::string& path) {
    Shot s;
    // A failed read is recorded but does not stop the test; the caller gets an empty picture of
    // size 0 by 0.
    EXPECT_TRUE(read_png(path, s.px, s.w, s.h)) << path;
    return s;
  }
  std::string object;
};

TEST_F(ProgramTest, FullHdScreenShowsPanelStripViewAndMargins) {
  const std::string png = scratch("full.png");
  const RunResult r = run("--headless --frames 3 --shot " + png + " " + object);
  ASSERT_EQ(r.code, 0) << r.err;
  const Shot s = shot(png);
  ASSERT_EQ(s.w, 1920);
  ASSERT_EQ(s.h, 1080);
  // The screen's 1920 less the panel's 400. Button positions count from the panel's left edge, so
  // this is added to each of them.
  const int viewWidth = 1520;
  // A fresh table holds the normal button places, which are the ones the program uses on a screen
  // this large.
  const CommandTable table;
  for (const Button& b : table.buttons) {
    SCOPED_TRACE(b.label);
    const int x = viewWidth + b.left, y = b.top;
    EXPECT_EQ(s.at(x, y), 0x00FF00u);                                    // top-left corner
    EXPECT_EQ(s.at(viewWidth + b.right, b.bottom), 0x00FF00u);            // bottom-right corner
    EXPECT_EQ(s.at(viewWidth + (b.left + b.right) / 2, b.top), 0x00FF00u);  // top edge
    EXPECT_EQ(s.at(x, (b.top + b.bottom) / 2), 0x00FF00u);                // left edge
    EXPECT_GT(s.count(x + 3, y + 1, x + 83, b.bottom, 0xFFFFFF), 10);     // white label inside
  }
  // The draw-model name ("Real Phongs Shading", 19 characters) in white in the strip.
  const int nameInk = s.count(6, 6, 6 + 19 * 8, 21, 0xFFFFFF);
  EXPECT_GT(nameInk, 60);
  // The text starts at x = 6: the strip's offset of 1 plus a margin of 5. Nineteen cells of 8 end
  // at 158, so from 166 to the strip's end there must be no white.
  EXPECT_EQ(s.count(6 + 20 * 8, 1, 501, 31, 0xFFFFFF), 0);
  // The 40 rows below the view are background, and so is the band right of the strip.
  EXPECT_EQ(s.count(0, 30 + 1008, viewWidth, 1080, 0x000014), viewWidth * 42);
  // The strip ends before x = 502, so the rest of the top row up to the panel shows the background
  // colour.
  EXPECT_EQ(s.count(502, 0, viewWidth, 1, 0x000014), viewWidth - 502);
}

TEST_F(ProgramTest, SmallScreenCompactsThePanel) {
  const std::string png = scratch("small.png");
  const RunResult r = run("--headless --screen 1366x768 --frames 2 --shot " + png + " " + object);
  ASSERT_EQ(r.code, 0) << r.err;
  const Shot s = shot(png);
  // The window is the 964-wide view plus the 400-wide panel, two pixels narrower than the screen.
  ASSERT_EQ(s.w, 1364);
  ASSERT_EQ(s.h, 768);
  const int viewWidth = 964;
  // Compacted rows are 13 pixels apart and each outline runs from 13 * row + 2 to 13 * row + 14.
  // Row 21 thus covers 275 to 287.
  for (int row : {0, 1, 21}) {
    EXPECT_EQ(s.at(viewWidth + 2, 13 * row + 2), 0x00FF00u) << row;
    EXPECT_EQ(s.at(viewWidth + 85, 13 * row + 14), 0x00FF00u) << row;
  }
  // The view starts at 30 and is 696 high, so the background begins at row 726.
  EXPECT_EQ(s.count(0, 30 + 696, viewWidth, 768, 0x000014), viewWidth * (768 - 726));
}

TEST_F(ProgramTest, ScriptStatsAfterBuildingTheTetrahedron) {
  // "cur object" file -> hrt -> tetr: the second click builds the tetrahedron.
  const RunResult r = run("--headless -e 'stats; button cur object; button cur object; frames 2; stats' " + object);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Faces: 4\nVertices: 4\n"), std::string::npos) << r.out;
  // Both `stats` steps print an edge count; the last one belongs to the built tetrahedron.
  const size_t last = r.out.rfind("Unique edges:");
  ASSERT_NE(last, std::string::npos);
  // Sixteen characters take in the digit and the line end, so a count such as 60 would not pass.
  // Four triangles with each edge shared by two give 4 * 3 / 2 = 6.
  EXPECT_EQ(r.out.compare(last, 16, "Unique edges: 6\n"), 0) << r.out;
}

TEST_F(ProgramTest, StatsLineAndShotInTheScript) {
  const std::string mid = scratch("mid.png");
  const RunResult r = run("--headless --stats --frames 4 -e 'frames 2; shot " + mid + "' " + object);
  ASSERT_EQ(r.code, 0) << r.err;
  unsigned long frames = 0;
  double seconds = -1, fps = -1;
  // The statistics line must be the first output, since the pattern is matched from the start of
  // the text.
  ASSERT_EQ(std::sscanf(r.out.c_str(), "frames %lu seconds %lf fps %lf", &frames, &seconds, &fps), 3) << r.out;
  // Frames drawn by the script count together with those of --frames: 2 + 4.
  EXPECT_EQ(frames, 6u);
  EXPECT_GE(seconds, 0.0);
  EXPECT_EQ(shot(mid).w, 1920);
}

TEST_F(ProgramTest, BadInput) {
  struct Case {
    std::string args;
    int code;
    std::string err;
  };
  // This shot stands after a bad key in its script, so the file may exist only if steps ran before
  // the whole script had been checked.
  const std::string never = scratch("never.png");
  // A bad command line or script ends with 2, an object that cannot be read with 1. In a -e text
  // each command counts as a line, so the bad key in second place is reported as "-e:2:".
  const Case cases[] = {
      {"--headless --turbo", 2, "unknown option '--turbo'"},
      {"--headless --frames", 2, "--frames needs a value"},
      {"--headless -e 'frames 1; key Enter; shot " + never + "' " + object, 2, "-e:2:"},
      {"--headless --script /nonexistent/script.txt", 2, "cannot read script"},
      {"--headless /nonexistent/object.3ds", 1,
       "message box: Not an 3d object file or read error.\n"
       "torvane: cannot open /nonexistent/object.3ds: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = run(c.args);
    EXPECT_EQ(r.code, c.code) << c.args;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args << "\n" << r.err;
  }
  EXPECT_NE(access(never.c_str(), F_OK), 0);  // nothing ran before the bad line was found
  // Without FILE and without an answer the start-up dialog counts as cancelled: no message.
  const RunResult cancelled = run("--headless -e 'cancel'");
  EXPECT_EQ(cancelled.code, 0);
  EXPECT_EQ(cancelled.err.find("message box"), std::string::npos);
  // The script's first answer serves the start-up dialog.
  const RunResult opened = run("--headless -e 'open " + object + "; stats'");
  EXPECT_EQ(opened.code, 0) << opened.err;
  EXPECT_NE(opened.out.find("Faces: 4"), std::string::npos) << opened.out;
}

TEST_F(ProgramTest, CheckFillHolesAndOrientInTheScript) {
  // Splitting the output lets whole lines be compared, so "Holes: 1" cannot be found inside
  // "Holes: 10".
  auto lines_of = [](const std::string& out) {
    std::vector<std::string> v;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
  };
  auto has = [](const std::vector<std::string>& v, const std::string& l) {
    return std::find(v.begin(), v.end(), l) != v.end();
  };
  RunResult r = run("--headless -e 'check; orient; frames 2; check' " + object);
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> out = lines_of(r.out);
  // The file is already wound correctly, so `orient` must leave the verdict as it was: the line
  // appears once for each of the two checks.
  EXPECT_EQ(std::count(out.begin(), out.end(), "Verdict: closed, consistently wound, manifold"), 2) << r.out;
  EXPECT_TRUE(has(out, "Holes: 0"));

  const std::string open = scratch("open.3ds");
  // Three faces leave one triangular hole. Filling it adds a single face, so the counts go from 3
  // faces and 1 hole to 4 faces and none.
  std::ofstream(open, std::ios::binary) << tetrahedron_3ds(3);
  r = run("--headless -e 'check; fill holes; frames 2; check' " + open);
  ASSERT_EQ(r.code, 0) << r.err;
  out = lines_of(r.out);
  EXPECT_TRUE(has(out, "Faces: 3")) << r.out;
  EXPECT_TRUE(has(out, "Holes: 1"));
  EXPECT_TRUE(has(out, "Faces: 4"));
  EXPECT_TRUE(has(out, "Holes: 0"));
  // The verdict is the last line a check prints, so this is the state after the filling.
  EXPECT_EQ(out.back(), "Verdict: closed, consistently wound, manifold");

  r = run("--headless -e 'fill' " + object);
  EXPECT_EQ(r.code, 2) << "'fill' alone is not a command";
}

// An ASCII STL of the given triangles (three points each), in whatever units they are given.
std::string ascii_stl(const std::vector<std::array<float, 9>>& triangles) {
  // The normals are written as zero, which leaves the order of the corners as the only sign of
  // which way a face looks.
  std::string s = "solid t\n";
  char buf[200];
  for (const auto& t : triangles) {
    s += " facet normal 0 0 0\n  outer loop\n";
    for (int k = 0; k < 3; ++k) {
      // Nine significant digits are enough for a float to be read back as exactly the same value.
      std::snprintf(buf, sizeof buf, "   vertex %.9g %.9g %.9g\n", t[3 * k], t[3 * k + 1], t[3 * k + 2]);
      s += buf;
    }
    s += "  endloop\n endfacet\n";
  }
  return s + "endsolid t\n";
}

// The points of an OFF file we wrote.
std::vector<std::array<float, 3>> off_points(const std::string& text) {
  std::istringstream in(text);
  std::string header;
  // The edge count has to be read as well, or it would be taken for the first coordinate.
  size_t nv = 0, nf = 0, ne = 0;
  in >> header >> nv >> nf >> ne;
  // A text without valid counts leaves `nv` at 0 and gives an empty list, which the callers' size
  // checks catch.
  std::vector<std::array<float, 3>> p(nv);
  for (auto& q : p) in >> q[0] >> q[1] >> q[2];
  return p;
}

// A tetrahedron in millimetres, far from the origin, with one face missing (an open part).
std::vector<std::array<float, 9>> open_tetra_mm() {
  const float o[3] = {1000.5f, -250.25f, 42.0f}, e = 120.0f;
  const float p[4][3] = {{o[0], o[1], o[2]}, {o[0] + e, o[1], o[2]}, {o[0], o[1] + e, o[2]}, {o[0], o[1], o[2] + e}};
  // The three faces that meet at corner 0; the slanted one across corners 1, 2 and 3 is left out.
  const int f[3][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}};
  std::vector<std::array<float, 9>> t;
  for (const auto& face : f) {
    std::array<float, 9> tri{};
    // Corner k of a triangle takes the places 3k to 3k + 2, the layout `ascii_stl` reads.
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 3; ++c) tri[3 * k + c] = p[face[k]][c];
    t.push_back(tri);
  }
  return t;
}

TEST_F(ProgramTest, LoadAndSaveKeepTheFilesUnits) {
  const std::string stl = scratch("mm.stl"), off = scratch("mm.off");
  std::ofstream(stl) << ascii_stl(open_tetra_mm());
  const RunResult r = run("--headless -e 'frames 3; save " + off + "' " + stl);
  ASSERT_EQ(r.code, 0) << r.err;
  const auto points = off_points(slurp(off));
  ASSERT_EQ(points.size(), 4u);  // twelve STL corners at four positions
  // Looks for each corner among the saved points in any order, as merging may have rearranged
  // them. The tolerance of 0.001 leaves room for rounding on the way in and out: near 1000
  // neighbouring floats are about 0.00006 apart.
  for (const auto& t : open_tetra_mm())
    for (int k = 0; k < 3; ++k) {
      bool found = false;
      for (const auto& q : points)
        found = found || (std::abs(q[0] - t[3 * k]) < 1e-3f && std::abs(q[1] - t[3 * k + 1]) < 1e-3f &&
                          std::abs(q[2] - t[3 * k + 2]) < 1e-3f);
      EXPECT_TRUE(found) << t[3 * k] << " " << t[3 * k + 1] << " " << t[3 * k + 2] << "\n" << slurp(off);
    }

  // `load` replaces the object like N; `drop` does the same from the window.
  const RunResult l = run("--headless -e 'load " + stl + "; frames 2; stats; drop " + object + "; frames 2; stats' " + object);
  ASSERT_EQ(l.code, 0) << l.err;
  // The start-up object is replaced before the first `stats`, so a count of 3 can only come from
  // the loaded STL; the 4 then comes from the dropped tetrahedron.
  EXPECT_NE(l.out.find("Faces: 3\n"), std::string::npos) << l.out;
  EXPECT_NE(l.out.rfind("Faces: 4\n"), std::string::npos) << l.out;
}

TEST_F(ProgramTest, LibrariesAreMappedOnlyByARunThatNeedsThem) {
  // The loader names every object it maps (LD_DEBUG=files), so the run's error stream says
  // which of the libraries opened on first use came in.
  auto mapped = [](const RunResult& r, const char* name) { return r.err.find(name) != std::string::npos; };
  const std::string stl = scratch("lib.stl"), off = scratch("lib.off"), obj = scratch("lib.obj");
  std::ofstream(stl) << ascii_stl(open_tetra_mm());
  // Checking an STL and saving it as OFF and OBJ must need none of the four libraries.
  RunResult r = run("--headless -e 'check; save " + off + "; save " + obj + "' " + stl, "LD_DEBUG=files ");
  ASSERT_EQ(r.code, 0) << r.err;
  // Shows that the run really did its work, as a run that did nothing would map no library either.
  EXPECT_NE(r.out.find("Faces: 3\n"), std::string::npos) << r.out;
  for (const char* name : {"torvane-mesh-library.so", "libassimp", "libpng", "libjpeg"})
    EXPECT_FALSE(mapped(r, name)) << name;

  // PLY written and glTF written and read back go through the mesh library; a shot through libpng.
  const std::string ply = scratch("lib.ply"), gltf = scratch("lib.gltf"), png = scratch("lib.png");
  r = run("--headless -e 'save " + ply + "; save " + gltf + "; load " + gltf + "; check; shot " + png + "' " + stl,
          "LD_DEBUG=files ");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Faces: 3\n"), std::string::npos) << r.out;
  for (const char* name : {"torvane-mesh-library.so", "libassimp", "libpng"}) EXPECT_TRUE(mapped(r, name)) << name;
  // No step touches a JPEG, so opening libpng must not bring in libjpeg with it.
  EXPECT_FALSE(mapped(r, "libjpeg"));
  EXPECT_NE(slurp(ply).find("element face 3"), std::string::npos);
  // A PNG file starts with one byte that is not text, followed by these three letters.
  EXPECT_EQ(slurp(png).substr(1, 3), "PNG");
}

TEST_F(ProgramTest, AnInstalledProgramFindsTheMeshLibrary) {
  const std::string prefix = scratch("prefix"), log = scratch("install.txt");
  // Installs the build under a scratch prefix; the single quotes keep paths with blanks whole in
  // the shell.
  const std::string install =
      std::string(TV_CMAKE) + " --install '" + TV_BUILD_DIR + "' --prefix '" + prefix + "' >" + log + " 2>&1";
  ASSERT_EQ(std::system(install.c_str()), 0) << slurp(log);
  const std::string stl = scratch("installed.stl"), glb = scratch("installed.glb");
  std::ofstream(stl) << ascii_stl(open_tetra_mm());
  // Starts the installed copy instead of the one in the build tree. Writing and reading back a
  // binary glTF makes it look for the mesh library from its new place.
  const std::string cmd = "'" + prefix + "/bin/torvane' --headless -e 'save " + glb + "; load " + glb + "; check' " +
                          stl + " >" + log + " 2>&1 </dev/null";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << slurp(log);
  // The open tetrahedron's three faces must survive the trip through the file.
  EXPECT_NE(slurp(log).find("Faces: 3\n"), std::string::npos) << slurp(log);
}

// The lines of an OFF file after its counts line: the points, then the faces.
std::pair<std::vector<std::string>, std::vector<std::string>> off_points_and_faces(const std::string& text) {
  // Keeps points and faces as text lines, so that two files can be compared to the last digit.
  std::istringstream in(text);
  std::string header, counts;
  std::getline(in, header);
  std::getline(in, counts);
  size_t nv = 0, nf = 0;
  std::istringstream(counts) >> nv >> nf;
  std::vector<std::string> points(nv), faces(nf);
  // A file that ends early leaves empty strings here; no error is raised.
  for (std::string& l : points) std::getline(in, l);
  for (std::string& l : faces) std::getline(in, l);
  return {points, faces};
}

TEST_F(ProgramTest, UndoAndRedoInTheScriptGiveBackTheSavedFilesExactly) {
  const std::string stl = scratch("undo.stl");
  std::ofstream(stl) << ascii_stl(open_tetra_mm());
  auto path = [](const char* n) { return scratch(std::string("undo_") + n + ".off"); };
  // The files follow one history: before, filled (after), one undo (undone), redo (redone), two
  // undos (first), redo by the other key (again). Each save comes after frames, so the key's work
  // is finished when the file is written.
  const RunResult r = run("--headless -e 'frames 2; save " + path("before") + "; fill holes; frames 2; save " +
                          path("after") + "; key Ctrl+Z; frames 2; save " + path("undone") +
                          "; key Ctrl+Y; frames 2; save " + path("redone") + "; key Ctrl+Z; key Ctrl+Z; frames 2; save " +
                          path("first") + "; key Ctrl+Shift+Z; frames 2; save " + path("again") + "' " + stl);
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string before = slurp(path("before")), after = slurp(path("after"));
  // Missing files read as empty and would compare equal to each other, so the first must have
  // content.
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(slurp(path("undone")), before);
  EXPECT_EQ(slurp(path("redone")), after);
  EXPECT_EQ(slurp(path("first")), before);  // the second Ctrl+Z had nothing left to undo
  // Ctrl+Shift+Z redoes just as Ctrl+Y does, and the undo that found nothing to do must not have
  // cost the redo.
  EXPECT_EQ(slurp(path("again")), after);
  // The change is exactly the one face that closes the hole, in the file's own units.
  auto [pointsBefore, facesBefore] = off_points_and_faces(before);
  auto [pointsAfter, facesAfter] = off_points_and_faces(after);
  EXPECT_EQ(facesBefore.size(), 3u);
  ASSERT_EQ(facesAfter.size(), 4u);
  // Sorted on both sides so that only the set of points counts, not its order.
  std::sort(pointsBefore.begin(), pointsBefore.end());
  std::sort(pointsAfter.begin(), pointsAfter.end());
  EXPECT_EQ(pointsAfter, pointsBefore) << before << "\n" << after;
  // Every old face is struck off the new list; what remains is what the filling added. A multiset
  // keeps equal lines apart.
  std::multiset<std::string> extra(facesAfter.begin(), facesAfter.end());
  for (const std::string& f : facesBefore) {
    ASSERT_NE(extra.find(f), extra.end()) << f << "\n" << after;
    // Erasing by iterator removes one copy; erasing by value would remove all equal lines at once.
    extra.erase(extra.find(f));
  }
  EXPECT_EQ(extra.size(), 1u);
}

TEST_F(ProgramTest, FailedLoadOrSaveEndsTheRunWithACode) {
  const std::string precious = scratch("precious.stl");
  std::ofstream(precious) << "keep me";
  struct Case {
    std::string script;
    int code;
    std::string err;
  };
  // A step that fails while running ends with 1 and names its line. A file ending the program
  // cannot write is found while the script is read and ends with 2, even though a good line stands
  // before it.
  const Case cases[] = {
      {"load " + scratch("missing.stl") + "; save " + precious, 1, "line 1: load"},
      {"frames 1\nsave " + scratch("x.xyz"), 2, ":2:"},
      {"save " + scratch("no/such/dir.stl"), 1, "line 1: save"},
      {"load " + scratch("garbage.stl"), 1, "line 1: load"},
  };
  // 300 bytes that are neither STL text nor a sensible binary file, written before the first case
  // runs.
  std::ofstream(scratch("garbage.stl")) << std::string(300, '\x7f');
  for (const Case& c : cases) {
    const std::string script = scratch("failing.txt");
    std::ofstream(script) << c.script << "\n";
    const RunResult r = run("--headless --script " + script + " " + object);
    EXPECT_EQ(r.code, c.code) << c.script << "\n" << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.script << "\n" << r.err;
  }
  EXPECT_EQ(slurp(precious), "keep me");  // the run stopped before the save
  // A start-up file of a library format that cannot be read: the read-error box, and in a
  // headless run exit code 1.
  const RunResult start = run("--headless -e check " + scratch("garbage.stl"));
  EXPECT_EQ(start.code, 1) << start.err;
  EXPECT_NE((start.out + start.err).find("Not an 3d object file or read error."), std::string::npos);
}

TEST_F(ProgramTest, TheReadmesBatchExampleRepairsAFolder) {
  const std::string readme = slurp(std::string(TV_SOURCE_DIR) + "/README.md");
  // The batch example is a ```bash block of its own (the ```sh blocks are the script forms).
  const size_t start = readme.find("```bash\nmkdir -p repaired");
  ASSERT_NE(start, std::string::npos);
  // The 8 characters skipped are the opening fence with its line end; the block runs up to the
  // next fence.
  std::string block = readme.substr(start + 8, readme.find("```", start + 8) - start - 8);
  const std::string built = "build/run/src/app/torvane";
  ASSERT_NE(block.find(built), std::string::npos);
  // The README names the program by its build path; the test puts the program under test in its
  // place. The assertion before it matters, as replacing at a position that was not found would
  // throw.
  block.replace(block.find(built), built.size(), TORVANE_EXE);

  const std::string dir = scratch("batch");
  // Starts from an empty folder, so repaired files of an earlier run cannot be mistaken for this
  // one's.
  ASSERT_EQ(std::system(("rm -rf " + dir + " && mkdir -p " + dir + "/parts").c_str()), 0);
  std::ofstream(dir + "/parts/open.stl") << ascii_stl(open_tetra_mm());
  auto closed = open_tetra_mm();
  // The slanted face across the three outer corners closes the solid.
  closed.push_back({1000.5f + 120, -250.25f, 42, 1000.5f, -250.25f + 120, 42, 1000.5f, -250.25f, 42 + 120});
  // Exchanging the first two corners of a triangle reverses its winding; three swaps move one
  // corner's x, y and z. The solid stays closed, but one face now disagrees with its neighbours.
  std::swap(closed[0][0], closed[0][3]);  // one face turned the wrong way round
  std::swap(closed[0][1], closed[0][4]);
  std::swap(closed[0][2], closed[0][5]);
  std::ofstream(dir + "/parts/turned.stl") << ascii_stl(closed);
  std::ofstream(dir + "/example.sh") << block;
  // Run from inside the scratch folder, so the example's relative folders are made there.
  const int status = std::system(("cd " + dir + " && sh example.sh >out.txt 2>&1").c_str());
  ASSERT_EQ(status, 0) << slurp(dir + "/out.txt");
  for (const char* name : {"open.stl", "turned.stl"}) {
    const RunResult r = run("--headless -e check " + dir + "/repaired/" + name);
    ASSERT_EQ(r.code, 0) << name << r.err;
    EXPECT_NE(r.out.find("Faces: 4\n"), std::string::npos) << name << r.out;
    EXPECT_NE(r.out.find("Verdict: closed, consistently wound, manifold"), std::string::npos) << name << r.out;
    // Volume in the file's units: a corner of a 120 mm cube, 120^3 / 6.
    EXPECT_NE(r.out.find("Volume: 288000 (file units)"), std::string::npos) << name << r.out;
  }
}

// The twelve triangles of an axis-aligned cube of side 2h at the origin, wound outwards.
std::vector<std::array<float, 9>> cube_triangles(float h) {
  std::vector<std::array<float, 9>> t;
  // Three axes with two sides of two triangles each make the twelve.
  for (int axis = 0; axis < 3; ++axis)
    for (int side = -1; side <= 1; side += 2) {
      // The face's corners in the plane axis = side*h, counter-clockwise seen from outside.
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      float q[4][3];
      // Going round the square in this order is counter-clockwise in the (u, v) plane. As u and v
      // follow the axis cyclically, that faces the positive side: for axis z they are x and y.
      const float cu[4] = {-h, h, h, -h}, cv[4] = {-h, -h, h, h};
      for (int k = 0; k < 4; ++k) {
        q[k][axis] = float(side) * h;
        q[k][u] = cu[k];
        // On the negative side v is mirrored, which turns the winding round so that this face
        // looks outwards too.
        q[k][v] = side > 0 ? cv[k] : -cv[k];
      }
      // Both triangles share the diagonal from corner 0 to corner 2 and keep the square's winding.
      for (const auto& tri : {std::array<int, 3>{0, 1, 2}, std::array<int, 3>{0, 2, 3}}) {
        std::array<float, 9> out{};
        for (int k = 0; k < 3; ++k)
          for (int c = 0; c < 3; ++c) out[3 * k + c] = q[tri[k]][c];
        t.push_back(out);
      }
    }
  return t;
}

TEST_F(ProgramTest, UndoOfInsideFaceRemovalBringsBackExactlyTheInnerCube) {
  auto both = cube_triangles(2.0f);
  const auto inner = cube_triangles(0.5f);
  // One file holds both cubes, the one of side 1 wholly inside the one of side 4, with no point in
  // common.
  both.insert(both.end(), inner.begin(), inner.end());
  const std::string stl = scratch("nested.stl"), removed = scratch("removed.off"), back = scratch("back.off");
  std::ofstream(stl) << ascii_stl(both);
  const RunResult r = run("--headless -e 'check; button Rm ins fac; frames 2; save " + removed +
                          "; key Ctrl+Z; frames 2; save " + back + "' " + stl);
  ASSERT_EQ(r.code, 0) << r.err;
  const auto kept = off_points(slurp(removed)), all = off_points(slurp(back));
  // The outer cube's 8 corners stay; undo brings back the inner cube's 8 as well.
  ASSERT_EQ(kept.size(), 8u) << slurp(removed);
  ASSERT_EQ(all.size(), 16u) << slurp(back);
  // An outer corner has x = 2 or -2 and an inner one 0.5 or -0.5, so x alone tells which cube was
  // kept.
  for (const auto& p : kept) EXPECT_NEAR(std::abs(p[0]), 2.0f, 1e-4f);
  int innerCorners = 0;
  // Adds one for each point whose x is 0.5 or -0.5, which must find the eight inner corners again.
  for (const auto& p : all) innerCorners += std::abs(std::abs(p[0]) - 0.5f) < 1e-4f;
  EXPECT_EQ(innerCorners, 8);
  auto face_count = [](const std::string& off) {
    std::istringstream in(off);
    std::string header;
    size_t nv = 0, nf = 0;
    in >> header >> nv >> nf;
    return nf;
  };
  // Twelve triangles for the outer cube alone and twice that with the inner one back.
  EXPECT_EQ(face_count(slurp(removed)), 12u);
  EXPECT_EQ(face_count(slurp(back)), 24u);
}

}  // namespace
}  // namespace tv
