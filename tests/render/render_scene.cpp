// Builders of the renderer test scenes.
#include "render_scene.h"
#include "support/headless_program.h"

#include <cmath>
#include <cstring>

namespace tv::test {

namespace {

void fill_images(Images& im) {
  for (uint32_t i = 0; i < kImageTexels; ++i) {
    // Rows are 512 texels long: index 1029 gives r = 2, c = 5.
    const uint32_t r = i >> 9, c = i & 511;
    // The XOR pattern reaches only the lowest byte; the OR keeps each of the three colour bytes at
    // 0x40 or more, so no texel is black.
    im.texture[i] = ((r ^ c) & 0xFF) | 0x404040u;
    im.environment[i] = 0xFF000000u | ((r / 2) << 16) | ((c / 2) << 8) | 0x40;
    im.spot[i] = 0xFF000000u | ((c / 2) << 16) | ((r / 2) << 8) | 0x80;
    im.bump[i] = uint8_t((r * 7 + c * 13) & 0xFF);
  }
}

void normalise_lights(Lights& l) {
  for (TableLight& t : l.table) {
    Vec3 d{t.direction[0], t.direction[1], t.direction[2]};
    // Needs a non-zero direction, since a zero one would divide by zero.
    const float s = 1.0f / std::sqrt(vec3_dot(d, d));
    t.direction[0] = d.x * s, t.direction[1] = d.y * s, t.direction[2] = d.z * s;
  }
}

}  // namespace

Scene::Scene(int w, int h) : width(w), height(h) {
  support::set_up_view(program, w, h);
  program.view.zoomScale = float(h) * 0.4f;
  fill_images(program.images);
  normalise_lights(program.lights);
}

void Scene::set_mesh(const std::vector<Vec3>& v, const std::vector<Face>& f) {
  MeshStore& m = program.mesh;
  mesh_release(m, ReleaseMode::All);
  // Both counts must be set before the allocation, which gets its sizes from the store alone.
  m.vertexCount = uint32_t(v.size());
  m.faceCount = uint32_t(f.size());
  mesh_allocation(m, AllocMode::All);
  for (size_t i = 0; i < v.size(); ++i) {
    m.vertices[i] = v[i];
    Vec3 n = v[i];
    const float len = std::sqrt(vec3_dot(n, n));
    // A vertex at the origin has no direction and keeps a zero normal.
    if (len > 0) n = {n.x / len, n.y / len, n.z / len};
    m.vertexNormals[i] = n;
    // Maps -1..1 to 0..510; x = 0.5 gives 382.5 here and 383 in the rounded texel coordinates.
    m.texCoords[i] = {v[i].x * 255.f + 255.f, v[i].y * 255.f + 255.f};
    m.texelCoords[i] = {int16_t(std::lround(v[i].x * 255.f + 255.f)), int16_t(std::lround(v[i].y * 255.f + 255.f))};
  }
  for (size_t i = 0; i < f.size(); ++i) {
    m.faces[i] = f[i];
    // The face is stored unchanged, but its indices must not reach v below, so it gets a fixed
    // normal.
    if (f[i].a >= v.size() || f[i].b >= v.size() || f[i].c >= v.size()) {  // a damaged face on purpose
      m.faceNormals[i] = {0, 0, -1};
      continue;
    }
    const Vec3 c = {(v[f[i].a].x + v[f[i].b].x + v[f[i].c].x) / 3, (v[f[i].a].y + v[f[i].b].y + v[f[i].c].y) / 3,
                    (v[f[i].a].z + v[f[i].b].z + v[f[i].c].z) / 3};
    const float len = std::sqrt(vec3_dot(c, c));
    // The direction from the origin to the centroid stands in for the normal, so the winding of a
    // face has no effect on it.
    m.faceNormals[i] = len > 0 ? Vec3{c.x / len, c.y / len, c.z / len} : Vec3{0, 0, -1};
  }
}

void Scene::set_sphere(int rings, int segments) {
  std::vector<Vec3> v;
  std::vector<Face> f;
  const float pi = 3.14159265f;
  // Both poles are full rows of coincident vertices: 12 rings of 16 segments give 13 * 16 = 208
  // vertices and 384 faces.
  for (int r = 0; r <= rings; ++r) {
    const float th = pi * float(r) / float(rings);
    for (int s = 0; s < segments; ++s) {
      const float ph = 2 * pi * float(s) / float(segments);
      v.push_back({std::sin(th) * std::cos(ph), std::cos(th), std::sin(th) * std::sin(ph)});
    }
  }
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      // The modulo closes the seam: with 16 segments, s = 15 in row 0 gives a = 15, b = 0, c = 31,
      // d = 16.
      const uint32_t a = uint32_t(r * segments + s), b = uint32_t(r * segments + (s + 1) % segments);
      const uint32_t c = a + uint32_t(segments), d = b + uint32_t(segments);
      // At the first pole a and b coincide, so this triangle has no area; at the last pole the
      // other one collapses.
      f.push_back({a, b, d});
      f.push_back({a, d, c});
    }
  set_mesh(v, f);
}

int Scene::covered(uint32_t background) const {
  int n = 0;
  // The top byte is masked off on both sides, so a difference there alone does not count.
  for (int i = 0; i < width * height; ++i) n += (program.buffers.renderView[i] & 0xFFFFFF) != (background & 0xFFFFFF);
  return n;
}

void Scene::max_channels(int out[3]) const {
  out[0] = out[1] = out[2] = 0;
  for (int i = 0; i < width * height; ++i)
    for (int k = 0; k < 3; ++k) {
      const int c = int((program.buffers.renderView[i] >> (8 * k)) & 0xFF);
      if (c > out[k]) out[k] = c;
    }
}

Canvas::Canvas(int w, int h, bool intDepth)
    : width(w), height(h), view(size_t(w) * h, 0), depth(size_t(w) * h * 4), nearest(size_t(w) * h, 60000.1f) {
  if (intDepth) {
    for (float& d : depth) {
      // The integer's bits are copied, as a conversion to float would store a different pattern.
      const int32_t v = kIntDepthClear;
      std::memcpy(&d, &v, 4);
    }
  } else {
    std::fill(depth.begin(), depth.end(), 60000.1f);
  }
  fill_images(images);
  Lights l;
  normalise_lights(l);
  lights = light_inputs_from(l);
  target.region = {0, h, 0, w};
  target.stride = w;
  // The target points into this object's own vectors and members, so resizing a vector would leave
  // it dangling.
  target.view = view.data();
  target.depth = depth.data();
  target.nearest = nearest.data();
  target.images = &images;
  target.lights = &lights;
}

}  // namespace tv::test
