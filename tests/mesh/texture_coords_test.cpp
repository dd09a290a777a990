// Texture coordinates for the four mappings, their rounding, the scale, and the
// "tex. mapp." option and scale the commands hand over.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mesh/texture_coords.h"

namespace tv {
namespace {

struct Store {
  MeshStore s;
  explicit Store(std::initializer_list<Vec3> points) {
    s.vertexCount = uint32_t(points.size());
    s.faceCount = 0;
    EXPECT_TRUE(mesh_allocation(s, AllocMode::All));
    uint32_t i = 0;
    for (const Vec3& p : points) s.vertices[i++] = p;
  }
};

TEST(TextureCoords, FourMappings) {
  struct Case {
    uint8_t kind;
    float scale;
    Vec3 p;
    float u, v;
    int16_t tu, tv;
  };
  const float q = 0.25f * 0.5f * 255.0f;  // 31.875
  const Case cases[] = {
      {0, 255, {1, -1, 0}, 383.5f, 128.5f, 384, 128},  // ties round to even
      {0, 100, {0.5f, 0.25f, 9}, 281.0f, 268.5f, 281, 268},
      {1, 255, {9, 0.25f, -0.5f}, 256 + q, 256 - 2 * q, 288, 192},
      {2, 255, {9, 0.25f, -0.5f}, 256 - 2 * q, 256 + q, 192, 288},
      {3, 255, {0, 0, 1}, 256, 256, 256, 256},
      {3, 1, {1, 0, 0}, 320, 256, 320, 256},  // the spherical mapping ignores the scale
      {3, 255, {0, 0, -1}, 384, 256, 384, 256},
      {3, 255, {0, 2, 0}, 256, 320, 256, 320},
      {3, 255, {0, -1, 0}, 256, 192, 256, 192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " (" << c.p.x << "," << c.p.y << "," << c.p.z << ")");
    Store st{c.p};
    compute_texture_coordinates(st.s, {c.kind, c.scale});
    EXPECT_NEAR(st.s.texCoords[0].u, c.u, 1e-3);
    EXPECT_NEAR(st.s.texCoords[0].v, c.v, 1e-3);
    EXPECT_EQ(st.s.texelCoords[0].u, c.tu);
    EXPECT_EQ(st.s.texelCoords[0].v, c.tv);
  }
}

TEST(TextureCoords, EveryVertexAndOutOfRangeValues) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Store st{{1, 1, 1}, {-1, -1, -1}, {nan, 0, 0}, {1e6f, -1e6f, 0}};
  compute_texture_coordinates(st.s, {0, 255});
  EXPECT_EQ(st.s.texelCoords[0].u, 384);  // 383.5 rounds to even
  EXPECT_EQ(st.s.texelCoords[1].u, 128);  // 128.5 rounds to even
  EXPECT_EQ(st.s.texelCoords[2].u, 0);    // a non-number gives 0
  EXPECT_EQ(st.s.texelCoords[2].v, 256);
  EXPECT_EQ(st.s.texelCoords[3].u, 32767);  // far values saturate
  EXPECT_EQ(st.s.texelCoords[3].v, -32768);
  EXPECT_EQ(validate(st.s), std::string());
}

}  // namespace
}  // namespace tv
