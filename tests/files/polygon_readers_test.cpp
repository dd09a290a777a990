// The PLY, OFF and OBJ readers of this process against the mesh library: the same vertices, faces
// and counts on every PLY and OFF file of assimp-testmodels and on quads bent every way, and
// a reason for every damaged file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <random>
#include <string>
#include <vector>

#include "files/mesh_formats.h"
#include "files/polygon_readers.h"
#include "files/save_file.h"

namespace tv {
namespace {

const uint8_t* bytes_of(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

PolygonRead read_polygons(MeshFormat f, const uint8_t* bytes, size_t size, PolygonMesh& m) {
  return f == MeshFormat::Ply ? read_ply(bytes, size, m) : f == MeshFormat::Off ? read_off(bytes, size, m)
                                                                               : read_obj(bytes, size, m);
}

void expect_same(const ForeignMesh& ours, const ForeignMesh& library, const std::string& what) {
  ASSERT_EQ(ours.ok, library.ok) << what << ": " << ours.error << " / " << library.error;
  ASSERT_EQ(ours.vertices.size(), library.vertices.size()) << what;
  ASSERT_EQ(ours.faces.size(), library.faces.size()) << what;
  EXPECT_EQ(ours.cornersJoined, library.cornersJoined) << what;
  EXPECT_EQ(ours.facesDropped, library.facesDropped) << what;
  // The library's number parser rounds some decimals to a neighbouring float; ours rounds
  // every one to the nearest.
  auto near = [](float a, float b) { return a == b || std::nextafter(a, b) == b; };
  for (size_t i = 0; i < ours.vertices.size(); ++i) {
    const Vec3 a = ours.vertices[i], b = library.vertices[i];
    ASSERT_TRUE(near(a.x, b.x) && near(a.y, b.y) && near(a.z, b.z)) << what << " vertex " << i;
  }
  for (size_t i = 0; i < ours.faces.size(); ++i) {
    const Face a = ours.faces[i], b = library.faces[i];
    ASSERT_TRUE(a.a == b.a && a.b == b.b && a.c == b.c)
        << what << " face " << i << ": " << a.a << " " << a.b << " " << a.c << " / " << b.a << " " << b.b << " " << b.c;
  }
}

void files_under(const std::string& folder, std::vector<std::string>& out) {
  DIR* d = opendir(folder.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    if (e->d_type == DT_DIR) files_under(path, out);
    else out.push_back(path);
  }
  closedir(d);
}

TEST(PolygonReaders, TheTestModelsReadAsTheMeshLibraryReadsThem) {
  std::vector<std::string> files;
  files_under("/usr/share/assimp/models", files);
  int compared = 0;
  for (const std::string& path : files) {
    const MeshFormat f = format_of_path(path);
    if (f != MeshFormat::Ply && f != MeshFormat::Off && f != MeshFormat::Obj) continue;
    ByteBlock b;
    if (read_whole_file(path, b) != ReadResult::Ok) continue;
    PolygonMesh m;
    const PolygonRead r = read_polygons(f, b.data, b.size, m);
    const ForeignMesh library = read_through_library(path, b.data, b.size, f);
    if (r == PolygonRead::Damaged) {
      // Refused with a reason; the library makes nothing of these files either.
      EXPECT_FALSE(m.error.empty()) << path;
      EXPECT_TRUE(!library.ok || library.faces.empty()) << path << ": " << m.error;
      continue;
    }
    if (r == PolygonRead::Unsupported) {
      std::printf("left to the library: %s\n", path.c_str());
      continue;
    }
    expect_same(read_foreign_mesh(path, b.data, b.size, f), library, path);
    ++compared;
  }
  if (!compared) GTEST_SKIP() << "assimp-testmodels is not installed";
}

// What `assimp info` says of a file's triangle meshes (after its own processing, which joins
// identical vertices and turns degenerate triangles into lines and points): the sums of their
// vertices and faces. False when the tool is missing or cannot read the file.
bool info_triangles(const std::string& path, uint64_t& vertices, uint64_t& faces) {
  FILE* p = popen(("assimp info '" + path + "' 2>/dev/null").c_str(), "r");
  if (!p) return false;
  vertices = faces = 0;
  bool listed = false;
  char line[4096];
  while (std::fgets(line, sizeof line, p)) {
    // "    0 (name): [8 / 0 / 12 | triangle]"
    const char* bracket = std::strrchr(line, '[');
    unsigned long v = 0, b = 0, f = 0;
    char kinds[256] = {};
    if (!bracket || std::sscanf(bracket, "[%lu / %lu / %lu | %255[a-z ]]", &v, &b, &f, kinds) != 4) continue;
    listed = true;
    if (std::string(kinds) == "triangle") vertices += v, faces += f;
  }
  return pclose(p) == 0 && listed;
}

// The tool's counts beside ours on every mesh file of assimp-testmodels: the same faces, and no
// more vertices than the tool keeps (it keeps corners apart that differ in normal or texture
// coordinate; we join every corner at one position). Each difference is printed with its file.
TEST(PolygonReaders, CountsBesideAssimpInfo) {
  std::vector<std::string> files;
  files_under("/usr/share/assimp/models", files);
  int compared = 0;
  for (const std::string& path : files) {
    const MeshFormat f = format_of_path(path);
    if (f != MeshFormat::Ply && f != MeshFormat::Off && f != MeshFormat::Obj && f != MeshFormat::Stl) continue;
    uint64_t vertices = 0, faces = 0;
    if (!info_triangles(path, vertices, faces)) continue;
    ByteBlock b;
    ASSERT_EQ(read_whole_file(path, b), ReadResult::Ok) << path;
    const ForeignMesh ours = read_foreign_mesh(path, b.data, b.size, f);
    ++compared;
    EXPECT_EQ(ours.faces.size(), faces) << path;
    if (ours.faces.empty()) continue;  // the vertices of points are no triangle mesh's
    EXPECT_LE(ours.vertices.size(), vertices) << path;
    if (ours.vertices.size() != vertices)
      std::printf("%s: %zu vertices, assimp info %lu\n", path.c_str(), ours.vertices.size(), (unsigned long)vertices);
  }
  if (!compared) GTEST_SKIP() << "assimp-utils or assimp-testmodels is not installed";
}

// Quads of random shape, convex and concave, flat and bent, with repeated corners, each as an
// OFF, a PLY and an OBJ file: cut along the same diagonal as the library cuts them, or left to it.
TEST(PolygonReaders, QuadsAreCutAsTheMeshLibraryCutsThem) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> coordinate(-3, 3);
  int cut = 0;
  const int quads = 120;
  for (int q = 0; q < quads; ++q) {
    std::string points;
    for (int k = 0; k < 4; ++k)
      points += std::to_string(coordinate(random)) + " " + std::to_string(coordinate(random)) + " " +
                std::to_string(q % 3 == 0 ? coordinate(random) : 0) + "\n";
    const std::string off = "OFF\n4 1 0\n" + points + "4 0 1 2 3\n";
    const std::string ply = "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
                            "element face 1\nproperty list uchar int vertex_indices\nend_header\n" + points + "4 0 1 2 3\n";
    std::string obj;
    for (size_t start = 0, end; (end = points.find('\n', start)) != std::string::npos; start = end + 1)
      obj += "v " + points.substr(start, end + 1 - start);
    obj += q % 2 ? "f 1 2 3 4\n" : "f -4/1 -3/1 -2/1 -1/1\n";
    PolygonMesh m;
    const PolygonRead r = read_off(bytes_of(off), off.size(), m);
    ASSERT_NE(r, PolygonRead::Damaged) << off;
    ASSERT_EQ(read_ply(bytes_of(ply), ply.size(), m), r) << ply;
    ASSERT_EQ(read_obj(bytes_of(obj), obj.size(), m), r) << obj;
    if (r != PolygonRead::Ok) continue;
    ++cut;
    expect_same(read_foreign_mesh("q.off", bytes_of(off), off.size(), MeshFormat::Off),
                read_through_library("q.off", bytes_of(off), off.size(), MeshFormat::Off), off);
    expect_same(read_foreign_mesh("q.ply", bytes_of(ply), ply.size(), MeshFormat::Ply),
                read_through_library("q.ply", bytes_of(ply), ply.size(), MeshFormat::Ply), ply);
    expect_same(read_foreign_mesh("q.obj", bytes_of(obj), obj.size(), MeshFormat::Obj),
                read_through_library("q.obj", bytes_of(obj), obj.size(), MeshFormat::Obj), obj);
  }
  // Only quads with three corners in line or two at one point go to the library.
  EXPECT_GT(cut, quads / 2);
}

TEST(PolygonReaders, BinaryBodiesInBothByteOrders) {
  // Two triangles over four vertices, with a double coordinate, a skipped property and a
  // skipped element between them.
  auto make = [](bool big) {
    std::string s = std::string("ply\nformat ") + (big ? "binary_big_endian" : "binary_little_endian") +
                    " 1.0\nelement vertex 4\nproperty double x\nproperty float y\nproperty uchar red\nproperty float z\n"
                    "element edge 1\nproperty int a\nelement face 2\nproperty list uchar uint vertex_indices\nend_header\n";
    auto put = [&](const void* v, size_t n) {
      std::string b(static_cast<const char*>(v), n);
      if (big) std::reverse(b.begin(), b.end());
      s += b;
    };
    const float pts[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1.5f, 0}, {0, 0, -2}};
    for (const auto& p : pts) {
      const double x = p[0];
      const uint8_t red = 9;
      put(&x, 8), put(&p[1], 4), put(&red, 1), put(&p[2], 4);
    }
    const int32_t edge = 5;
    put(&edge, 4);
    const uint32_t faces[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (const auto& f : faces) {
      const uint8_t n = 3;
      put(&n, 1);
      for (uint32_t i : f) put(&i, 4);
    }
    return s;
  };
  for (bool big : {false, true}) {
    const std::string s = make(big);
    PolygonMesh m;
    ASSERT_EQ(read_ply(bytes_of(s), s.size(), m), PolygonRead::Ok) << m.error;
    ASSERT_EQ(m.vertices.size(), 4u);
    EXPECT_EQ(m.vertices[2].y, 1.5f);
    EXPECT_EQ(m.vertices[3].z, -2.0f);
    ASSERT_EQ(m.triangles.size(), 2u);
    EXPECT_EQ(m.triangles[1].c, 3u);
    expect_same(read_foreign_mesh("b.ply", bytes_of(s), s.size(), MeshFormat::Ply),
                read_through_library("b.ply", bytes_of(s), s.size(), MeshFormat::Ply), big ? "big" : "little");
    // Every cut of the body is refused, never read past.
    const size_t body = s.find("end_header\n") + 11;
    for (size_t n = body; n < s.size(); ++n) {
      const std::string cut(s.data(), n);
      EXPECT_EQ(read_ply(bytes_of(cut), cut.size(), m), PolygonRead::Damaged) << n;
    }
  }
}

TEST(PolygonReaders, DamagedAndUnsupportedFiles) {
  const std::string plyHead = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n";
  const std::string plyFace = "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n";
  struct Case {
    const char* name;
    std::string text;
    PolygonRead expected;
  } cases[] = {
      {"a.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", PolygonRead::Ok},
      {"comments.off", "# made by hand\nOFF\n\n3 1 0\n# points\n0 0 0\n1 0 0 0.5 0.5 0.5\n0 1 0\n3 0 1 2 255 0 0\n",
       PolygonRead::Ok},
      {"pentagon.off", "OFF\n5 1 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n-1 0 0\n5 0 1 2 3 4\n", PolygonRead::Unsupported},
      {"coloured.off", "COFF\n3 1 0\n0 0 0 1 1 1 1\n1 0 0 1 1 1 1\n0 1 0 1 1 1 1\n3 0 1 2\n", PolygonRead::Unsupported},
      {"huge.off", "OFF\n353535235 6 0\n0 0 0\n", PolygonRead::Damaged},
      {"short.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n", PolygonRead::Damaged},
      {"outside.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n", PolygonRead::Damaged},
      {"letters.off", "OFF\n3 1 0\n0 0 0\n1 x 0\n0 1 0\n3 0 1 2\n", PolygonRead::Damaged},
      {"a.ply", plyHead + plyFace + "3 0 1 2\n", PolygonRead::Ok},
      {"negative.ply", plyHead + plyFace + "3 0 -1 2\n", PolygonRead::Damaged},
      {"outside.ply", plyHead + plyFace + "3 0 1 3\n", PolygonRead::Damaged},
      {"short.ply", plyHead + plyFace + "3 0 1\n", PolygonRead::Damaged},
      {"noend.ply", plyHead, PolygonRead::Damaged},
      {"huge.ply", "ply\nformat ascii 1.0\nelement vertex 999999999\nproperty float x\nend_header\n1\n", PolygonRead::Damaged},
      {"blender.ply", "ply\nformat ascii 1.0\nCreated by hand\n" + plyHead.substr(21) + plyFace + "3 0 1 2\n", PolygonRead::Ok},
      {"points.ply", plyHead + "end_header\n0 0 0\n1 0 0\n0 1 0\n", PolygonRead::Unsupported},
      {"hexagon.ply", plyHead + plyFace + "6 0 1 2 0 1 2\n", PolygonRead::Unsupported},
      {"a.obj", "# two\nmtllib a.mtl\no a\nv 0 0 0\nv 1 0 0 0.5 0.5 0.5\nvt 0 0\nvn 0 0 1\nf 3//1 1/1/1 2/1\nv 0 1 0\n",
       PolygonRead::Ok},
      {"groups.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\ng a\nf 1 2 3\ng b\nf 1 3 2\n", PolygonRead::Unsupported},
      {"line.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nl 1 2\n", PolygonRead::Unsupported},
      {"weight.obj", "v 0 0 0 2\nv 1 0 0 2\nv 0 1 0 2\nf 1 2 3\n", PolygonRead::Unsupported},
      {"outside.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n", PolygonRead::Damaged},
      {"zero.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n", PolygonRead::Damaged},
      {"behind.obj", "v 0 0 0\nv 1 0 0\nf -1 -2 -3\nv 0 1 0\n", PolygonRead::Damaged},
      {"letters.obj", "v 0 0 0\nv 1 3.1+e2 0\nv 0 1 0\nf 1 2 3\n", PolygonRead::Unsupported},
  };
  for (const Case& c : cases) {
    PolygonMesh m;
    const MeshFormat f = format_of_path(c.name);
    const PolygonRead r = read_polygons(f, bytes_of(c.text), c.text.size(), m);
    EXPECT_EQ(r, c.expected) << c.name;
    EXPECT_EQ(r == PolygonRead::Damaged, !m.error.empty()) << c.name;
    const ForeignMesh read = read_foreign_mesh(c.name, bytes_of(c.text), c.text.size(), f);
    if (r == PolygonRead::Ok) {
      EXPECT_EQ(read.faces.size(), 1u) << c.name;
    } else if (r == PolygonRead::Damaged) {
      EXPECT_FALSE(read.ok) << c.name;
    }
    // What these readers leave to the library it still reads.
    if (r == PolygonRead::Unsupported && std::string(c.name) != "points.ply") {
      EXPECT_TRUE(read.ok) << c.name << read.error;
    }
  }
}

}  // namespace
}  // namespace tv
