// The common mesh formats: round trips of every format, files we write read by assimp's own
// tool, malformed files, and the units kept through the fits.
#include "files/mesh_formats.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "core/fit.h"
#include "core/memory.h"

namespace tv {
namespace {

// Writes small meshes through write_foreign_mesh, reads the bytes back through read_foreign_mesh,
// and compares faces by corner position, since a reader may number vertices differently. kFormats
// drives the round trip, the assimp tool test and the damage test, so an entry added there runs
// through all three. Damaged images and headers that lie about their counts go through the same
// reader, where the main demand is that face indices stay below the vertex count. The last tests
// check that a failed save spares the old file and that FileUnits can undo a chain of fits.
struct Mesh {
  std::vector<Vec3> v;
  std::vector<Face> f;
};

// The process id keeps test processes running at the same time from overwriting each other's
// files.
std::string scratch(const std::string& name) {
  return testing::TempDir() + "formats_" + std::to_string(getpid()) + "_" + name;
}

// A file that cannot be opened comes back as an empty string, the same as an empty file.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A closed solid with all four faces wound so that their normals point outward; for example {0, 2,
// 1} gives (0, 0, -1).
Mesh tetrahedron() { return {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}}}; }

// A bumpy grid of n x n quads with irregular coordinates (no two vertices at one position):
// an open mesh, one hole in the middle, and values no short decimal writes exactly.
Mesh holed_grid(uint32_t n) {
  Mesh m;
  // The fixed seed gives the same mesh on each call, so a failure can be repeated.
  std::mt19937 rng(11);
  // Jitter of 0.1 either way is small against the spacing: neighbours stay at least 1.17 apart in
  // x or 0.71 in y, so joining equal positions cannot merge two real vertices.
  std::uniform_real_distribution<float> jitter(-0.1f, 0.1f);
  for (uint32_t y = 0; y <= n; ++y)
    for (uint32_t x = 0; x <= n; ++x)
      m.v.push_back({float(x) * 1.37f + jitter(rng), float(y) * 0.91f + jitter(rng), 1234.5f + jitter(rng) * 77.0f});
  for (uint32_t y = 0; y < n; ++y)
    for (uint32_t x = 0; x < n; ++x) {
      // The corners of the skipped quad are still used by its neighbours, so no vertex is left
      // without a face. For n = 40 this gives 1681 vertices and 2 * 1599 = 3198 faces.
      if (x == n / 2 && y == n / 2) continue;
      // A row holds n + 1 vertices. With n = 40, x = 0, y = 1: a = 41, b = 42, c = 82, d = 83, and
      // both triangles share the diagonal a-d.
      const uint32_t a = y * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
      m.f.push_back({a, b, d});
      m.f.push_back({a, d, c});
    }
  return m;
}

// The extension alone picks the reader, so scratch names must end in the format under test.
ForeignMesh read_back(const std::string& path) {
  const std::string bytes = slurp(path);
  return read_foreign_mesh(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), format_of_path(path));
}

// Every face's three corners, as positions in winding order (the vertex numbering may differ).
void expect_same_faces(const Mesh& m, const ForeignMesh& r, float tolerance, const std::string& what) {
  // A fatal check, because the loop below indexes r.faces by the faces of m. It leaves only this
  // helper; the calling test goes on.
  ASSERT_EQ(r.faces.size(), m.f.size()) << what;
  // Faces are matched by index and corners by position in the face, so a changed face order or a
  // rotated triangle fails too.
  for (size_t i = 0; i < m.f.size(); ++i)
    for (int k = 0; k < 3; ++k) {
      const Vec3 &a = m.v[m.f[i][k]], &b = r.vertices[r.faces[i][k]];
      // The tolerance grows with the vertex's largest coordinate: at z = 1234 and 1e-6 it allows
      // about 0.0012. The floor of 1 keeps it from vanishing near the origin.
      const float scale = std::max({1.0f, std::abs(a.x), std::abs(a.y), std::abs(a.z)});
      ASSERT_NEAR(a.x, b.x, tolerance * scale) << what << " face " << i;
      ASSERT_NEAR(a.y, b.y, tolerance * scale) << what << " face " << i;
      ASSERT_NEAR(a.z, b.z, tolerance * scale) << what << " face " << i;
    }
}

