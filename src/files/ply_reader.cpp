// The PLY reader: the header's elements and properties, then the body, as text or binary in
// either byte order. Every count is weighed against the bytes left before anything is
// allocated for it, and every read is checked against the end of the file.
#include <algorithm>
#include <cstring>

#include "files/polygon_readers.h"
#include "files/text_scan.h"

namespace tv {
namespace {

// Turns a PLY file's bytes into a PolygonMesh in three passes. The header becomes a list of
// Elements with their Properties; that list is weighed against the bytes left and searched for a
// usable vertex and face layout; then Values walks the body in header order, and vertex
// coordinates and face corners go into the mesh. Values keeps the read position, so elements and
// properties the mesh has no use for are still read, in order, to reach what follows them. Damaged
// stands for contradictory or truncated data, Unsupported for a layout this reader leaves alone.
enum class Kind { Int8, Uint8, Int16, Uint16, Int32, Uint32, Float32, Float64, Unknown };

Kind kind_of(std::string_view w) {
  if (w == "char" || w == "int8") return Kind::Int8;
  if (w == "uchar" || w == "uint8") return Kind::Uint8;
  if (w == "short" || w == "int16") return Kind::Int16;
  if (w == "ushort" || w == "uint16") return Kind::Uint16;
  if (w == "int" || w == "int32") return Kind::Int32;
  if (w == "uint" || w == "uint32") return Kind::Uint32;
  if (w == "float" || w == "float32") return Kind::Float32;
  if (w == "double" || w == "float64") return Kind::Float64;
  return Kind::Unknown;
}

// The default covers Int32, Uint32 and Float32. Unknown would also give 4, but read_ply turns such
// a property away before a body value is read.
size_t bytes_of(Kind k) {
  switch (k) {
    case Kind::Int8: case Kind::Uint8: return 1;
    case Kind::Int16: case Kind::Uint16: return 2;
    case Kind::Float64: return 8;
    default: return 4;
  }
}

// True for Unknown as well, so a caller that may hold an unrecognised kind has to test for Unknown
// separately.
bool integral(Kind k) { return k != Kind::Float32 && k != Kind::Float64; }

struct Property {
  std::string_view name;
  Kind kind = Kind::Unknown;       // a list's items
  Kind countKind = Kind::Unknown;  // Unknown: no list
  bool list() const { return countKind != Kind::Unknown; }
};

struct Element {
  std::string_view name;
  uint64_t count = 0;
  std::vector<Property> properties;
};

enum class Body { Text, Little, Big };

// Reads the body's values one at a time, as doubles (every PLY kind fits one exactly).
class Values {
 public:
  // There are two cursors, both starting at p: text_ moves for a text body and p_ for a binary
  // one, and the other stays where it began.
  Values(const char* p, const char* end, Body body) : p_(p), end_(end), body_(body), text_(p, end) {}
  bool read(Kind k, double& out) {
    if (body_ == Body::Text) {
      const std::string_view w = text_.any_word();
      if (w.empty()) return false;
      if (integral(k)) {
        std::string_view digits = w;
        if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
        // Whole numbers are parsed as doubles and then checked for a fraction, so "3.0" passes as
        // 3 while "2.5" fails. The plus sign is dropped first because from_chars does not accept
        // one, and r.ptr must reach the word's end so that "12abc" is refused.
        const auto r = fast_float::from_chars(digits.data(), digits.data() + digits.size(), out);
        return r.ec == std::errc() && r.ptr == digits.data() + digits.size() && out == double(int64_t(out));
      }
      float f = 0;
      // Parsed straight to float, so narrowing the double to a coordinate later does not round a
      // second time.
      if (k == Kind::Float32) {
        if (!word_to_float(w, f)) return false;
        out = f;
        return true;
      }
      std::string_view digits = w;
      if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
      const auto r = fast_float::from_chars(digits.data(), digits.data() + digits.size(), out);
      return r.ec == std::errc() && r.ptr == digits.data() + digits.size();
    }
    const size_t n = bytes_of(k);
    // Compared as a remaining length before p_ moves, so p_ never passes end_.
    if (size_t(end_ - p_) < n) return false;
    uint8_t b[8];
    std::memcpy(b, p_, n);
    p_ += n;
    // Puts the bytes in little-endian order, which load then copies as they are: big-endian 00 00
    // 01 02 becomes 02 01 00 00, read as 258 on a little-endian machine.
    if (body_ == Body::Big) std::reverse(b, b + n);
    switch (k) {
      case Kind::Int8: out = int8_t(b[0]); break;
      case Kind::Uint8: out = b[0]; break;
      case Kind::Int16: out = load<int16_t>(b); break;
      case Kind::Uint16: out = load<uint16_t>(b); break;
      case Kind::Int32: out = load<int32_t>(b); break;
      case Kind::Uint32: out = load<uint32_t>(b); break;
      case Kind::Float32: out = load<float>(b); break;
      default: out = load<double>(b); break;
    }
    return true;
  }

