// Line walker, run plotters, the wireframe draw models, points and the normals display.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "core/memory.h"
#include "render/lines.h"
#include "render/lines.h"

namespace tv {
namespace {

constexpr int W = 40, H = 30;
constexpr float kFar = 60000.1f;

struct Canvas {
  std::vector<uint32_t> view = std::vector<uint32_t>(W * H, 0);
  std::vector<float> depth = std::vector<float>(W * H, kFar);
  std::vector<uint32_t> image = std::vector<uint32_t>(512 * 512, 0);
  RunTarget target(uint32_t colour = 0x123456) {
    RunTarget t;
    t.view = view.data();
    t.depth = depth.data();
    t.width = W;
    t.height = H;
    t.image = image.data();
    t.colour = colour;
    return t;
  }
  std::set<std::pair<int, int>> drawn() const {
    std::set<std::pair<int, int>> s;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if (view[y * W + x]) s.insert({x, y});
    return s;
  }
};

LineEnd end(int x, int y, float z = 0.f, float v0 = 0.f, float v1 = 0.f, float v2 = 0.f) {
  LineEnd e;
  e.x = x;
  e.y = y;
  e.z = z;
  e.value[0] = v0;
  e.value[1] = v1;
  e.value[2] = v2;
  return e;
}

std::set<std::pair<int, int>> run_cells(int y, int x0, int x1) {
  std::set<std::pair<int, int>> s;
  for (int x = x0; x < x1; ++x) s.insert({x, y});
  return s;
}

TEST(LineWalker, PixelSetsOfSimpleLines) {
  struct Case {
    const char* name;
    LineEnd a, b;
    std::set<std::pair<int, int>> expected;
  };
  std::set<std::pair<int, int>> vertical, diagonal;
  for (int y = 5; y <= 12; ++y) vertical.insert({7, y});
  // Each row k gets the run [x_k, x_k+1): one pixel per row on a 45-degree line.
  for (int y = 3; y <= 9; ++y) diagonal.insert({3 + (y - 3) * 7 / 7, y});
  std::vector<Case> cases = {
      {"horizontal covers [min, max)", end(20, 4), end(5, 4), run_cells(4, 5, 20)},
      {"horizontal drawn the other way", end(5, 4), end(20, 4), run_cells(4, 5, 20)},
      {"vertical one pixel per row, both ends", end(7, 12), end(7, 5), vertical},
      {"single point", end(9, 9), end(9, 9), {{9, 9}}},
  };
  for (const Case& c : cases) {
    Canvas cv;
    draw_line(c.a, c.b, RunKind::Constant, cv.target());
    EXPECT_EQ(cv.drawn(), c.expected) << c.name;
  }
}

TEST(LineWalker, ShallowLineRowsAreContiguousRuns) {
  Canvas cv;
  // 3 rows, 30 columns: slope = 30*65536/3, runs [2,12), [12,22), [22,32).
  draw_line(end(2, 10), end(32, 12), RunKind::Constant, cv.target());
  std::set<std::pair<int, int>> expected = run_cells(10, 2, 12);
  for (auto c : run_cells(11, 12, 22)) expected.insert(c);
  for (auto c : run_cells(12, 22, 32)) expected.insert(c);
  EXPECT_EQ(cv.drawn(), expected);
}

TEST(LineWalker, RunsNearTheBorderAreDroppedNotClipped) {
  struct Case {
    const char* name;
    LineEnd a, b;
    std::set<std::pair<int, int>> expected;
  };
  std::set<std::pair<int, int>> steep;
  // x from 0 to 3 over rows 4..7: x_k = 0, 0.75, 1.5, 2.25, 3; rows 4 and 5 start at column 0.
  steep = {{1, 6}, {2, 7}};
  std::vector<Case> cases = {
      {"run touching column 0 is dropped whole", end(0, 4), end(20, 4), {}},
      {"run ending at the last column is dropped", end(10, 4), end(W, 4), {}},
      {"run ending at width-1 is kept", end(10, 4), end(W - 1, 4), run_cells(4, 10, W - 1)},
      {"row 0 is dropped", end(3, 0), end(8, 0), {}},
      {"last row is dropped", end(3, H), end(8, H), {}},
      {"row height-1 is kept", end(3, H - 1), end(8, H - 1), run_cells(H - 1, 3, 8)},
      {"rows off the left lose only their runs", end(0, 4), end(3, 7), steep},
  };
  for (const Case& c : cases) {
    Canvas cv;
    draw_line(c.a, c.b, RunKind::Constant, cv.target());
    EXPECT_EQ(cv.drawn(), c.expected) << c.name;
  }
}

TEST(LineWalker, HugeAndNonNumberEndsNeverWriteOutside) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<std::pair<float, float>> coords = {{nan, 5.f}, {5.f, nan}, {1e30f, -1e30f}, {-inf, inf},
                                                 {70000.f, 3.f}, {-70000.f, 20.f}};
  for (auto [x, y] : coords) {
    for (RunKind kind : {RunKind::Gouraud, RunKind::Textured, RunKind::Constant}) {
      // Guard rows around the view catch any write outside it.
      std::vector<uint32_t> view(W * (H + 4), 0);
      std::vector<float> depth(W * (H + 4), kFar);
      std::vector<uint32_t> image(512 * 512, 0xAB);
      RunTarget t;
      t.view = view.data() + 2 * W;
      t.depth = depth.data() + 2 * W;
      t.width = W;
      t.height = H;
      t.image = image.data();
      t.colour = 0xFF;
      LineEnd a = end(line_coordinate(x), line_coordinate(y), nan, nan, 1e30f, -inf);
      draw_line(a, end(20, 15, 1.f), kind, t);
      draw_line(end(20, 15), a, kind, t);
      for (int i = 0; i < 2 * W; ++i) {
        ASSERT_EQ(view[i], 0u);
        ASSERT_EQ(view[view.size() - 1 - i], 0u);
      }
    }
  }
}

TEST(LineWalker, GouraudRunInterpolatesAlongTheLineAndRespectsDepth) {
  // Both orders of the same horizontal line: blue grows towards the end that holds 200, one
  // step of 20 per pixel (within the estimate's error); a nearer depth hides pixel 15.
  for (bool reversed : {false, true}) {
    Canvas cv;
    cv.depth[4 * W + 15] = 0.5f;
    LineEnd a = end(10, 4, 1.f, 0.f, 100.f, 300.f), b = end(20, 4, 1.f, 200.f, 100.f, 300.f);
    if (reversed) std::swap(a, b);
    draw_line(a, b, RunKind::Gouraud, cv.target());
    EXPECT_EQ(cv.view[4 * W + 15], 0u);
    int previous = -1;
    for (int x = 10; x < 20; ++x) {
      if (x == 15) continue;
      uint32_t p = cv.view[4 * W + x];
      int blue = int(p & 0xFF);
      if (previous >= 0) {
        EXPECT_NEAR(blue - previous, x == 16 ? 40 : 20, 1) << x;
      }
      previous = blue;
      EXPECT_EQ((p >> 8) & 0xFF, 100u);
      EXPECT_EQ((p >> 16) & 0xFF, 255u);  // 300 saturates
    }
    EXPECT_LE(int(cv.view[4 * W + 10] & 0xFF), 20);
    EXPECT_GE(int(cv.view[4 * W + 19] & 0xFF), 179);
    for (float d : cv.depth) EXPECT_TRUE(d == kFar || d == 0.5f) << "Gouraud runs never write depth";
  }
}

TEST(LineWalker, TexturedRunReadsRowFromValue0AndWritesDepth) {
  Canvas cv;
  for (int i = 0; i < 512 * 512; ++i) cv.image[i] = uint32_t(i) | 0x01000000;
  // A steep line: one pixel per row, depth and column run from the start's to the end's.
  draw_line(end(5, 2, 10.f, 7.f, 3.f), end(5, 22, 30.f, 7.f, 23.f), RunKind::Textured, cv.target());
  for (int y = 2; y <= 22; ++y) {
    uint32_t p = cv.view[y * W + 5];
    EXPECT_EQ(p >> 9 & 0x1FF, 7u) << "row";
    EXPECT_NEAR(int(p & 0x1FF), 3 + (y - 2), 1) << "column";
    EXPECT_NEAR(cv.depth[y * W + 5], 10.f + (y - 2), 0.02f);
  }
  // A texel row beyond the image wraps to its start.
  Canvas w;
  for (int i = 0; i < 512 * 512; ++i) w.image[i] = uint32_t(i) | 0x01000000;
  draw_line(end(5, 6, 0.f, 513.f, 2.f), end(6, 6, 0.f, 513.f, 2.f), RunKind::Textured, w.target());
  EXPECT_EQ(w.view[6 * W + 5], uint32_t(512 + 2) | 0x01000000);
  // A farther fragment neither draws nor stores its depth.
  Canvas d;
  d.depth[6 * W + 5] = -1.f;
  draw_line(end(5, 6, 0.f), end(6, 6, 0.f), RunKind::Textured, d.target());
  EXPECT_EQ(d.view[6 * W + 5], 0u);
  EXPECT_EQ(d.depth[6 * W + 5], -1.f);
}

// A three-vertex mesh with edges (0,1), (1,2), (0,2) in screen space.
struct TinyMesh {
  MeshStore mesh;
  TinyMesh() {
    mesh.vertexCount = 3;
    mesh.faceCount = 1;
    EXPECT_TRUE(mesh_allocation(mesh, AllocMode::All));
    mesh.faces[0] = {0, 1, 2};
    mesh.screenVertices[0] = {5.f, 5.f, 1.f};
    mesh.screenVertices[1] = {30.f, 5.f, 1.f};
    mesh.screenVertices[2] = {5.f, 25.f, 1.f};
    for (int i = 0; i < 3; ++i) mesh.viewVertexNormals[i] = {0.f, 0.f, -1.f};
    mesh.viewFaceNormals[0] = {0.f, 0.f, -1.f};
    EXPECT_GE(mesh.edgeCapacity, 3u);
    mesh.edges[0] = {0, 1};
    mesh.edges[1] = {1, 2};
    mesh.edges[2] = {0, 2};
    mesh.edgeCount = 3;
  }
};

TEST(EdgeLines, CullingTestsOnlyTheFirstVertex) {
  TinyMesh m;
  Images images;
  m.mesh.viewVertexNormals[0].z = 1.f;   // faces away: edges (0,1) and (0,2) go
  m.mesh.viewVertexNormals[1].z = -0.f;  // sign bit set: edge (1,2) stays
  Canvas cv;
  draw_edge_lines(m.mesh, images, Shading::PlainLine, true, cv.target());
  auto drawn = cv.drawn();
  EXPECT_FALSE(drawn.count({10, 5})) << "edge (0,1)";
  EXPECT_FALSE(drawn.count({5, 10})) << "edge (0,2)";
  EXPECT_TRUE(drawn.count({18, 15}) || drawn.count({17, 15})) << "edge (1,2)";
  Canvas all;
  draw_edge_lines(m.mesh, images, Shading::PlainLine, false, all.target());
  EXPECT_TRUE(all.drawn().count({10, 5}) && all.drawn().count({5, 10}));
}

TEST(EdgeLines, ModelsPickTheirSources) {
  TinyMesh m;
  Images images;
  std::fill(images.environment.begin(), images.environment.end(), 0x00102030u);
  std::fill(images.spot.begin(), images.spot.end(), 0x00405060u);
  std::fill(images.texture.begin(), images.texture.end(), 0x00708090u);
  struct Case {
    int model;
    uint32_t colour;
  };
  for (Case c : {Case{9, 0x00102030}, Case{11, 0x00405060}, Case{12, 0x00708090}, Case{13, 0x0000FF00},
                 Case{14, 0}, Case{5, 0}}) {
    Canvas cv;
    draw_edge_lines(m.mesh, images, draw_model(c.model).shading, false, cv.target());
    EXPECT_EQ(cv.view[5 * W + 12], c.colour) << c.model;
  }
}

TEST(EdgeLines, NormalLookupsOfTheShadedAndEnvironmentLines) {
  TinyMesh m;
  for (int i = 0; i < 3; ++i) m.mesh.viewVertexNormals[i] = {0.2f, -0.4f, -1.f};
  Images images;
  for (uint32_t i = 0; i < kImageTexels; ++i) images.environment[i] = images.spot[i] = i | 0x01000000;
  // Row from the normal's x, column from its y: round(0.2 * 255 + 255) = 306, round(-0.4 * 255 + 255) = 153.
  const uint32_t texel = 306 * 512 + 153;
  Canvas shaded;
  draw_edge_lines(m.mesh, images, Shading::GouraudLine, false, shaded.target());
  EXPECT_EQ(shaded.view[5 * W + 12], texel | 0x01000000);
  // Model 11 then reads the spot map again at row = the texel's blue, column = its green.
  Canvas env;
  draw_edge_lines(m.mesh, images, Shading::EnvironmentLine, false, env.target());
  EXPECT_EQ(env.view[5 * W + 12], ((texel & 0xFF) * 512 + ((texel >> 8) & 0xFF)) | 0x01000000);
}

TEST(Points, OnePixelPerVertexInsideTheView) {
  TinyMesh m;
  m.mesh.screenVertices[1] = {-0.4f, 29.4f, 0.f};  // rounds to (0, 29): inside
  m.mesh.screenVertices[2] = {std::numeric_limits<float>::quiet_NaN(), 3.f, 0.f};
  Canvas cv;
  draw_points(m.mesh, cv.view.data(), W, H);
  EXPECT_EQ(cv.drawn(), (std::set<std::pair<int, int>>{{5, 5}, {0, 29}}));
  EXPECT_EQ(cv.view[5 * W + 5], 0xFFFFFFFFu);
  m.mesh.screenVertices[1] = {39.5f, 10.f, 0.f};  // rounds to 40 (ties to even): outside
  Canvas out;
  draw_points(m.mesh, out.view.data(), W, H);
  EXPECT_EQ(out.drawn(), (std::set<std::pair<int, int>>{{5, 5}}));
}

TEST(NormalsDisplay, ThirtyPixelBlueLines) {
  TinyMesh m;
  m.mesh.screenVertices[0] = {2.f, 2.f, 0.f};
  m.mesh.screenVertices[1] = {5.f, 2.f, 0.f};
  m.mesh.screenVertices[2] = {2.f, 5.f, 0.f};
  for (int i = 0; i < 3; ++i) m.mesh.viewVertexNormals[i] = {0.f, 1.f, 0.f};
  m.mesh.viewFaceNormals[0] = {1.f, 0.f, 0.f};
  {
    // Vertex normals pointing down: three vertical lines of 31 rows, cut by the view's last rows.
    std::vector<uint32_t> view(W * 40, 0);
    draw_normals(m.mesh, NormalsMode::Vertices, view.data(), W, 40);
    // Column 5 holds the line from (5, 2): rows 2 to 32, one pixel per row.
    for (int y = 0; y < 40; ++y) EXPECT_EQ(view[y * W + 5], y >= 2 && y <= 32 ? 0xFFu : 0u) << y;
  }
  {
    // The face normal points right from the centroid (3, 3): one run [3, 33) on row 3.
    Canvas cv;
    draw_normals(m.mesh, NormalsMode::Faces, cv.view.data(), W, H);
    EXPECT_EQ(cv.drawn(), run_cells(3, 3, 33));
  }
  Canvas off;
  draw_normals(m.mesh, NormalsMode::Off, off.view.data(), W, H);
  EXPECT_TRUE(off.drawn().empty());
}

}  // namespace
}  // namespace tv