struct Written {
  const char* name;
  bool ascii;
};
// STL and PLY are listed twice, as binary and as text; the tests add "_a" to the text file's name
// to keep the two apart.
constexpr Written kFormats[] = {{"obj", false}, {"stl", false}, {"stl", true}, {"ply", false},
                                {"ply", true},  {"off", false}, {"gltf", false}, {"glb", false}};

TEST(MeshFormats, FormatByExtension) {
  // Covers upper and mixed case, and a dot in a folder name: "dir.stl/noext" must not count as
  // STL.
  const std::pair<const char*, MeshFormat> cases[] = {
      {"a.3ds", MeshFormat::ThreeDs}, {"dir.x/A.STL", MeshFormat::Stl}, {"b.Obj", MeshFormat::Obj},
      {"c.ply", MeshFormat::Ply},     {"d.off", MeshFormat::Off},       {"e.gltf", MeshFormat::Gltf},
      {"f.glb", MeshFormat::Glb},     {"g.asc", MeshFormat::Asc},       {"noext", MeshFormat::Unknown},
      {"dir.stl/noext", MeshFormat::Unknown}, {"h.xyz", MeshFormat::Unknown}};
  for (const auto& [path, format] : cases) EXPECT_EQ(format_of_path(path), format) << path;
}

TEST(MeshFormats, EveryFormatRoundTripsCountsPositionsAndWinding) {
  const std::pair<const char*, Mesh> meshes[] = {{"tetra", tetrahedron()}, {"grid", holed_grid(40)}};
  for (const auto& [meshName, mesh] : meshes)
    for (const Written& w : kFormats) {
      const std::string path = scratch(std::string(meshName) + (w.ascii ? "_a." : ".") + w.name);
      std::string error;
      ASSERT_TRUE(write_foreign_mesh(path, format_of_path(path), w.ascii, mesh.v.data(), uint32_t(mesh.v.size()),
                                     mesh.f.data(), uint32_t(mesh.f.size()), error))
          << path << ": " << error;
      const ForeignMesh r = read_back(path);
      ASSERT_TRUE(r.ok) << path << ": " << r.error;
      EXPECT_EQ(r.vertices.size(), mesh.v.size()) << path << ": corners at one position make one vertex";
      // Binary formats keep the floats; text formats are written with enough digits for them.
      expect_same_faces(mesh, r, 1e-6f, path);
      // The text formats we write ourselves open the same in the mesh library.
      if (std::string(w.name) == "obj" || std::string(w.name) == "off") {
        const std::string bytes = slurp(path);
        const ForeignMesh l = read_through_library(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                                   format_of_path(path));
        ASSERT_TRUE(l.ok) << path << ": " << l.error;
        EXPECT_EQ(l.vertices.size(), mesh.v.size()) << path;
        expect_same_faces(mesh, l, 1e-6f, path + " through the library");
      }
      if (std::string(w.name) == "stl") {
        EXPECT_EQ(r.cornersJoined, 3 * mesh.f.size() - mesh.v.size()) << path << ": STL shares no corner";
      }
    }
}

// A read that may spend its bytes gives back the pages it has passed, block by block, and
// makes the same mesh as one that keeps them: over several blocks of facets, with the last
// one short.
TEST(MeshFormats, ABinaryStlReadThatSpendsItsBytesMakesTheSameMesh) {
  const Mesh mesh = holed_grid(200);  // 79,998 faces: one full block of facets and part of another
  const std::string path = scratch("spent.stl");
  std::string error;
  ASSERT_TRUE(write_foreign_mesh(path, MeshFormat::Stl, false, mesh.v.data(), uint32_t(mesh.v.size()), mesh.f.data(),
                                 uint32_t(mesh.f.size()), error))
      << error;
  const std::string file = slurp(path);
  auto* bytes = static_cast<uint8_t*>(alloc_block(file.size()));
  ASSERT_NE(bytes, nullptr);
  std::memcpy(bytes, file.data(), file.size());
  const ForeignMesh kept = read_foreign_mesh(path, bytes, file.size(), MeshFormat::Stl);
  ASSERT_EQ(std::memcmp(bytes, file.data(), file.size()), 0) << "a read that keeps its bytes changed them";
  const ForeignMesh spent = read_foreign_mesh(path, bytes, file.size(), MeshFormat::Stl, 0, {}, true);
  ASSERT_TRUE(kept.ok && spent.ok);
  expect_same_faces(mesh, spent, 0, "spent");
  EXPECT_EQ(spent.vertices.size(), kept.vertices.size());
  EXPECT_EQ(std::memcmp(spent.vertices.data(), kept.vertices.data(), kept.vertices.size() * sizeof(Vec3)), 0);
  EXPECT_EQ(std::memcmp(spent.faces.data(), kept.faces.data(), kept.faces.size() * sizeof(Face)), 0);
  // The middle of the file image is given back: it reads as zeroes now.
  const size_t middle = file.size() / 2 & ~size_t(4095);
  EXPECT_TRUE(std::all_of(bytes + middle, bytes + middle + 4096, [](uint8_t b) { return b == 0; }));
  release_block(bytes);
}

