// The frame: buffer clears and backgrounds, culling by the sign bit, every solid draw model on a
// small sphere (coverage and colour ranges), garbage vertices, the drag offset and the bake.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <cstring>
#include <set>

#include "core/parallel.h"
#include "core/worker_pool.h"
#include "render/raster_work.h"
#include "render/raster.h"
#include "render/render_frame.h"
#include "render/transparency.h"
#include "render/transparency_spans.h"
#include "render_scene.h"

namespace tv {
namespace {

using test::Scene;

constexpr int kSolidModels[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 15, 16};

TEST(Frame, BackgroundPerModelAndShadowFloor) {
  const struct {
    int dm;
    bool shadow;
  } cases[] = {{0, false}, {15, false}, {21, false}, {5, true}, {21, true}};
  for (const auto& c : cases) {
    Scene s(520, 8);
    s.set_mesh({}, {});
    s.set_model(c.dm);
    s.program.table[Id::Shadow].current = c.shadow ? 1 : 0;
    render_frame(s.program);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 520; ++x) {
        const uint32_t want = c.shadow ? s.program.images.texture[(y % 512) * 512 + x % 512]
                                       : (c.dm >= 21 ? 0xFFFFFFFFu : 0u);
        ASSERT_EQ(s.pixel(x, y), want) << "dm " << c.dm << " at " << x << "," << y;
      }
  }
}

TEST(Frame, DepthClearFollowsTheModelsFormat) {
  for (int dm : {0, 1, 5, 16, 19}) {
    Scene s(16, 8);
    s.set_model(dm);
    clear_frame_buffers(frame_parts(s.program), resolve_frame_settings(s.program));
    const uint32_t* d = static_cast<const uint32_t*>(s.program.buffers.depth);
    const uint32_t want = draw_model(dm).depth == DepthFormat::Fixed24_8 ? uint32_t(kIntDepthClear) : kFloatDepthClearBits;
    const int entries = dm == 19 ? 4 * 16 * 8 : 16 * 8;
    for (int i = 0; i < entries; ++i) ASSERT_EQ(d[i], want) << "dm " << dm;
  }
}

// The frame's clears, shared between the two geometry threads, reach every entry of the buffers
// the draw model reads, whatever was there before (20 x 12: the second half of the shadow mask
// starts off a 16-byte boundary).
TEST(Frame, ClearsEveryEntryTheModelReads) {
  const struct {
    int dm;
    bool shadow;
  } cases[] = {{2, false}, {13, false}, {15, false}, {15, true}, {16, false}};
  for (const auto& c : cases) {
    Scene s(20, 12);
    const size_t n = 20 * 12;
    FrameBuffers& b = s.program.buffers;
    std::fill_n(b.renderView, n, 0xABABABABu);
    std::fill_n(static_cast<uint32_t*>(b.depth), n, 0xABABABABu);
    std::fill_n(b.nearestDepth, n, -1.0f);
    std::fill_n(b.shadowMask, n, uint8_t(0xAB));
    s.set_mesh({}, {});
    s.set_model(c.dm);
    s.program.table[Id::Shadow].current = c.shadow ? 1 : 0;
    render_frame(s.program);
    const uint32_t* depth = static_cast<const uint32_t*>(b.depth);
    const uint32_t depthClear =
        draw_model(c.dm).depth == DepthFormat::Fixed24_8 ? uint32_t(kIntDepthClear) : kFloatDepthClearBits;
    const bool maskRead = c.shadow || c.dm == 13;
    for (size_t i = 0; i < n; ++i) {
      const uint32_t colour = c.shadow ? s.program.images.texture[(i / 20) * 512 + i % 20] : 0u;
      ASSERT_EQ(b.renderView[i], colour) << "dm " << c.dm << " pixel " << i;
      if (c.dm != 15) {
        ASSERT_EQ(depth[i], depthClear) << "dm " << c.dm << " pixel " << i;
      }
      if (c.dm >= 15) {
        ASSERT_EQ(std::bit_cast<uint32_t>(b.nearestDepth[i]), kFloatDepthClearBits) << "pixel " << i;
      }
      if (maskRead) {
        ASSERT_EQ(b.shadowMask[i], 0) << "dm " << c.dm << " pixel " << i;
      }
    }
  }
}

TEST(BandRasteriser, CullsBySignBitOfTheViewNormal) {
  const struct {
    float nz;
    bool culling;
    bool drawn;
  } cases[] = {{-1.f, true, true},  {-0.0f, true, true},  {0.0f, true, false},
               {1.f, true, false},  {0.0f, false, true},  {1.f, false, true}};
  for (const auto& c : cases) {
    Scene s(32, 16);
    s.set_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    s.set_model(1);
    s.program.table[Id::Culling].current = c.culling ? 0 : 1;  // "on  " is option 0
    clear_frame_buffers(frame_parts(s.program), resolve_frame_settings(s.program));
    MeshStore& m = s.program.mesh;
    m.screenVertices[0] = {2, 2, 1}, m.screenVertices[1] = {20, 3, 1}, m.screenVertices[2] = {5, 14, 1};
    m.viewFaceNormals[0] = {0, 0, c.nz};
    run_band_rasteriser(frame_parts(s.program), resolve_frame_settings(s.program));
    EXPECT_EQ(s.covered(0) > 0, c.drawn) << "nz " << c.nz << " culling " << c.culling;
  }
}

TEST(Frame, SolidModelsCoverTheSphereWithinTheirColourRanges) {
  for (int dm : kSolidModels) {
    Scene s(64, 48);
    s.set_sphere();
    s.set_model(dm);
    render_frame(s.program);
    const float r = s.program.view.zoomScale;
    const int disc = int(3.14159f * r * r);
    const int covered = s.covered(0);
    EXPECT_GT(covered, disc * 8 / 10) << "dm " << dm;
    EXPECT_LT(covered, disc * 11 / 10) << "dm " << dm;
    // Nothing outside the sphere's bounding square.
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x)
        if (std::abs(x + 0.5f - 32) > r + 2 || std::abs(y + 0.5f - 24) > r + 2) {
          ASSERT_EQ(s.pixel(x, y) & 0xFFFFFF, 0u) << "dm " << dm << " at " << x << "," << y;
        }
    int maxc[3];
    s.max_channels(maxc);
    if (dm == 15) {
      for (int k = 0; k < 3; ++k) EXPECT_LE(maxc[k], 127) << "dm 15 channel " << k;
    }
    std::set<uint32_t> colours;
    for (int i = 0; i < 64 * 48; ++i) colours.insert(s.program.buffers.renderView[i] & 0xFFFFFF);
    const size_t minimum = (dm == 1 || dm == 10) ? 4 : 16;  // flat faces vs per-pixel shading
    EXPECT_GE(colours.size(), minimum) << "dm " << dm;
  }
}

