// Our 3DS files in other programs' readers (lib3ds's 3dsdump, assimp), and 3DS files written
// by other programs (assimp export, the assimp test models) in ours: the same counts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "files/object_3ds_builder.h"
#include "files/object_store_fixture.h"
#include "files/save_file.h"
#include "files/three_ds.h"

namespace tv {
namespace {

bool have(const char* tool) {
  const std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

std::string run(const std::string& cmd) {
  std::string out;
  if (std::FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// Totals over the meshes 3dsdump lists ("NAME vertices=N faces=M").
ObjectCounts lib3ds_counts(const std::string& path) {
  ObjectCounts c;
  const std::string out = run("3dsdump -t '" + path + "'");
  static const std::regex line(R"(vertices=(\d+) faces=(\d+))");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it) {
    c.vertexCount += uint32_t(std::stoul((*it)[1]));
    c.faceCount += uint32_t(std::stoul((*it)[2]));
    c.objectCount += 1;
  }
  return c;
}

ObjectCounts assimp_counts(const std::string& path) {
  ObjectCounts c;
  const std::string out = run("assimp info '" + path + "'");
  std::smatch m;
  if (std::regex_search(out, m, std::regex(R"(\nMeshes:\s+(\d+))"))) c.objectCount = uint32_t(std::stoul(m[1]));
  if (std::regex_search(out, m, std::regex(R"(\nVertices:\s+(\d+))"))) c.vertexCount = uint32_t(std::stoul(m[1]));
  if (std::regex_search(out, m, std::regex(R"(\nFaces:\s+(\d+))"))) c.faceCount = uint32_t(std::stoul(m[1]));
  return c;
}

std::vector<uint8_t> bytes_of(const std::string& path) {
  ByteBlock b;
  EXPECT_EQ(read_whole_file(path, b), ReadResult::Ok) << path;
  return std::vector<uint8_t>(b.data, b.data + b.size);
}

ObjectCounts our_counts(const std::string& path) {
  const std::vector<uint8_t> b = bytes_of(path);
  return count_3ds(b.data(), b.size());
}

void expect_same(const ObjectCounts& a, const ObjectCounts& b) {
  EXPECT_EQ(a.vertexCount, b.vertexCount);
  EXPECT_EQ(a.faceCount, b.faceCount);
  EXPECT_EQ(a.objectCount, b.objectCount);
}

void fill_strip(MeshStore& s, uint32_t columns) {
  std::vector<Vec3> v;
  std::vector<Face> f;
  for (uint32_t i = 0; i < columns; ++i) {
    v.push_back({float(i), 0, 0});
    v.push_back({float(i), 1, float(i % 7)});
  }
  for (uint32_t i = 0; i + 1 < columns; ++i) {
    f.push_back({2 * i, 2 * i + 1, 2 * i + 2});
    f.push_back({2 * i + 1, 2 * i + 3, 2 * i + 2});
  }
  test::fill_store(s, v, f);
  std::copy(v.begin(), v.end(), s.screenVertices);
}

TEST(ThreeDsInterop, OurFilesInOtherReaders) {
  const bool lib3ds = have("3dsdump"), assimp = have("assimp");
  if (!lib3ds && !assimp) GTEST_SKIP() << "neither 3dsdump (lib3ds-dev) nor assimp (assimp-utils) is installed";
  const std::string dir = ::testing::TempDir();
  struct Case {
    const char* name;
    uint32_t columns;
  };
  for (const Case& c : {Case{"object_interop_small.3ds", 4}, Case{"object_interop_split.3ds", 40000}}) {
    SCOPED_TRACE(c.name);
    MeshStore s;
    fill_strip(s, c.columns);
    const std::string path = dir + "/" + c.name;
    ASSERT_TRUE(write_3ds(s, path));
    const ObjectCounts ours = our_counts(path);
    EXPECT_EQ(ours.faceCount, s.faceCount);
    if (lib3ds) expect_same(lib3ds_counts(path), ours);
    if (assimp) expect_same(assimp_counts(path), ours);
  }
}

TEST(ThreeDsInterop, OtherProgramsFilesInOurReader) {
  if (!have("3dsdump")) GTEST_SKIP() << "3dsdump (lib3ds-dev) is not installed";
  const std::string models = "/usr/share/assimp/models";
  std::vector<std::string> files;
  // Written by 3D Studio itself and shipped as test models: cameras, lights, several meshes.
  for (const char* f : {"3DS/test1.3ds", "3DS/CameraRollAnimWithChildObject.3ds", "3DS/cubes_with_alpha.3DS",
                        "3DS/fels.3ds"})
    files.push_back(models + "/" + f);
  // Written by assimp's exporter from other formats.
  if (have("assimp"))
    for (const char* f : {"OBJ/box.obj", "OBJ/WusonOBJ.obj", "PLY/cube.ply"}) {
      const std::string out = ::testing::TempDir() + "/object_interop_" + std::to_string(files.size()) + ".3ds";
      run("assimp export '" + models + "/" + f + "' '" + out + "'");
      files.push_back(out);
    }
  int compared = 0;
  for (const std::string& f : files) {
    if (std::FILE* probe = std::fopen(f.c_str(), "rb"))
      std::fclose(probe);
    else
      continue;  // a model missing from this version of the test models
    SCOPED_TRACE(f);
    const ObjectCounts theirs = lib3ds_counts(f);
    ASSERT_GT(theirs.faceCount, 0u);
    expect_same(our_counts(f), theirs);
    // The same file with bytes after its main chunk, and cut short: the trailer changes
    // nothing; the cut file keeps some of the objects and says it was truncated.
    std::vector<uint8_t> b = bytes_of(f);
    const size_t size = b.size();
    b.insert(b.end(), 100, 0x4D);
    const ObjectCounts trailed = count_3ds(b.data(), b.size());
    expect_same(trailed, theirs);
    EXPECT_FALSE(trailed.truncated);
    const ObjectCounts cut = count_3ds(b.data(), size * 2 / 3);
    EXPECT_TRUE(cut.truncated);
    EXPECT_LE(cut.vertexCount, theirs.vertexCount);
    EXPECT_LE(cut.faceCount, theirs.faceCount);
    ++compared;
  }
  if (!compared) GTEST_SKIP() << "assimp-testmodels is not installed";
}

// A face list stored before its point list: lib3ds reads such a file, and so do we.
TEST(ThreeDsInterop, FaceListBeforeVertexListAsOtherReadersReadIt) {
  if (!have("3dsdump")) GTEST_SKIP() << "3dsdump (lib3ds-dev) is not installed";
  test::ChunkImage c;
  c.open(0x4D4D);
  c.open(0x3D3D);
  c.mesh_object("first", test::box_vertices(4), {{0, 1, 2}, {1, 2, 3}});
  c.open(0x4000), c.name("second"), c.open(0x4100);
  c.face_list({{0, 1, 2}, {2, 3, 4}, {4, 3, 0}});
  c.vertex_list(test::box_vertices(5, 10));
  c.close(), c.close(), c.close(), c.close();
  const std::string path = ::testing::TempDir() + "/object_interop_faces_first.3ds";
  ASSERT_TRUE(write_file_replacing(path, c.bytes.data(), c.bytes.size()));
  const ObjectCounts ours = our_counts(path);
  EXPECT_EQ(ours.vertexCount, 9u);
  EXPECT_EQ(ours.faceCount, 5u);
  expect_same(lib3ds_counts(path), ours);
}

}  // namespace
}  // namespace tv