TEST(MeshFormats, FilesWeWriteOpenInAssimpsOwnTool) {
  if (std::system("command -v assimp >/dev/null 2>&1") != 0) GTEST_SKIP() << "assimp-utils is not installed";
  const Mesh mesh = holed_grid(12);
  for (const Written& w : kFormats) {
    const std::string path = scratch(std::string("info") + (w.ascii ? "_a." : ".") + w.name), out = path + ".txt";
    std::string error;
    ASSERT_TRUE(write_foreign_mesh(path, format_of_path(path), w.ascii, mesh.v.data(), uint32_t(mesh.v.size()),
                                   mesh.f.data(), uint32_t(mesh.f.size()), error));
    // Both output streams go to the text file, so a failing run can show what the tool said.
    ASSERT_EQ(std::system(("assimp info " + path + " >" + out + " 2>&1").c_str()), 0) << slurp(out);
    const std::string info = slurp(out);
    // The match includes the tool's column spacing, so a different layout of its report fails here
    // even when the count is right.
    EXPECT_NE(info.find("Faces:              " + std::to_string(mesh.f.size())), std::string::npos) << path << info;
  }
}

TEST(MeshFormats, SeveralMeshesOfOneFileAreAllRead) {
  // An OBJ with two objects, one of them a quad: three triangles, each object's corners joined.
  const std::string path = scratch("two.obj");
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // read. OBJ indices start at 1 and run on through the file, hence 4 to 7 for the second object.
  std::ofstream(path) << "o first\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"
                         "o second\nv 5 0 0\nv 6 0 0\nv 6 1 0\nv 5 1 0\nf 4 5 6 7\n";
  const ForeignMesh r = read_back(path);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.faces.size(), 3u);
  EXPECT_EQ(r.vertices.size(), 7u);
}

TEST(MeshFormats, MalformedFilesAreRefusedWithoutHarm) {
  const Mesh mesh = holed_grid(6);
  for (const Written& w : kFormats) {
    const std::string path = scratch(std::string("good") + (w.ascii ? "_a." : ".") + w.name);
    std::string error;
    ASSERT_TRUE(write_foreign_mesh(path, format_of_path(path), w.ascii, mesh.v.data(), uint32_t(mesh.v.size()),
                                   mesh.f.data(), uint32_t(mesh.f.size()), error));
    const std::string good = slurp(path);
    // Seeded anew for each format, so all of them get the same 700 bytes of garbage.
    std::mt19937 rng(5);
    const std::string garbage = [&] {
      std::string g(700, '\0');
      for (char& c : g) c = char(rng());
      return g;
    }();
    // Cut in half, cut inside the first bytes, random, and empty.
    const std::string damaged[] = {good.substr(0, good.size() / 2), good.substr(0, 10), garbage, std::string()};
    const std::string bad = scratch(std::string("bad.") + w.name);
    for (const std::string& bytes : damaged) {
      std::ofstream(bad, std::ios::binary) << bytes;
      const ForeignMesh r = read_back(bad);
      // Whatever the library makes of it, every face we keep names a vertex we have.
      for (const Face& f : r.faces)
        for (int k = 0; k < 3; ++k) ASSERT_LT(f[k], r.vertices.size()) << path;
      // Damaged files may still yield some faces, but an empty one must not report success
      // together with faces.
      if (bytes.empty()) {
        EXPECT_FALSE(r.ok && !r.faces.empty()) << path;
      }
    }
  }
  // Counts that promise more than the file holds: binary STL and OFF.
  std::string stl(80, ' ');
  const uint32_t many = 1000000;
  // The count follows the 80-byte header. The 100 bytes after it hold only two 50-byte triangles,
  // against a million promised.
  stl.append(reinterpret_cast<const char*>(&many), 4);
  stl.append(100, '\0');
  const ForeignMesh r = read_foreign_mesh("x.stl", reinterpret_cast<const uint8_t*>(stl.data()), stl.size(), MeshFormat::Stl);
  EXPECT_LT(r.faces.size(), 10u);
  // Promises 1000 faces and holds two, the second naming vertex 9 of 4.
  const std::string off = "OFF\n4 1000 0\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n3 0 1 2\n3 0 1 9\n";
  const ForeignMesh o = read_foreign_mesh("x.off", reinterpret_cast<const uint8_t*>(off.data()), off.size(), MeshFormat::Off);
  for (const Face& f : o.faces)
    for (int k = 0; k < 3; ++k) EXPECT_LT(f[k], o.vertices.size());
}