TEST(Frame, BothBandsAndAllQuadrantsDrawTheirPart) {
  for (int dm : {2, 15}) {
    Scene s(64, 48);
    s.set_sphere();
    s.set_model(dm);
    render_frame(s.program);
    // The sphere straddles both band borders; each quarter of the view holds part of it.
    for (int q = 0; q < 4; ++q) {
      const Region g = quadrant_region(64, 48, q);
      int n = 0;
      for (int y = g.top; y < g.bottom; ++y)
        for (int x = g.left; x < g.right; ++x) n += (s.pixel(x, y) & 0xFFFFFF) != 0;
      EXPECT_GT(n, 100) << "dm " << dm << " quadrant " << q;
    }
    // No empty row across the middle of the sphere (the band and quadrant seams).
    for (int y = 20; y < 28; ++y) {
      int n = 0;
      for (int x = 0; x < 64; ++x) n += (s.pixel(x, y) & 0xFFFFFF) != 0;
      EXPECT_GT(n, 20) << "dm " << dm << " row " << y;
    }
  }
}

TEST(Frame, EveryModelDrawsTheSameOnAWorkerPool) {
  // The pool runs the same parts as the threads started per call: the pictures, depths and
  // screen positions must be the same to the bit, with and without "Shadow".
  WorkerPool pool(kPoolThreads);
  for (int dm = 0; dm < kDrawModelCount; ++dm) {
    for (bool shadow : {false, true}) {
      Scene a(64, 48), b(64, 48);
      for (Scene* s : {&a, &b}) {
        s->set_sphere();
        s->set_model(dm);
        test::set_on(s->program.table, Id::Shadow, shadow);
      }
      for (int frame = 0; frame < 2; ++frame) {
        for (Scene* s : {&a, &b}) {
          s->program.view.rotationAngles[1] = uint32_t(40 * frame + 7);
          std::optional<UseWorkerPool> use;
          if (s == &b) use.emplace(pool);
          render_frame(s->program);
        }
        const size_t n = size_t(64) * 48;
        EXPECT_EQ(std::memcmp(a.program.buffers.renderView, b.program.buffers.renderView, n * 4), 0)
            << "dm " << dm << " shadow " << shadow << " frame " << frame;
        EXPECT_EQ(std::memcmp(a.program.buffers.nearestDepth, b.program.buffers.nearestDepth, n * 4), 0)
            << "dm " << dm << " shadow " << shadow << " frame " << frame;
        EXPECT_EQ(std::memcmp(a.program.mesh.screenVertices, b.program.mesh.screenVertices,
                              a.program.mesh.vertexCount * sizeof(Vec3)),
                  0)
            << "dm " << dm;
      }
    }
  }
}

