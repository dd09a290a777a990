// The 3DS chunk walk (count_3ds, load_3ds) and the writer (build_3ds, write_3ds).
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "files/object_3ds_builder.h"
#include "files/object_store_fixture.h"
#include "files/three_ds.h"

namespace tv {
namespace {

using test::ChunkImage;

struct Loaded {
  ObjectCounts counts;
  std::vector<Vec3> vertices;
  std::vector<Face> faces;
};

// Counts, then loads into arrays of exactly the counted size (so ASan sees any overrun), and
// checks that both walks agree and every loaded index is in range.
Loaded load(const std::vector<uint8_t>& img) {
  Loaded r;
  r.counts = count_3ds(img.data(), img.size());
  r.vertices.resize(r.counts.vertexCount);
  r.faces.resize(r.counts.faceCount);
  const ObjectCounts got = load_3ds(img.data(), img.size(), r.vertices.data(), r.faces.data());
  EXPECT_EQ(got.vertexCount, r.counts.vertexCount);
  EXPECT_EQ(got.faceCount, r.counts.faceCount);
  for (const Face& f : r.faces)
    for (int k = 0; k < 3; ++k) EXPECT_LT(f[k], r.counts.vertexCount);
  return r;
}

std::vector<uint8_t> file_of(void (*body)(ChunkImage&), long editorLength = -1) {
  ChunkImage c;
  c.open(0x4D4D);
  c.u16(0x0002), c.u32(10), c.u32(3);  // a version chunk before the editor chunk
  c.open(0x3D3D);
  body(c);
  c.close(editorLength);
  c.close();
  return c.bytes;
}

TEST(ThreeDsRead, TwoObjectsConcatenateWithShiftedIndices) {
  const auto img = file_of([](ChunkImage& c) {
    c.mesh_object("a", test::box_vertices(8), {{0, 1, 2}, {5, 6, 7}});
    c.mesh_object("b", test::box_vertices(4, 100), {{0, 1, 2}, {1, 2, 3}});
  });
  const Loaded r = load(img);
  EXPECT_EQ(r.counts.vertexCount, 12u);
  EXPECT_EQ(r.counts.faceCount, 4u);
  EXPECT_EQ(r.counts.objectCount, 2u);
  EXPECT_EQ(r.faces[2].a, 8u);
  EXPECT_EQ(r.faces[3].c, 11u);
  EXPECT_EQ(r.vertices[8].x, 100.0f);
}

TEST(ThreeDsRead, MeshAfterCameraAndLightIsRead) {
  const auto img = file_of([](ChunkImage& c) {
    c.open(0x4000);
    c.name("Camera01");
    c.open(0x4700);  // camera: position, target, roll, lens
    for (int i = 0; i < 8; ++i) c.f32(1.5f);
    c.close();
    c.close();
    c.open(0x4000);
    c.name("Light01");
    c.open(0x4600);
    for (int i = 0; i < 3; ++i) c.f32(2.0f);
    c.close();
    c.close();
    c.mesh_object("Box", test::box_vertices(8), {{0, 1, 2}, {2, 3, 4}, {5, 6, 7}});
  });
  const Loaded r = load(img);
  EXPECT_EQ(r.counts.vertexCount, 8u);
  EXPECT_EQ(r.counts.faceCount, 3u);
}

TEST(ThreeDsRead, InnerLengthsOfZeroStillLoad) {
  const auto img = file_of(
      [](ChunkImage& c) {
        c.mesh_object("a", test::box_vertices(3), {{0, 1, 2}}, 0);
        c.mesh_object("b", test::box_vertices(3), {{2, 1, 0}}, 0);
      },
      0);
  const Loaded r = load(img);
  EXPECT_EQ(r.counts.vertexCount, 6u);
  EXPECT_EQ(r.counts.faceCount, 2u);
  EXPECT_EQ(r.faces[1].a, 5u);
}

TEST(ThreeDsRead, MaterialGroupAfterFaceRecordsIsSkipped) {
  const auto img = file_of([](ChunkImage& c) {
    c.open(0x4000);
    c.name("m");
    c.open(0x4100);
    c.vertex_list(test::box_vertices(3));
    c.open(0x4120);
    c.u16(1), c.u16(0), c.u16(1), c.u16(2), c.u16(7);
    c.open(0x4130);  // material group naming face 0
    c.name("Mat");
    c.u16(1), c.u16(0);
    c.close();
    c.close();
    c.close();
    c.close();
    c.mesh_object("n", test::box_vertices(3), {{0, 1, 2}});
  });
  const Loaded r = load(img);
  EXPECT_EQ(r.counts.faceCount, 2u);
  EXPECT_EQ(r.counts.vertexCount, 6u);
}

TEST(ThreeDsRead, ImagesThatHoldNothing) {
  auto good = file_of([](ChunkImage& c) { c.mesh_object("a", test::box_vertices(3), {{0, 1, 2}}); });
  ASSERT_EQ(load(good).counts.faceCount, 1u);

  auto shortMain = good;
  const uint32_t len = uint32_t(good.size() - 1);
  std::memcpy(&shortMain[2], &len, 4);
  auto badSignature = good;
  badSignature[0] = 0x4C;
  // A main chunk that ends before its last object's lists do, the wrong signature, and main
  // lengths too small to hold even the main chunk's header.
  const std::vector<uint8_t> tiny = {0x4D, 0x4D, 6, 0};
  const std::vector<uint8_t> mainOfFive = {0x4D, 0x4D, 5, 0, 0, 0, 0x3D, 0x3D, 6, 0, 0, 0};
  for (const auto& img : {shortMain, badSignature, tiny, mainOfFive, std::vector<uint8_t>{}}) {
    const ObjectCounts c = count_3ds(img.data(), img.size());
    EXPECT_EQ(c.vertexCount, 0u);
    EXPECT_EQ(c.faceCount, 0u);
  }
}

TEST(ThreeDsRead, DamagedListsStayInsideTheImage) {
  // Each case: an editor body and the totals it must give.
  struct Case {
    const char* what;
    void (*body)(ChunkImage&);
    uint32_t vertices, faces;
  };
  const Case cases[] = {
      {"65,535 vertices with no data", [](ChunkImage& c) {
         c.open(0x4000), c.name("a"), c.open(0x4100), c.open(0x4110), c.u16(65535), c.close(), c.close(), c.close();
       }, 0, 0},
      {"face count past the end: the object is dropped", [](ChunkImage& c) {
         c.mesh_object("whole", test::box_vertices(4), {{0, 1, 2}});
         c.open(0x4000), c.name("a"), c.open(0x4100);
         c.vertex_list(test::box_vertices(3));
         c.open(0x4120), c.u16(60000), c.u16(0), c.u16(1), c.u16(2), c.u16(0), c.close();
         c.close(), c.close();
       }, 4, 1},
      {"face list and no vertex list", [](ChunkImage& c) {
         c.open(0x4000), c.name("a"), c.open(0x4100), c.face_list({{0, 1, 2}}), c.close(), c.close();
       }, 0, 0},
      {"indices at or above the vertex count", [](ChunkImage& c) {
         c.mesh_object("a", test::box_vertices(3), {{0, 1, 2}, {0, 1, 3}, {65535, 0, 1}, {2, 1, 0}});
       }, 3, 2},
      {"vertex list and no face list", [](ChunkImage& c) {
         c.open(0x4000), c.name("a"), c.open(0x4100), c.vertex_list(test::box_vertices(5)), c.close(), c.close();
       }, 5, 0},
      {"skipped chunk of length 0", [](ChunkImage& c) {
         c.open(0x1234), c.close(0);
         c.mesh_object("a", test::box_vertices(3), {{0, 1, 2}});
       }, 0, 0},
      {"skipped chunk longer than the file", [](ChunkImage& c) {
         c.open(0x1234), c.close(0x7FFFFFF0);
         c.mesh_object("a", test::box_vertices(3), {{0, 1, 2}});
       }, 0, 0},
      {"name without its NUL", [](ChunkImage& c) {
         c.open(0x4000), c.bytes.insert(c.bytes.end(), 40, 'x'), c.close(0);
       }, 0, 0},
      {"deeply nested garbage", [](ChunkImage& c) {
         for (int i = 0; i < 500; ++i) c.open(i % 2 ? 0x4000 : 0x4100);
         for (int i = 0; i < 500; ++i) c.close(i % 3 ? -1 : 0);
       }, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const Loaded r = load(file_of(k.body));
    EXPECT_EQ(r.counts.vertexCount, k.vertices);
    EXPECT_EQ(r.counts.faceCount, k.faces);
  }
}

// A face list stored before its point list is read, also with a material group inside it
// and with inner lengths of 0; indices are checked against the vertex list that follows.
TEST(ThreeDsRead, FaceListBeforeVertexList) {
  const auto img = file_of([](ChunkImage& c) {
    c.mesh_object("first", test::box_vertices(3), {{0, 1, 2}});
    c.open(0x4000), c.name("faces first"), c.open(0x4100);
    c.open(0x4120);
    c.u16(3);
    for (const Face& f : {Face{0, 1, 2}, Face{3, 2, 1}, Face{0, 1, 4}}) c.u16(f.a), c.u16(f.b), c.u16(f.c), c.u16(0);
    c.open(0x4130), c.name("Mat"), c.u16(1), c.u16(0), c.close();
    c.close();
    c.open(0x4160);  // local axes between the lists
    for (int i = 0; i < 12; ++i) c.f32(0);
    c.close();
    c.vertex_list(test::box_vertices(4, 50));
    c.close(), c.close();
    c.open(0x4000), c.name("zero lengths"), c.open(0x4100);
    c.face_list({{1, 0, 2}}, 0, 0);
    c.vertex_list(test::box_vertices(3, 90), 0);
    c.close(0), c.close(0);
  });
  const Loaded r = load(img);
  EXPECT_EQ(r.counts.vertexCount, 10u);
  ASSERT_EQ(r.counts.faceCount, 4u);  // face {0, 1, 4} names a vertex the object lacks
  EXPECT_EQ(r.counts.objectCount, 3u);
  EXPECT_EQ(r.vertices[3].x, 50.0f);
  EXPECT_EQ(r.faces[1].a, 3u);
  EXPECT_EQ(r.faces[2].a, 6u);
  EXPECT_EQ(r.faces[2].c, 4u);
  EXPECT_EQ(r.vertices[7].x, 90.0f);
  EXPECT_EQ(r.faces[3].a, 8u);
}

TEST(ThreeDsRead, TrailingBytesAfterTheMainChunkAreIgnored) {
  const auto good = file_of([](ChunkImage& c) {
    c.mesh_object("a", test::box_vertices(8), {{0, 1, 2}, {5, 6, 7}});
    c.mesh_object("b", test::box_vertices(4), {{0, 1, 2}});
  });
  for (size_t extra : {1, 100}) {
    SCOPED_TRACE(extra);
    auto img = good;
    // Bytes that would read as further chunks if the walk went on past the main chunk.
    for (size_t i = 0; i < extra; ++i) img.push_back(i % 2 ? 0x40 : 0x00);
    const Loaded r = load(img);
    EXPECT_EQ(r.counts.vertexCount, 12u);
    EXPECT_EQ(r.counts.faceCount, 3u);
    EXPECT_FALSE(r.counts.truncated);
  }
}

// A main chunk longer than the file: the objects whose lists are complete are read, the one
// the cut runs through is dropped whole, and the loader says the file is truncated.
TEST(ThreeDsRead, TruncatedFileKeepsItsCompleteObjects) {
  ChunkImage c;
  c.open(0x4D4D);
  c.open(0x3D3D);
  c.mesh_object("a", test::box_vertices(8), {{0, 1, 2}, {5, 6, 7}});
  const size_t secondStart = c.bytes.size();
  c.mesh_object("b", test::box_vertices(4, 20), {{0, 1, 2}, {1, 2, 3}, {3, 2, 1}});
  const size_t secondEnd = c.bytes.size();
  c.close();
  c.open(0xB000);  // keyframer data after the scene
  c.bytes.insert(c.bytes.end(), 30, 0);
  c.close();
  c.close();
  const std::vector<uint8_t> whole = c.bytes;

  struct Case {
    const char* where;
    size_t cut;
    uint32_t vertices, faces;
  };
  const Case cases[] = {
      {"inside the second object's name", secondStart + 7, 8, 2},
      {"inside its vertex list", secondStart + 6 + 2 + 6 + 8 + 20, 8, 2},
      {"between its lists", secondStart + 6 + 2 + 6 + 8 + 48, 8, 2},
      {"inside its face list", secondEnd - 3, 8, 2},
      {"in the keyframer data after it", secondEnd + 10, 12, 5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.where);
    const std::vector<uint8_t> img(whole.begin(), whole.begin() + long(k.cut));
    const Loaded r = load(img);
    EXPECT_TRUE(r.counts.truncated);
    EXPECT_EQ(r.counts.vertexCount, k.vertices);
    EXPECT_EQ(r.counts.faceCount, k.faces);
    RecordingReporter rec;
    std::vector<Vec3> v(r.counts.vertexCount);
    std::vector<Face> f(r.counts.faceCount);
    load_3ds(img.data(), img.size(), v.data(), f.data(), rec);
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(rec.messages[0], kTruncated3dsMessage);
  }
  RecordingReporter quiet;
  std::vector<Vec3> v(12);
  std::vector<Face> f(5);
  EXPECT_FALSE(load_3ds(whole.data(), whole.size(), v.data(), f.data(), quiet).truncated);
  EXPECT_TRUE(quiet.messages.empty());
}

TEST(ThreeDsRead, ListsRunningPastTheirObjectAreNotReadTwice) {
  // Many short objects whose vertex lists claim data beyond their own end: read past the
  // object, the same bytes would count again as every following object's vertices.
  const auto img = file_of([](ChunkImage& c) {
    for (int i = 0; i < 40; ++i) {
      c.open(0x4000), c.name("a"), c.open(0x4100), c.open(0x4110), c.u16(4);
      c.close(), c.close(), c.close();
    }
    c.bytes.insert(c.bytes.end(), 400, 0);
  });
  const Loaded r = load(img);
  EXPECT_LE(r.counts.vertexCount, img.size() / 12);
  EXPECT_EQ(r.counts.faceCount, 0u);
}

TEST(ThreeDsRead, EveryTruncationIsSafe) {
  auto img = file_of([](ChunkImage& c) {
    c.mesh_object("a", test::box_vertices(8), {{0, 1, 2}, {5, 6, 7}, {3, 4, 5}});
    c.mesh_object("b", test::box_vertices(4), {{0, 1, 2}});
  });
  for (size_t n = 0; n < img.size(); ++n) {
    // Cut as it is, and with the main length patched to match so the walk runs into the cut.
    for (bool patched : {false, true}) {
      std::vector<uint8_t> cut(img.begin(), img.begin() + long(n));
      if (patched && n >= 6) {
        const uint32_t len = uint32_t(n);
        std::memcpy(&cut[2], &len, 4);
      }
      const Loaded r = load(cut);
      EXPECT_LE(r.counts.vertexCount, 12u);
      EXPECT_LE(r.counts.faceCount, 4u);
      if (patched || n < 6) continue;
      // Truncated: only whole objects, here the first one's 8 vertices and 3 faces, or nothing.
      EXPECT_TRUE(r.counts.truncated) << n;
      EXPECT_TRUE(r.counts.vertexCount == 0 || r.counts.vertexCount == 8) << n;
      EXPECT_EQ(r.counts.faceCount, r.counts.vertexCount ? 3u : 0u) << n;
    }
  }
}

// --- writer ---------------------------------------------------------------------------------

std::vector<uint8_t> bytes_of(const MeshStore& s) {
  ByteBlock b = build_3ds(s);
  return std::vector<uint8_t>(b.data, b.data + b.size);
}

TEST(ThreeDsWrite, SingleObjectReadsBackWithFlagsZero) {
  MeshStore s;
  test::fill_store(s, test::cube_vertices(), test::cube_faces());
  const auto img = bytes_of(s);
  EXPECT_EQ(img.size(), size_t(12 + 7 + 6 + 8 + 8 * 12 + 8 + 12 * 8));
  const Loaded r = load(img);
  EXPECT_EQ(r.counts.vertexCount, 8u);
  EXPECT_EQ(r.counts.faceCount, 12u);
  EXPECT_EQ(r.counts.objectCount, 1u);
  for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(r.faces[i].b, test::cube_faces()[i].b);
  // The flags word of every face record is 0: the records are the file's last 96 bytes.
  for (size_t i = img.size() - 96 + 6; i < img.size(); i += 8) EXPECT_EQ(img[i] | img[i + 1], 0);
}

TEST(ThreeDsWrite, WritesTheProjectedVerticesWhenAFrameWasDrawn) {
  MeshStore s;
  test::fill_store(s, test::cube_vertices(), test::cube_faces());
  for (uint32_t i = 0; i < 8; ++i) s.screenVertices[i] = {float(100 + i), 50, 0.5f};
  const Loaded r = load(bytes_of(s));
  EXPECT_EQ(r.vertices[7].x, 107.0f);
}

// The triangles of a store and of a loaded file, as sorted position triples.
using Tri = std::tuple<float, float, float, float, float, float, float, float, float>;
std::multiset<Tri> triangles(const Vec3* v, const Face* f, uint32_t n) {
  std::multiset<Tri> out;
  for (uint32_t i = 0; i < n; ++i) {
    const Vec3 &a = v[f[i].a], &b = v[f[i].b], &c = v[f[i].c];
    out.insert({a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z});
  }
  return out;
}

// A strip of quads: n vertices in two rows, about n faces, every vertex position unique.
void fill_strip(MeshStore& s, uint32_t columns) {
  std::vector<Vec3> v;
  std::vector<Face> f;
  for (uint32_t i = 0; i < columns; ++i) {
    v.push_back({float(i), 0, 0});
    v.push_back({float(i), 1, 0});
  }
  for (uint32_t i = 0; i + 1 < columns; ++i) {
    f.push_back({2 * i, 2 * i + 1, 2 * i + 2});
    f.push_back({2 * i + 1, 2 * i + 3, 2 * i + 2});
  }
  test::fill_store(s, v, f);
  std::copy(v.begin(), v.end(), s.screenVertices);  // as if a frame had projected it unchanged
}

TEST(ThreeDsWrite, LargeObjectIsSplitAndReadsBackWithTheSameTriangles) {
  MeshStore s;
  fill_strip(s, 50000);  // 100,000 vertices, 99,998 faces, no chunk ids
  const Loaded r = load(bytes_of(s));
  EXPECT_GE(r.counts.objectCount, 2u);
  EXPECT_EQ(r.counts.faceCount, s.faceCount);
  EXPECT_EQ(triangles(r.vertices.data(), r.faces.data(), r.counts.faceCount),
            triangles(s.vertices, s.faces, s.faceCount));
}

TEST(ThreeDsWrite, ChunksBecomeObjectsWithIndicesFromZero) {
  MeshStore s;
  fill_strip(s, 35001);  // 70,000 faces
  ASSERT_EQ(s.faceCount, 70000u);
  s.chunkCount = 5;
  s.faceChunkIds = alloc_array<uint16_t>(size_t(s.faceCount) * 2 + 20);
  for (uint32_t i = 0; i < s.faceCount; ++i) s.faceChunkIds[i] = uint16_t(1 + i / 14000);
  const auto img = bytes_of(s);
  const Loaded r = load(img);
  EXPECT_EQ(r.counts.objectCount, 5u);
  EXPECT_EQ(r.counts.faceCount, 70000u);
  EXPECT_EQ(triangles(r.vertices.data(), r.faces.data(), r.counts.faceCount),
            triangles(s.vertices, s.faces, s.faceCount));
  // Every object's first face starts its own vertex range at 0: walk the objects' face lists.
  int objects = 0;
  for (size_t i = 0; i + 14 <= img.size(); ++i)
    if (img[i] == 0x20 && img[i + 1] == 0x41 && img[i + 6] == 0xB0 && img[i + 7] == 0x36) {  // 0x4120, 14,000 faces
      EXPECT_EQ(img[i + 8] | img[i + 9] << 8, 0) << "object " << objects;
      ++objects;
    }
  EXPECT_EQ(objects, 5);
}

TEST(ThreeDsWrite, MemoryFailureWritesNothing) {
  RecordingReporter rec;
  MeshStore s;
  test::fill_store(s, test::cube_vertices(), test::cube_faces());
  s.reporter = &rec;
  const std::string path = ::testing::TempDir() + "/object_mem_fail.3ds";
  std::remove(path.c_str());
  {
    AllocationFailure guard(0);
    EXPECT_FALSE(write_3ds(s, path));
  }
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0], "Memory fail.");
  EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);
}

}  // namespace
}  // namespace tv