TEST(MeshFormats, AFailedSaveLeavesTheOldFile) {
  const Mesh mesh = tetrahedron();
  const std::string path = scratch("keep.stl");
  std::ofstream(path) << "precious";
  std::string error;
  // A folder that does not exist beside the name: nothing can be written.
  EXPECT_FALSE(write_foreign_mesh(scratch("missing/dir.stl"), MeshFormat::Stl, false, mesh.v.data(), 4, mesh.f.data(),
                                  4, error));
  EXPECT_FALSE(error.empty());
  // Only this call aims at the existing file. The writer must turn down Asc before it touches the
  // path.
  EXPECT_FALSE(write_foreign_mesh(path, MeshFormat::Asc, false, mesh.v.data(), 4, mesh.f.data(), 4, error));
  EXPECT_EQ(slurp(path), "precious");
}

// The lines after an OBJ's leading comment block: the writers' names differ, the rest must not.
std::string after_header(const std::string& text) {
  size_t at = 0;
  while (at < text.size() && text[at] == '#') at = text.find('\n', at) + 1;
  return text.substr(at);
}

// What the mesh library's exporter `id`, which wrote these files before, makes of the mesh
// under `path`: its files by name.
std::map<std::string, std::string> library_files(const Mesh& m, const std::string& path, const char* id) {
  std::map<std::string, std::string> files;
  std::string error;
  EXPECT_TRUE(export_through_library(id, path, m.v.data(), uint32_t(m.v.size()), m.f.data(), uint32_t(m.f.size()),
                                     files, error))
      << error;
  return files;
}

TEST(MeshFormats, ObjAndBinaryStlFilesKeepWhatTheLibraryWrote) {
  // Beside the grid: a second vertex at the first one's position, a corner at -0, a vertex no
  // face uses, two corners closer than the normals' sharing distance (a ten-thousandth of the
  // diagonal, here about 0.11) with faces of their own, a face without area.
  Mesh m = holed_grid(10);
  const uint32_t n = uint32_t(m.v.size());
  m.v.push_back(m.v[0]);
  m.v.push_back({-0.0f, 3.0f, 1240.0f});
  m.v.push_back({99.0f, 99.0f, 99.0f});
  m.v.push_back({m.v[30].x + 0.04f, m.v[30].y, m.v[30].z});
  m.v.push_back({m.v[30].x + 0.07f, m.v[30].y, m.v[30].z});
  m.f.push_back({n, 0, 12});  // two corners at one place
  m.f.push_back({n + 1, 2, 3});
  m.f.push_back({n + 3, 40, 41});
  m.f.push_back({n + 4, 52, 53});
  for (const char* id : {"obj", "stlb"}) {
    const std::string path = scratch(std::string("same.") + (id[0] == 'o' ? "obj" : "stl"));
    SCOPED_TRACE(path);
    std::string error;
    ASSERT_TRUE(write_foreign_mesh(path, format_of_path(path), false, m.v.data(), uint32_t(m.v.size()), m.f.data(),
                                   uint32_t(m.f.size()), error))
        << error;
    const std::map<std::string, std::string> library = library_files(m, path, id);
    ASSERT_EQ(library.size(), id[0] == 'o' ? 2u : 1u);
    for (const auto& [name, bytes] : library) {
      const std::string ours = slurp(name);
      ASSERT_FALSE(ours.empty()) << name;
      // The OBJ's leading comments and the STL's 80-byte header name the writer.
      if (id[0] == 'o') EXPECT_EQ(after_header(ours), after_header(bytes)) << name;
      else
        EXPECT_TRUE(ours.size() == bytes.size() && ours.size() > 80 &&
                    ours.compare(80, std::string::npos, bytes, 80) == 0)
            << name;
    }
  }
}

