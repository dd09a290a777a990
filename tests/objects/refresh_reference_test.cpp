// The refresh sequences and chunk optimisation on the real meshes (the heart as built, with
// its unused ring of vertices, and the bundled knot) against their reference versions.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "files/three_ds.h"
#include "mesh/chunk_order.h"
#include "mesh/reference_meshes.h"
#include "mesh/reference_ops.h"
#include "objects/heart.h"
#include "objects/object_rig.h"

namespace tv {
namespace {

test::MeshLists built_heart() {
  test::ObjectRig p;
  EXPECT_TRUE(build_heart(object_parts(p)));
  return {{p.mesh.vertices, p.mesh.vertices + p.mesh.vertexCount}, {p.mesh.faces, p.mesh.faces + p.mesh.faceCount}};
}

test::MeshLists bundled_knot() {
  std::string bytes;
  if (std::FILE* f = std::fopen(TV_SAMPLES "/knot.3ds", "rb")) {
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    std::fclose(f);
  }
  const auto* image = reinterpret_cast<const uint8_t*>(bytes.data());
  const ObjectCounts counts = count_3ds(image, bytes.size());
  test::MeshLists m;
  m.v.resize(counts.vertexCount + 1);
  m.f.resize(counts.faceCount + 1);
  const ObjectCounts got = load_3ds(image, bytes.size(), m.v.data(), m.f.data());
  m.v.resize(got.vertexCount);
  m.f.resize(got.faceCount);
  return m;
}

TEST(RealMeshesAgainstReference, PrepareRefreshAndOptimise) {
  for (const auto& [name, m] : {std::pair{"heart", built_heart()}, std::pair{"knot", bundled_knot()}}) {
    SCOPED_TRACE(name);
    ASSERT_GT(m.f.size(), 10000u);
    MeshStore got, want;
    test::fill_store(got, m);
    test::fill_store(want, m);
    // As the builder and the loader leave it: Prepare, then the refresh after a command.
    prepare(got, {}, PrepareForm::WithEdges);
    reference::prepare(want, {}, 0);
    test::expect_same_store(got, want);
    full_refresh(got, {3, 255.0f});
    reference::full_refresh(want, {3, 255.0f});
    test::expect_same_store(got, want);
    EXPECT_EQ(optimize_chunks(got), reference::optimize_chunks(want));
    test::expect_same_store(got, want);
  }
}

}  // namespace
}  // namespace tv
