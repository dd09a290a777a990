// The OBJ reader: a line at a time, the vertices first kept whole and the faces as lists of
// vertex numbers, cut into triangles once every vertex is known (a face may name a vertex
// given after it).
#include "files/polygon_readers.h"
#include "files/text_scan.h"

namespace tv {
namespace {

// The vertex number of a corner word ("7", "7/2", "7//3", "7/2/3", "-1", ...) counted from 1,
// or from the end when negative; 0 when the word is none.
int64_t corner_number(std::string_view w, size_t verticesSoFar) {
  const size_t slash = w.find('/');
  const std::string_view v = w.substr(0, slash);
  int64_t n = 0;
  const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
  if (v.empty() || r.ec != std::errc() || r.ptr != v.data() + v.size()) return 0;
  if (slash != std::string_view::npos) {
    // The texture and normal numbers are read by nobody here, but must be numbers.
    for (char c : w.substr(slash)) if (c != '/' && c != '-' && (c < '0' || c > '9')) return 0;
  }
  return n < 0 ? int64_t(verticesSoFar) + n + 1 : n;
}

}  // namespace

PolygonRead read_obj(const uint8_t* bytes, size_t size, PolygonMesh& out) {
  out = {};
  const char* text = reinterpret_cast<const char*>(bytes);
  TextScan t(text, text + size);
  auto damaged = [&](const char* why) {
    out.error = std::string("OBJ: ") + why;
    return PolygonRead::Damaged;
  };
  std::vector<uint8_t> faceCorners;
  std::vector<int64_t> corners;
  while (!t.at_end()) {
    const std::string_view key = t.word();
    if (key.empty() || key[0] == '#' || key == "mtllib" || key == "s") {
    } else if (key == "v") {
      Vec3 v{};
      float extra = 0;
      // A word that is no number whole ("3.1+e2") the library reads as far as it goes.
      if (!word_to_float(t.word(), v.x) || !word_to_float(t.word(), v.y) || !word_to_float(t.word(), v.z))
        return PolygonRead::Unsupported;
      // Three coordinates, or three and a colour; a fourth (a weight) the library divides by.
      int more = 0;
      for (std::string_view w = t.word(); !w.empty(); w = t.word(), ++more)
        if (!word_to_float(w, extra)) return PolygonRead::Unsupported;
      if (more != 0 && more != 3) return PolygonRead::Unsupported;
      out.vertices.push_back(v);
    } else if (key == "vt" || key == "vn") {
    } else if (key == "f") {
      uint32_t n = 0;
      for (std::string_view w = t.word(); !w.empty(); w = t.word(), ++n) {
        if (w == "\\") return PolygonRead::Unsupported;  // continued on the next line
        const int64_t c = corner_number(w, out.vertices.size());
        if (c <= 0) return damaged("a face corner that names no vertex");
        corners.push_back(c - 1);
      }
      if (n < 3 || n > 4) return PolygonRead::Unsupported;  // a line, or a polygon the library cuts its own way
      faceCorners.push_back(uint8_t(n));
    } else if ((key == "o" || key == "g" || key == "usemtl") && faceCorners.empty()) {
    } else {
      return PolygonRead::Unsupported;
    }
    t.next_line();
  }
  if (faceCorners.empty()) return PolygonRead::Unsupported;
  out.corners.resize(corners.size());
  for (size_t i = 0; i < corners.size(); ++i) {
    if (corners[i] >= int64_t(out.vertices.size())) return damaged("a face corner that names no vertex");
    out.corners[i] = uint32_t(corners[i]);
  }
  out.triangles.reserve(faceCorners.size() * 2);
  uint32_t first = 0;
  for (const uint8_t n : faceCorners) {
    uint32_t index[4];
    Vec3 points[4];
    for (uint32_t k = 0; k < n; ++k) {
      index[k] = first + k;
      points[k] = out.vertices[out.corners[first + k]];
    }
    if (!polygon_detail::add_face(index, points, n, out.triangles)) return PolygonRead::Unsupported;
    first += n;
  }
  return PolygonRead::Ok;
}

}  // namespace tv