// A Progress that asks for the stop at its `stopAt`-th check (never when 0) and counts them.
struct Stopper {
  int checks = 0;
  int stopAt = 0;
  Progress progress;
  Stopper() {
    progress.listen(
        [](Progress& p, void* self) {
          auto* s = static_cast<Stopper*>(self);
          if (++s->checks == s->stopAt) p.cancel();
        },
        this);
  }
};

std::vector<std::string> files_in(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(MeshFormats, ACancelledSaveLeavesEveryFileAsItWas) {
  // Large enough that the writers of this process look at the progress several times.
  const Mesh mesh = holed_grid(130);
  for (const Written& w : kFormats) {
    std::string folder = testing::TempDir() + "cancel_XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/m." + w.name;
    SCOPED_TRACE(path);
    auto save = [&](Stopper& s, std::string& error) {
      return write_foreign_mesh(path, format_of_path(path), w.ascii, mesh.v.data(), uint32_t(mesh.v.size()),
                                mesh.f.data(), uint32_t(mesh.f.size()), error, &s.progress);
    };
    {
      std::ofstream(path) << "precious";
      chmod(path.c_str(), 0640);
    }
    const std::vector<std::string> before = files_in(folder);
    // A run that is never stopped counts the checks: the first, the middle and the last one
    // each stop it.
    Stopper counting;
    std::string error;
    {
      std::string dryFolder = testing::TempDir() + "dry_XXXXXX";
      ASSERT_NE(mkdtemp(dryFolder.data()), nullptr);
      const std::string dry = dryFolder + "/m." + w.name;
      ASSERT_TRUE(write_foreign_mesh(dry, format_of_path(dry), w.ascii, mesh.v.data(), uint32_t(mesh.v.size()),
                                     mesh.f.data(), uint32_t(mesh.f.size()), error, &counting.progress))
          << error;
    }
    ASSERT_GE(counting.checks, 3);
    for (const int stopAt : {1, counting.checks / 2, counting.checks}) {
      Stopper s;
      s.stopAt = stopAt;
      EXPECT_FALSE(save(s, error)) << "stopped at check " << stopAt;
      EXPECT_EQ(error, "cancelled");
      EXPECT_EQ(slurp(path), "precious");
      struct stat st {};
      ASSERT_EQ(stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0640u);
      EXPECT_EQ(files_in(folder), before) << "no companion made, no temporary left, stopped at check " << stopAt;
    }
    Stopper never;
    ASSERT_TRUE(save(never, error)) << error;
    const ForeignMesh r = read_back(path);
    ASSERT_TRUE(r.ok) << r.error;
    expect_same_faces(mesh, r, 1e-6f, path);
    EXPECT_GT(never.progress.percent(), 0u) << "the save said how far it was";
  }
}

TEST(FileUnits, FitsAreUndoneWithinFloatPrecision) {
  std::vector<Vec3> p = {{1000.25f, -3.5f, 77.0f}, {1012.0f, 4.0f, 80.125f}, {1003.0f, 0.0f, 70.0f}};
  // Copied first, because fit_to_unit_cube changes the points in place.
  const std::vector<Vec3> original = p;
  FileUnits u;
  u.known = true;
  // Each fit must be reported once, in the order applied, or to_file cannot retrace the steps.
  u.after_fit(fit_to_unit_cube(p.data(), 3, FitMode::Scale));
  for (Vec3& q : p) q = {q.x * 0.5f, q.y * 0.5f, q.z * 0.5f};  // a second fit by hand: centre 0, scale 0.5
  FitResult halve;
  halve.scale = 0.5f;
  u.after_fit(halve);
  u.after_fit(fit_to_unit_cube(p.data(), 3, FitMode::Scale));
  for (size_t i = 0; i < p.size(); ++i) {
    const Vec3 back = u.to_file(p[i]);
    // Near 1000 neighbouring floats lie about 0.00006 apart, so 1e-4 leaves room for little more
    // than one step of rounding.
    EXPECT_NEAR(back.x, original[i].x, 1e-4f);
    EXPECT_NEAR(back.y, original[i].y, 1e-4f);
    EXPECT_NEAR(back.z, original[i].z, 1e-4f);
  }
}

}  // namespace
}  // namespace tv