// The reference of the quadrant models: each quadrant of the 96 x 64 scene walks every face in
// face order with `span`, nothing skipped, into the buffers as they are.
void walk_every_face_by_quadrant(Scene& s, FloatSpan span) {
  const LightInputs lights = light_inputs_from(s.program.lights);
  const MeshStore& m = s.program.mesh;
  for (int q = 0; q < 4; ++q) {
    const SpanTarget t = make_span_target(frame_parts(s.program), resolve_frame_settings(s.program), quadrant_region(96, 64, q), lights);
    for (uint32_t i = 0; i < m.faceCount; ++i) {
      const uint32_t vi[3] = {m.faces[i].a, m.faces[i].b, m.faces[i].c};
      IntVertex iv[3];
      FloatVertexValues val[3];
      for (int k = 0; k < 3; ++k) {
        const Vec3& p = m.screenVertices[vi[k]];
        iv[k] = {round_saturate16(p.x), round_saturate16(p.y)};
        val[k] = {m.viewVertexNormals[vi[k]], m.texCoords[vi[k]].u, m.texCoords[vi[k]].v, p.z};
      }
      walk_float(iv, val, t, span);
    }
  }
}

// A sphere of rings x segments and a smaller copy partly behind it.
void set_two_spheres(Scene& s, int rings, int segments) {
  s.set_sphere(rings, segments);
  std::vector<Vec3> v(s.program.mesh.vertices, s.program.mesh.vertices + s.program.mesh.vertexCount);
  std::vector<Face> f(s.program.mesh.faces, s.program.mesh.faces + s.program.mesh.faceCount);
  const uint32_t n = uint32_t(v.size()), nf = uint32_t(f.size());
  for (uint32_t i = 0; i < n; ++i) v.push_back({v[i].x * 0.6f + 0.5f, v[i].y * 0.6f + 0.3f, v[i].z * 0.6f + 0.9f});
  for (uint32_t i = 0; i < nf; ++i) f.push_back({f[i].a + n, f[i].b + n, f[i].c + n});
  s.set_mesh(v, f);
}

TEST(QuadrantRasteriser, SkippingHiddenFacesKeepsThePhongImages) {
  // Two spheres, the second partly behind the first: the skipped faces (hidden ones, and those
  // the pre-pass found covering no pixel, most of them on the fine spheres) must change nothing.
  for (const int rings : {10, 48}) {
    Scene s(96, 64);
    set_two_spheres(s, rings, rings * 4 / 3);
    for (int dm : {15, 16}) {
      s.set_model(dm);
      s.program.view.rotationAngles[0] = 20;
      render_frame(s.program);
      const std::vector<uint32_t> fast(s.program.buffers.renderView, s.program.buffers.renderView + 96 * 64);
      // Reference: every face walked with the table span, no skipping, same pre-pass result.
      std::fill_n(s.program.buffers.renderView, 96 * 64, 0u);
      std::fill_n(static_cast<float*>(s.program.buffers.depth), 96 * 64, 60000.1f);
      walk_every_face_by_quadrant(s, quadrant_span_for(draw_model(dm).shading));
      const std::vector<uint32_t> reference(s.program.buffers.renderView, s.program.buffers.renderView + 96 * 64);
      EXPECT_EQ(fast, reference) << "dm " << dm << ", " << rings << " rings";
      EXPECT_GT(s.covered(0), 1000);
    }
  }
}

