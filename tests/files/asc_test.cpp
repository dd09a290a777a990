// The ASC keyword scanner (count_asc, parse_asc) and the template writer (build_asc).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "files/asc.h"
#include "files/object_store_fixture.h"

namespace tv {
namespace {

// `counts` is the upper bound that sizes the arrays, `kept` is what the parser stored. Entries of
// v and f from the kept counts onward are not results.
struct Read {
  AscCounts counts, kept;
  std::vector<Vec3> v;
  std::vector<Face> f;
};

// Runs both passes as a loader would: count, allocate exactly that much, then parse. With no spare
// room in the arrays, a parser that stored more than was counted would run past their end.
Read read(const std::string& text) {
  Read r;
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  r.counts = count_asc(p, text.size());
  r.v.resize(r.counts.vertexCount);
  r.f.resize(r.counts.faceCount);
  r.kept = parse_asc(p, text.size(), r.counts, r.v.data(), r.f.data());
  EXPECT_LE(r.kept.vertexCount, r.counts.vertexCount);
  EXPECT_LE(r.kept.faceCount, r.counts.faceCount);
  // Indices are held against the vertices kept, not those counted, because a damaged file can
  // declare more vertices than it delivers.
  for (uint32_t i = 0; i < r.kept.faceCount; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_LT(r.f[i][k], r.kept.vertexCount);
  return r;
}

const char* kHeader = "Named Object: \"x\"\nTri-mesh, Vertices: 4 Faces: 2\nVertex list:\n";

TEST(AscRead, VertexLineForms) {
  struct Case {
    const char* line;
    Vec3 expect;
  };
  // In the third case -0.00000001 has its first nonzero digit in the eighth place, so it reads as
  // zero. An exponent letter with no digits after it, as in 2e and 3e+, leaves the number
  // unchanged.
  const Case cases[] = {
      {"Vertex 0:  X:-1.5     Y:0.25     Z:7", {-1.5f, 0.25f, 7.0f}},
      {"Vertex 0: X: 1.5e-05 Y: -2 Z: .5", {1.5e-05f, -2.0f, 0.5f}},
      {"Vertex 0: X: 3.12345678 Y: 0 Z: -0.00000001", {3.1234567f, 0.0f, 0.0f}},
      {"Vertex 0: X:12 Y:+4 Z:-3", {12.0f, 4.0f, -3.0f}},
      // Exponents in every field: e or E, with or without a sign, after any fraction.
      {"Vertex 0:  X: 4.125000e-04 Y: -2.33e+05 Z: 1E3", {4.125e-04f, -2.33e+05f, 1000.0f}},
      {"Vertex 0:  X: -7e0 Y: 6.5E-1 Z: .25e+2", {-7.0f, 0.65f, 25.0f}},
      // Fraction digits past the seventh are skipped, not mistaken for the end of the number.
      {"Vertex 0:  X: 1.234567891e2 Y: 2e Z: 3e+", {123.45678f, 2.0f, 3.0f}},
      {"Vertex 0:  X: 1e-60 Y: 9.9e99 Z: -1e4000", {0.0f, HUGE_VALF, -HUGE_VALF}},
      {"Vertex 0:  X: 0e99999 Y: -0.0E+7000 Z: 5e-99999", {0.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The Faces count is needed even at zero: a vertex count with no Face after it yields no
    // vertices, as a case in DamagedTextGivesWhatWasReadCompletely shows.
    const Read r = read(std::string("Tri-mesh, Vertices: 1 Faces: 0\nVertex list:\n") + c.line + "\n");
    ASSERT_EQ(r.kept.vertexCount, 1u);
    // EXPECT_FLOAT_EQ allows four units in the last place and treats -0 and 0 as equal, so the
    // cases that shrink to zero pass with either sign.
    EXPECT_FLOAT_EQ(r.v[0].x, c.expect.x);
    EXPECT_FLOAT_EQ(r.v[0].y, c.expect.y);
    EXPECT_FLOAT_EQ(r.v[0].z, c.expect.z);
  }
}

TEST(AscRead, FaceLinesAndEdgeFlags) {
  std::string t = kHeader;
  for (int i = 0; i < 4; ++i) t += "Vertex " + std::to_string(i) + ": X: 1 Y: 2 Z: 3\n";
  // Faces are stored in the order they appear, not by their label: "Face 7" becomes f[1]. The edge
  // flags repeat the letters A, B and C, and the Smoothing line stands between the faces; neither
  // may disturb the indices.
  t += "Face list:\nFace 0:    A:1 B:2 C:3 AB:1 BC:1 CA:1\nSmoothing: 1\nFace 7:    A:3 B:0 C:1 AB:1 BC:0 CA:1\n";
  const Read r = read(t);
  EXPECT_EQ(r.counts.vertexCount, 4u);
  ASSERT_EQ(r.kept.faceCount, 2u);
  EXPECT_EQ(r.f[0].a, 1u);
  EXPECT_EQ(r.f[0].c, 3u);
  EXPECT_EQ(r.f[1].a, 3u);
  EXPECT_EQ(r.f[1].b, 0u);
}

// Every named object is read into the one mesh, its faces shifted by the vertices before it;
// a camera between them (no Tri-mesh) adds nothing.
TEST(AscRead, EveryObjectIsReadWithShiftedIndices) {
  std::string t = "Named Object: \"one\"\nTri-mesh, Vertices: 3 Faces: 1\nVertex list:\n";
  for (int i = 0; i < 3; ++i) t += "Vertex " + std::to_string(i) + ": X: " + std::to_string(i) + " Y: 0 Z: 0\n";
  t += "Face list:\nFace 0: A:0 B:1 C:2 AB:1 BC:1 CA:1\n";
  // The camera's position has X, Y and Z fields like a vertex line, so reading it as one would
  // give 8 vertices instead of 7.
  t += "Named Object: \"cam\"\nCamera (10.0mm)\nPosition:  X:1 Y:2 Z:3\n";
  t += "Named Object: \"two\"\nTri-mesh, Vertices: 4 Faces: 2\nVertex list:\n";
  for (int i = 0; i < 4; ++i) t += "Vertex " + std::to_string(i) + ": X: 9 Y: " + std::to_string(i) + " Z: 9\n";
  t += "Face list:\nFace 0: A:0 B:1 C:2 AB:1 BC:1 CA:1\nFace 1: A:3 B:2 C:1 AB:1 BC:1 CA:1\n";
  const Read r = read(t);
  EXPECT_EQ(r.counts.vertexCount, 7u);
  EXPECT_EQ(r.counts.faceCount, 3u);
  ASSERT_EQ(r.kept.vertexCount, 7u);
  ASSERT_EQ(r.kept.faceCount, 3u);
  EXPECT_EQ(r.v[2].x, 2.0f);
  EXPECT_EQ(r.v[6].x, 9.0f);
  EXPECT_EQ(r.v[6].y, 3.0f);
  EXPECT_EQ(r.f[0].c, 2u);
  // Object two starts at vertex 3, so its A:0 is stored as 3, its A:3 as 6 and its C:1 as 4.
  EXPECT_EQ(r.f[1].a, 3u);
  EXPECT_EQ(r.f[2].a, 6u);
  EXPECT_EQ(r.f[2].c, 4u);
}

// An object whose lists are shorter than its counts does not take the next object's lines:
// its face index 3 names a vertex of the next object and is dropped.
TEST(AscRead, ShortObjectStopsAtTheNextOne) {
  std::string t = "Tri-mesh, Vertices: 5 Faces: 3\nVertex list:\n";
  for (int i = 0; i < 3; ++i) t += "Vertex " + std::to_string(i) + ": X: 1 Y: 1 Z: 1\n";
  t += "Face list:\nFace 0: A:0 B:1 C:2\nFace 1: A:0 B:1 C:3\n";
  t += "Tri-mesh, Vertices: 3 Faces: 1\nVertex list:\n";
  for (int i = 0; i < 3; ++i) t += "Vertex " + std::to_string(i) + ": X: 2 Y: 2 Z: 2\n";
  t += "Face list:\nFace 0: A:2 B:1 C:0\n";
  const Read r = read(t);
  ASSERT_EQ(r.kept.vertexCount, 6u);
  ASSERT_EQ(r.kept.faceCount, 2u);
  EXPECT_EQ(r.v[3].x, 2.0f);
  // The shift is the 3 vertices really read from the first object, not the 5 it declares: A:2
  // becomes 5 and C:0 becomes 3.
  EXPECT_EQ(r.f[1].a, 5u);
  EXPECT_EQ(r.f[1].c, 3u);
}

TEST(AscRead, DamagedTextGivesWhatWasReadCompletely) {
  struct Case {
    const char* what;
    std::string text;
    uint32_t vertices, faces;
  };
  std::string garbage(3000, '\0');
  // Each byte lies in 0x80 to 0xFF, so none can match an ASCII keyword, and the sequence is the
  // same on every run.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = char(0x80 | ((i * 7919) >> 3 & 0x7F));  // no letters or digits
  // The numbers are the vertices and faces kept. An incomplete vertex or a face with a bad index
  // is dropped alone, while a non-number in a coordinate empties the whole result. A face that
  // repeats an index, such as 0, 1, 1, is still kept.
  const Case cases[] = {
      {"no keywords", "hello world 12 34", 0, 0},
      {"Vert without ices", "Vertex 3 Face 2", 0, 0},
      {"no Face after the count", "Vertices: 3\nVertex 0: X: 1 Y: 1 Z: 1", 0, 0},
      {"huge counts on a small file", "Tri-mesh, Vertices: 999999999 Faces: 999999999\nVertex list:\n"
                                      "Vertex 0: X: 1 Y: 2 Z: 3\nVertex 1: X: 1 Y: 2 Z: 3\nFace list:\n"
                                      "Face 0: A:0 B:1 C:1\n", 2, 1},
      {"ten-digit count", "Vertices: 12345678901 Faces: 1\nVert X1 Y2 Z3\nFace 0 0 0 0", 1, 1},
      {"missing Z", "Vertices: 2 Faces: 0\nVertex list:\nVertex 0: X: 1 Y: 2 Z: 3\nVertex 1: X: 1 Y: 2\n", 1, 0},
      {"face index beyond the vertices read", "Vertices: 2 Faces: 2\nVertex 0: X:1 Y:1 Z:1\nVertex 1: X:1 Y:1 Z:1\n"
                                             "Face list:\nFace 0: A:0 B:1 C:2\nFace 1: A:1 B:0 C:1\n", 2, 1},
      {"binary garbage", garbage, 0, 0},
      {"garbage after a header", std::string(kHeader) + garbage, 0, 0},
      {"ends inside a number", "Vertices: 1 Faces: 0\nVertex 0: X: 1 Y: 2 Z: -", 0, 0},
      {"negative face index", "Vertices: 3 Faces: 3\nVertex 0: X:1 Y:1 Z:1\nVertex 1: X:1 Y:1 Z:1\n"
                              "Vertex 2: X:1 Y:1 Z:1\nFace list:\nFace 0: A:0 B:1 C: -1\nFace 1: A:-2 B:1 C:0\n"
                              "Face 2: A:2 B:1 C:0\n", 3, 1},
      // Not a number where the letter stands: the file is damaged and gives an empty object,
      // also when an intact object comes before it.
      {"non-number coordinate", "Vertices: 2 Faces: 1\nVertex 0: X: 1 Y: 2 Z: 3\nVertex 1: X: abc Y: 5 Z: 6\n"
                                "Face list:\nFace 0: A:0 B:1 C:1\n", 0, 0},
      {"non-number in a second object", "Vertices: 1 Faces: 0\nVertex 0: X: 1 Y: 2 Z: 3\n"
                                        "Vertices: 1 Faces: 0\nVertex 0: X: 1 Y: - Z: 3\n", 0, 0},
      {"sign without digits", "Vertices: 1 Faces: 0\nVertex 0: X: 1 Y: 2 Z: x-3\n", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Read r = read(c.text);
    // Declared counts must be capped by the text size before they size an allocation. The 141-byte
    // text that claims 999999999 vertices may count 17 at most.
    EXPECT_LE(r.counts.vertexCount, c.text.size() / 8);
    EXPECT_EQ(r.kept.vertexCount, c.vertices);
    EXPECT_EQ(r.kept.faceCount, c.faces);
  }
}

// The string is built from the block's size rather than up to a terminator, so a NUL inside the
// output stays visible to the tests.
std::string text_of(const MeshStore& s) {
  ByteBlock b = build_asc(s);
  return std::string(reinterpret_cast<const char*>(b.data), b.size);
}

TEST(AscWrite, TemplateAndNumberForms) {
  MeshStore s;
  test::fill_store(s, test::cube_vertices(), test::cube_faces());
  // These values cover the number forms: a blank takes the place of a minus sign, whole numbers
  // keep one zero (-233.0), trailing zeros are dropped (412.5), and 1/3 stops after six digits.
  s.screenVertices[0] = {412.5f, -233.0f, 2.125f};
  s.screenVertices[1] = {0.0f, -3.5f, 1.0f / 3.0f};
  const std::string t = text_of(s);
  const std::string head =
      "Ambient light color: Red=0.3 Green=0.3 Blue=0.3\r\n"
      "Named Object: \"Object01\"\r\n"
      "Tri-mesh, Vertices:  8 Faces:  12 \r\n"
      "Vertex list: \r\n"
      "Vertex  0:  X:  412.5 Y: -233.0 Z:  2.125\r\n"
      "Vertex  1:  X:  0.0 Y: -3.5 Z:  0.333333\r\n";
  EXPECT_EQ(t.substr(0, head.size()), head);
  const std::string face0 =
      "Face list: \r\n"
      "Face 0:    A: 0  B:  2 C: 1  AB:1 BC:1 CA:1  \r\n"
      "Material:\"r0g0b255a255\"\r\n"
      "Face 1:    A: 1  B:  2 C: 3  AB:1 BC:1 CA:1  \r\n";
  EXPECT_NE(t.find(face0), std::string::npos);
  EXPECT_EQ(t.find('\0'), std::string::npos);
  // The material line is 23 characters plus CR and LF, so these 25 bytes prove that nothing
  // follows the last face's material.
  EXPECT_EQ(t.substr(t.size() - 25), "Material:\"r0g0b255a255\"\r\n");
}

TEST(AscWrite, ReadsBackWithTheSameCountsAndCoordinates) {
  MeshStore s;
  test::fill_store(s, test::cube_vertices(), test::cube_faces());
  for (uint32_t i = 0; i < 8; ++i) s.screenVertices[i] = {i * 37.25f - 100, -0.1f * i, 1e6f + i};
  const Read r = read(text_of(s));
  ASSERT_EQ(r.kept.vertexCount, 8u);
  ASSERT_EQ(r.kept.faceCount, 12u);
  for (uint32_t i = 0; i < 8; ++i) {
    // Six truncated fraction digits, then the float nearest the text.
    EXPECT_NEAR(r.v[i].x, s.screenVertices[i].x, 2e-6 + 1e-7 * std::fabs(s.screenVertices[i].x));
    EXPECT_NEAR(r.v[i].y, s.screenVertices[i].y, 2e-6 + 1e-7 * std::fabs(s.screenVertices[i].y));
    // Near z = 1000007 the relative part allows about 0.1, more than the 0.0625 between
    // neighbouring floats there. For small values such as y = -0.7 the fixed 2e-6 dominates and
    // covers the cut digits.
    EXPECT_NEAR(r.v[i].z, s.screenVertices[i].z, 2e-6 + 1e-7 * std::fabs(s.screenVertices[i].z));
  }
  for (uint32_t j = 0; j < 12; ++j) EXPECT_EQ(r.f[j].c, s.faces[j].c);
}

TEST(AscWrite, ExtremeCoordinatesStayInsideTheBuffer) {
  MeshStore s;
  // All three coordinates lie beyond -4294967295, the last being minus infinity, and come out
  // clamped to that value. The face index has ten digits, as many as a uint32_t can need. Over
  // 3000 lines of each kind, even one byte too few reserved per line would add up to a large
  // overrun.
  std::vector<Vec3> v(3000, Vec3{-5.0e9f, -3.0e38f, -1.0f / 0.0f});
  std::vector<Face> f(3000, Face{4000000000u, 4000000000u, 4000000000u});
  test::fill_store(s, v, f);
  mesh_release(s, ReleaseMode::KeepBase);  // no screenVertices: object-space values are written
  const std::string t = text_of(s);
  EXPECT_NE(t.find("X: -4294967295.0 Y: -4294967295.0 Z: -4294967295.0"), std::string::npos);
}

}  // namespace
}  // namespace tv
