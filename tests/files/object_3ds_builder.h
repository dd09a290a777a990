// Test helper: writes 3DS chunk images by hand, with exact or deliberately wrong lengths.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/types.h"

namespace tv::test {

class ChunkImage {
 public:
  std::vector<uint8_t> bytes;

  // Opens a chunk; close() fills in its length (or `forced` when given, e.g. 0).
  void open(uint16_t id) {
    u16(id);
    open_.push_back(bytes.size());
    u32(0);
  }
  void close(long forced = -1) {
    const size_t at = open_.back();
    open_.pop_back();
    const uint32_t len = forced >= 0 ? uint32_t(forced) : uint32_t(bytes.size() - at + 2);
    std::memcpy(&bytes[at], &len, 4);
  }
  void u16(uint32_t v) {
    bytes.push_back(uint8_t(v));
    bytes.push_back(uint8_t(v >> 8));
  }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
  }
  void f32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    u32(v);
  }
  void name(const char* s) { bytes.insert(bytes.end(), s, s + std::strlen(s) + 1); }

  void vertex_list(const std::vector<Vec3>& v, long forced = -1) {
    open(0x4110);
    u16(uint32_t(v.size()));
    for (const Vec3& p : v) {
      f32(p.x);
      f32(p.y);
      f32(p.z);
    }
    close(forced);
  }
  void face_list(const std::vector<Face>& f, uint16_t flags = 0, long forced = -1) {
    open(0x4120);
    u16(uint32_t(f.size()));
    for (const Face& x : f) {
      u16(x.a);
      u16(x.b);
      u16(x.c);
      u16(flags);
    }
    close(forced);
  }
  // A complete named mesh object; `inner` is the forced length of its inner chunks (-1: exact).
  void mesh_object(const char* nm, const std::vector<Vec3>& v, const std::vector<Face>& f, long inner = -1) {
    open(0x4000);
    name(nm);
    open(0x4100);
    vertex_list(v, inner);
    face_list(f, 0, inner);
    close(inner);
    close(inner);
  }

 private:
  std::vector<size_t> open_;
};

inline std::vector<Vec3> box_vertices(uint32_t n, float offset = 0) {
  std::vector<Vec3> v;
  for (uint32_t i = 0; i < n; ++i) v.push_back({float(i) + offset, float(i % 3), float(i % 5)});
  return v;
}

}  // namespace tv::test