TEST(QuadrantRasteriser, FurFromThePartsListsDrawsWhatEveryFaceInOrderDraws) {
  // Fur lists its faces part by part and shades each quadrant whole from the lists merged: every
  // pixel, strands included, must end as when each quadrant walks every face in face order with
  // the table span (a face lost or out of order at a part's cut would show, through
  // the strands even where the surface hides it). Two spheres, one partly behind the other.
  Scene s(96, 64);
  if (!s.program.hasSse42) GTEST_SKIP() << "needs SSE4.2";
  set_two_spheres(s, 24, 32);
  s.set_model(21);
  s.program.view.rotationAngles[0] = 20;
  std::memset(s.program.buffers.noiseVolume, 0, kNoiseVolumeBytes);
  for (size_t i = 0; i < 7 * size_t(kImageTexels); ++i) s.program.buffers.noiseVolume[i] = uint8_t((i * 7919) % 5);
  render_frame(s.program);
  const std::vector<uint32_t> parts(s.program.buffers.renderView, s.program.buffers.renderView + 96 * 64);
  std::fill_n(s.program.buffers.renderView, 96 * 64, 0xFFFFFFFFu);
  std::fill_n(static_cast<float*>(s.program.buffers.depth), 96 * 64, 60000.1f);
  walk_every_face_by_quadrant(s, fur_span);
  const std::vector<uint32_t> reference(s.program.buffers.renderView, s.program.buffers.renderView + 96 * 64);
  EXPECT_EQ(parts, reference);
  int strands = 0;
  for (const uint32_t pixel : parts) strands += pixel != 0 && pixel <= 4 * 32 && pixel % 32 == 0;
  EXPECT_GT(strands, 50);
}

TEST(QuadrantRasteriser, PartsDrawWhatWholeQuadrantsDraw) {
  // The threads draw bands of rows cut by the estimated work; every pixel must end as when each
  // quadrant is drawn whole, faces in face order (a face lost or drawn twice at a cut, or tiles
  // of the hidden-face skipping misplaced in a part, would show).
  for (int dm = 15; dm <= 20; ++dm) {
    Scene s(96, 64);
    if (dm >= 19 && !s.program.hasSse42) continue;
    s.set_sphere(16, 20);
    s.set_model(dm);
    s.program.view.rotationAngles[0] = 37;
    render_frame(s.program);
    const std::vector<uint32_t> parts(s.program.buffers.renderView, s.program.buffers.renderView + 96 * 64);

    Program& p = s.program;
    const FrameSettings settings = resolve_frame_settings(p);
    clear_frame_buffers(frame_parts(p), settings);
    RasterWork work;
    size_raster_work(frame_parts(p), settings, work);
    if (dm == 20) {
      run_transparency_prepass(frame_parts(p), settings, work);
    } else {
      share_raster_work(frame_parts(p), work);
    }
    EXPECT_GT(work.parts.count, 8u) << "dm " << dm << ": the frame is cut finer than its quadrants";
    // The reference visits every face of a quadrant, whatever rows it was found to span.
    std::fill(p.raster.faceRows.begin(), p.raster.faceRows.end(), 0x7FFF8000u);
    const LightInputs lights = light_inputs_from(p.lights);
    for (int q = 0; q < 4; ++q) rasterise_quadrant(frame_parts(p), settings, {q, quadrant_region(96, 64, q), 0}, lights);
    finish_transparency(frame_parts(p));
    const std::vector<uint32_t> whole(p.buffers.renderView, p.buffers.renderView + 96 * 64);
    EXPECT_EQ(parts, whole) << "dm " << dm;
    EXPECT_GT(s.covered(0), 1000) << "dm " << dm;
  }
}

TEST(BandRasteriser, PartsDrawWhatTheTwoBandsDraw) {
  // The band threads draw rows cut by the estimated work; every pixel must end as when band 0
  // and band 1 are each drawn whole with every face the culling keeps (also with culling off,
  // when back faces are in the work).
  const struct {
    int dm;
    bool culling;
  } cases[] = {{0, true}, {1, true}, {2, true}, {3, true}, {4, true}, {5, true},
               {6, true}, {7, true}, {8, true}, {10, true}, {6, false}};
  for (const auto& c : cases) {
    Scene s(96, 64);
    s.set_sphere(16, 20);
    s.set_model(c.dm);
    Program& p = s.program;
    while (p.table.is(Id::Culling, "on  ") != c.culling) advance_option(p.table[Id::Culling]);
    p.view.rotationAngles[0] = 37;
    render_frame(p);
    const std::vector<uint32_t> parts(p.buffers.renderView, p.buffers.renderView + 96 * 64);

    const FrameSettings settings = resolve_frame_settings(p);
    clear_frame_buffers(frame_parts(p), settings);
    RasterWork work;
    size_band_work(frame_parts(p), settings, work);
    share_raster_work(frame_parts(p), work);
    EXPECT_GT(work.parts.count, 4u) << "dm " << c.dm << ": the frame is cut finer than its bands";
    // The reference visits every face the culling keeps, whatever rows it was found to span.
    for (uint32_t f = 0; f < p.mesh.faceCount; ++f)
      if (p.raster.faceRows[f] != 0x80008000u) p.raster.faceRows[f] = 0x7FFF8000u;
    const LightInputs lights = light_inputs_from(p.lights);
    for (int band = 0; band < 2; ++band) rasterise_band(frame_parts(p), settings, {-1, band_region(96, 64, band), 0}, lights);
    const std::vector<uint32_t> whole(p.buffers.renderView, p.buffers.renderView + 96 * 64);
    EXPECT_EQ(parts, whole) << "dm " << c.dm << " culling " << c.culling;
    EXPECT_GT(s.covered(0), 1000) << "dm " << c.dm;
  }
}

