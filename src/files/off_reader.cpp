// The OFF reader: "OFF", the vertex, face and edge counts, a point a line, then a face a line
// (its corner count and vertex numbers; what follows on the line, a colour, is skipped).
// Lines starting with '#' and empty lines are skipped.
#include "files/polygon_readers.h"
#include "files/text_scan.h"

namespace tv {
namespace {

// The first word of the next line that holds one, empty at the end of the file.
std::string_view next_content(TextScan& t) {
  for (;;) {
    if (t.at_end()) return {};
    const std::string_view w = t.word();
    if (!w.empty() && w[0] != '#') return w;
    t.next_line();
  }
}

}  // namespace

PolygonRead read_off(const uint8_t* bytes, size_t size, PolygonMesh& out) {
  out = {};
  const char* text = reinterpret_cast<const char*>(bytes);
  TextScan t(text, text + size);
  auto damaged = [&](const char* why) {
    out.error = std::string("OFF: ") + why;
    return PolygonRead::Damaged;
  };
  if (next_content(t) != "OFF") return PolygonRead::Unsupported;  // COFF, NOFF, 4OFF, ...
  if (!t.word().empty()) return PolygonRead::Unsupported;         // counts on the header line
  t.next_line();
  uint64_t counts[3] = {};
  for (uint64_t& c : counts) {
    const std::string_view w = &c == counts ? next_content(t) : t.word();
    const auto r = std::from_chars(w.data(), w.data() + w.size(), c);
    if (w.empty() && &c == counts + 2) return PolygonRead::Unsupported;  // the edge count left out
    if (w.empty() || r.ec != std::errc() || r.ptr != w.data() + w.size())
      return damaged("no vertex, face and edge counts");
  }
  t.next_line();
  // A point takes at least six bytes ("0 0 0\n"), a face four ("1 0\n").
  const uint64_t left = uint64_t(text + size - t.position());
  if (counts[0] > left / 6 || counts[1] > left / 4 || counts[0] * 6 + counts[1] * 4 > left)
    return damaged("the counts are larger than the file");
  const uint32_t vertices = uint32_t(counts[0]), faces = uint32_t(counts[1]);
  out.vertices.resize(vertices);
  for (Vec3& v : out.vertices) {
    if (!word_to_float(next_content(t), v.x) || !word_to_float(t.word(), v.y) || !word_to_float(t.word(), v.z))
      return damaged(t.at_end() ? "the file ends before its last vertex" : "a vertex without three numbers");
    t.next_line();
  }
  out.triangles.reserve(faces);
  for (uint32_t f = 0; f < faces; ++f) {
    uint32_t n = 0, index[4];
    const std::string_view first = next_content(t);
    if (first.empty()) return damaged("the file ends before its last face");
    if (!word_to_index(first, n)) return damaged("a face without a corner count");
    if (n == 0 || n > 4) return PolygonRead::Unsupported;
    for (uint32_t k = 0; k < n; ++k) {
      if (!word_to_index(t.word(), index[k])) return damaged("a face with fewer vertex numbers than corners");
      if (index[k] >= vertices) return damaged("a face names a vertex the file does not hold");
    }
    if (!polygon_detail::add_face(index, n, out)) return PolygonRead::Unsupported;
    t.next_line();
  }
  return PolygonRead::Ok;
}

}  // namespace tv