 private:
  template <class T>
  static T load(const uint8_t* b) {
    T v;
    std::memcpy(&v, b, sizeof v);
    return v;
  }
  const char* p_;
  const char* end_;
  Body body_;
  TextScan text_;
};

}  // namespace

// A result other than Ok can leave out partly filled, since vertices and triangles are stored
// while the body is still being read.
PolygonRead read_ply(const uint8_t* bytes, size_t size, PolygonMesh& out) {
  out = {};
  const char* text = reinterpret_cast<const char*>(bytes);
  const char* const end = text + size;
  auto damaged = [&](const char* why) {
    out.error = std::string("PLY: ") + why;
    return PolygonRead::Damaged;
  };
  TextScan header(text, end);
  if (header.word() != "ply") return damaged("not a PLY file");
  header.next_line();
  std::vector<Element> elements;
  int format = -1;  // a Body
  for (;;) {
    if (header.at_end()) return damaged("the header ends before end_header");
    const std::string_view key = header.word();
    if (key == "end_header") {
      header.next_line();
      break;
    }
    if (key == "format") {
      const std::string_view f = header.word();
      format = f == "ascii" ? int(Body::Text) : f == "binary_little_endian" ? int(Body::Little)
               : f == "binary_big_endian"                                   ? int(Body::Big) : -1;
      if (format < 0) return damaged("an unknown format");
    } else if (key == "element") {
      Element e;
      e.name = header.word();
      const std::string_view count = header.word();
      // The count is unsigned and must use up the whole word, so a missing, signed, fractional or
      // overflowing count is refused.
      const auto r = std::from_chars(count.data(), count.data() + count.size(), e.count);
      if (r.ec != std::errc() || r.ptr != count.data() + count.size()) return damaged("a bad element count");
      elements.push_back(e);
    } else if (key == "property") {
      if (elements.empty()) return damaged("a property before any element");
      Property p;
      std::string_view w = header.word();
      if (w == "list") {
        p.countKind = kind_of(header.word());
        // Unknown is tested by name because integral() accepts it, and because a countKind of
        // Unknown would make the list pass for a scalar.
        if (p.countKind == Kind::Unknown || !integral(p.countKind)) return PolygonRead::Unsupported;
        w = header.word();
      }
      p.kind = kind_of(w);
      if (p.kind == Kind::Unknown) return PolygonRead::Unsupported;
      p.name = header.word();
      elements.back().properties.push_back(p);
    }
    // Anything else ("comment", "obj_info", a line some exporters write without a keyword)
    // says nothing about the body.
    header.next_line();
  }
  if (format < 0) return damaged("no format line");
  const Body body = Body(format);

  // Each value takes at least a byte (binary) or a digit and a space (text).
  const uint64_t left = uint64_t(end - header.position());
  uint64_t least = 0;
  for (const Element& e : elements) {
    const uint64_t perValue = body == Body::Text ? 2 : 1;
    const uint64_t values = e.properties.size();
    // Dividing instead of multiplying keeps a huge count from overflowing, and testing values
    // first avoids dividing by zero for an element without properties. With 1000 bytes left and
    // three properties, a binary element may claim 333 entries and a text one 166.
    if (e.count > left || (values && e.count > left / (values * perValue)))
      return damaged("the counts are larger than the file");
    least += e.count * values * perValue;
    // Elements that fit singly may not fit together: two needing 600 bytes each fail against 1000.
    // This is only a lower bound, as a binary float counts as one byte here; Values::read finds
    // the real end.
    if (least > left) return damaged("the counts are larger than the file");
  }

  // The vertex element with scalar x, y and z, then the face element with a list of whole
  // vertex numbers; other layouts go to the mesh library.
  const Element* vertex = nullptr;
  // Both pointers point into elements, which must not grow from here on; the body loop recognises
  // the two elements by address.
  const Element* face = nullptr;
  int xyz[3] = {-1, -1, -1}, corners = -1;
  for (const Element& e : elements) {
    if (e.name == "vertex" && !vertex) {
      vertex = &e;
      for (size_t i = 0; i < e.properties.size(); ++i) {
        const Property& p = e.properties[i];
        const int axis = p.name == "x" ? 0 : p.name == "y" ? 1 : p.name == "z" ? 2 : -1;
        // Keeps the property's position, not its value: for properties nx, x, y, z, xyz becomes 1,
        // 2, 3. The first scalar of a name wins.
        if (axis >= 0 && !p.list() && xyz[axis] < 0) xyz[axis] = int(i);
      }
    } else if (e.name == "face" && vertex && !face) {
      face = &e;
      for (size_t i = 0; i < e.properties.size(); ++i) {
        const Property& p = e.properties[i];
        if ((p.name == "vertex_indices" || p.name == "vertex_index") && p.list() && integral(p.kind) && corners < 0)
          corners = int(i);
      }
    }
  }
  if (!vertex || !face || xyz[0] < 0 || xyz[1] < 0 || xyz[2] < 0 || corners < 0) return PolygonRead::Unsupported;
  // Keeps each accepted vertex number within uint32_t.
  if (vertex->count >= 0xFFFFFFFFu || face->count >= 0xFFFFFFFFu) return damaged("too many elements");

  Values values(header.position(), end, body);
  double v = 0;
  for (const Element& e : elements) {
    const bool isVertex = &e == vertex, isFace = &e == face;
    // The x, y and z properties make at least three values per vertex, so the earlier count check
    // holds this to a third of the bytes left.
    if (isVertex) out.vertices.resize(size_t(e.count));
    if (isFace) out.triangles.reserve(size_t(e.count));
    for (uint64_t i = 0; i < e.count; ++i) {
      for (size_t k = 0; k < e.properties.size(); ++k) {
        const Property& p = e.properties[k];
        if (!p.list()) {
          if (!values.read(p.kind, v)) return damaged("the body ends early or holds a bad value");
          if (isVertex) {
            float* axis = int(k) == xyz[0] ? &out.vertices[i].x : int(k) == xyz[1] ? &out.vertices[i].y
                        : int(k) == xyz[2] ? &out.vertices[i].z : nullptr;
            if (axis) *axis = float(v);
          }
          continue;
        }
        if (!values.read(p.countKind, v)) return damaged("the body ends early or holds a bad value");
        // Each item takes at least a byte, so a larger count cannot be genuine. The test is made
        // on the double, before the conversion to uint32_t.
        if (v < 0 || v > double(left)) return damaged("a list longer than the file");
        const uint32_t n = uint32_t(v);
        const bool faceCorners = isFace && int(k) == corners;
        // Also keeps the writes to index[4] in bounds; lists other than the face corners may be
        // longer, as their items are not stored.
        if (faceCorners && (n == 0 || n > 4)) return PolygonRead::Unsupported;
        uint32_t index[4];
        for (uint32_t c = 0; c < n; ++c) {
          if (!values.read(p.kind, v)) return damaged("the body ends early or holds a bad value");
          // Skips only after the read, which has to happen to move past the item.
          if (!faceCorners) continue;
          if (v < 0 || v >= double(vertex->count)) return damaged("a face names a vertex the file does not hold");
          index[c] = uint32_t(v);
        }
        if (faceCorners && !polygon_detail::add_face(index, n, out)) return PolygonRead::Unsupported;
      }
    }
  }
  return PolygonRead::Ok;
}

}  // namespace tv