TEST(SpanTargetSetUp, BumpPerturbationOnlyWithSse42) {
  const struct {
    bool sse42;
    uint8_t bumps;
    float scale;
  } cases[] = {{true, 0, 0.f}, {true, 1, 0.0043f * 3}, {true, 3, 0.0043f * 9}, {false, 2, 0.f}};
  for (const auto& c : cases) {
    Scene s(16, 8);
    s.program.hasSse42 = c.sse42;
    s.program.table[Id::RPhBumps].current = c.bumps;
    const LightInputs lights = light_inputs_from(s.program.lights);
    const SpanTarget t = make_span_target(frame_parts(s.program), resolve_frame_settings(s.program), quadrant_region(16, 8, 0), lights);
    EXPECT_FLOAT_EQ(t.bumpScale, c.scale) << "sse42 " << c.sse42 << " option " << int(c.bumps);
    EXPECT_EQ(t.sse41, c.sse42);
  }
}

TEST(Frame, GarbageVerticesNeverWriteOutsideTheBuffers) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  for (int dm : kSolidModels) {
    Scene s(32, 16);
    s.set_mesh({{nan, 0, 0}, {1e30f, -1e30f, 0}, {0, inf, nan}, {-200, 300, 0.1f}, {0.1f, 0.2f, -inf}},
               {{0, 1, 2}, {1, 3, 4}, {2, 3, 4}, {0, 3, 4}, {0, 4, 0x7FFFFFFF}});
    MeshStore& m = s.program.mesh;
    m.vertexNormals[1] = {nan, nan, nan};
    m.vertexNormals[3] = {1e30f, -1e30f, 1e30f};
    m.texCoords[4] = {nan, -1e30f};
    s.program.table[Id::Culling].current = 1;
    s.set_model(dm);
    render_frame(s.program);  // garbage on screen at worst; the sanitizer build checks the writes
    SUCCEED();
  }
}

TEST(Frame, DragOffsetMovesTheEditedVertexAndBakeKeepsTheObject) {
  Scene s(64, 48);
  s.set_sphere(4, 6);
  s.set_model(2);
  render_frame(s.program);
  const Vec3 before = s.program.mesh.screenVertices[7];
  s.program.table[Id::EditMesh].current = 1;  // "vert"
  s.program.pointer.editedElementIndex = 8;    // vertex 7, stored plus one
  s.program.pointer.editDragStart = {10, 10};
  s.program.pointer.editDragPoint = {15, 7};
  render_frame(s.program);
  const Vec3 after = s.program.mesh.screenVertices[7];
  EXPECT_FLOAT_EQ(after.x, before.x + 5);
  EXPECT_FLOAT_EQ(after.y, before.y - 3);

  // Submitting with no drag leaves the object as it was, up to rounding.
  s.program.pointer.editedElementIndex = -1;
  std::vector<Vec3> original(s.program.mesh.vertices, s.program.mesh.vertices + s.program.mesh.vertexCount);
  s.program.view.rotationAngles[0] = 37;
  s.program.table[Id::SubmitObj].current = 1;
  render_frame(s.program);
  EXPECT_EQ(s.program.table.option(Id::SubmitObj), 0);
  for (size_t i = 0; i < original.size(); ++i) {
    EXPECT_NEAR(s.program.mesh.vertices[i].x, original[i].x, 1e-4f);
    EXPECT_NEAR(s.program.mesh.vertices[i].y, original[i].y, 1e-4f);
    EXPECT_NEAR(s.program.mesh.vertices[i].z, original[i].z, 1e-4f);
  }
  Vec3 back[1];
  unproject_vertex(s.program.layout, s.program.view, 0, s.program.mesh.screenVertices, back);
  EXPECT_NEAR(back[0].y, original[0].y, 1e-4f);
}

}  // namespace
}  // namespace tv
