// ASC reading (count_asc, parse_asc) and writing (build_asc). The reader searches the text for
// keywords and letters and takes the next number after each; every search stops at the end
// of the image.
#include "files/asc.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string_view>

#include "core/number_text.h"

namespace tv {
namespace {

constexpr size_t kNone = SIZE_MAX;

// The text of [0, n): searches and numbers stop at n. A view of the same bytes with a
// smaller n keeps every position valid, so one object's scan cannot run into the next one.
struct Text {
  const uint8_t* p;
  size_t n;

  Text upto(size_t end) const { return Text{p, std::min(end, n)}; }
  size_t find(size_t from, std::string_view key) const {
    if (from >= n || n - from < key.size()) return kNone;
    const uint8_t* hit = std::search(p + from, p + n, key.begin(), key.end());
    return hit == p + n ? kNone : size_t(hit - p);
  }
  size_t find_char(size_t from, char c) const {
    if (from >= n) return kNone;
    const void* hit = std::memchr(p + from, c, n - from);
    return hit ? size_t(static_cast<const uint8_t*>(hit) - p) : kNone;
  }
  bool digit(size_t i) const { return i < n && p[i] >= '0' && p[i] <= '9'; }
  bool is(size_t i, char c) const { return i < n && p[i] == c; }
  size_t next_digit(size_t from) const {
    if (from == kNone) return kNone;
    while (from < n && !digit(from)) ++from;
    return from < n ? from : kNone;
  }
  // A digit run read as at most nine digits; `pos` moves past the whole run.
  uint32_t digits(size_t& pos) const {
    uint32_t v = 0;
    int used = 0;
    for (; digit(pos); ++pos)
      if (used < 9) {
        v = v * 10 + uint32_t(p[pos] - '0');
        ++used;
      }
    return v;
  }
};

// "Vertices" and the first "Face" after it: one object's header.
struct ObjectHeader {
  size_t start = kNone;  // the "Vert" of "Vertices"
  size_t after = kNone;  // just past the face count's digits
  AscCounts counts;
};

size_t find_vertices_keyword(const Text& t, size_t pos) {
  for (;;) {
    pos = t.find(pos, "Vert");
    if (pos == kNone) return kNone;
    if (t.n - pos >= 8 && std::memcmp(t.p + pos + 4, "ices", 4) == 0) return pos;
    pos += 4;
  }
}

// The header of the object whose "Vertices" is at `start`, read within `t` (which ends where
// the next object begins). A count cannot exceed what the object's text could hold (every
// vertex or face needs more than 8 bytes of text), so a small file never asks for a huge
// allocation.
ObjectHeader read_header(const Text& t, size_t start) {
  ObjectHeader h;
  size_t pos = t.next_digit(start + 8);
  if (pos == kNone) return h;
  const uint32_t vertices = t.digits(pos);
  pos = t.next_digit(t.find(pos, "Face"));
  if (pos == kNone) return h;
  const uint32_t faces = t.digits(pos);
  const uint32_t limit = uint32_t(std::min<size_t>((t.n - start) / 8, UINT32_MAX));
  h.start = start;
  h.after = pos;
  h.counts = {std::min(vertices, limit), std::min(faces, limit)};
  return h;
}

// Calls visit(text of the object, its header) for every object with a complete header, in
// file order. Each object's text ends where the next "Vertices" begins.
template <typename Visit>
void for_each_object(const Text& all, Visit&& visit) {
  size_t start = find_vertices_keyword(all, 0);
  while (start != kNone) {
    const size_t next = find_vertices_keyword(all, start + 8);
    const Text t = all.upto(next == kNone ? all.n : next);
    const ObjectHeader h = read_header(t, start);
    if (h.start != kNone && !visit(t, h)) return;
    start = next;
  }
}

enum class Number { Read, Missing, Damaged };

// A coordinate after its letter: blanks and a ":" or "=" may come first, then an optional
// sign, digits, after "." at most seven fraction digits (further ones are skipped), and an
// exponent (e or E, optional sign, digits). Long double arithmetic, stored as float.
// Missing when the text ends before the number does; Damaged when something else stands
// where the number should be: taking a number from a later field would shift every
// coordinate after it.
Number read_coordinate(const Text& t, size_t& pos, float& out) {
  while (pos < t.n && (t.p[pos] == ' ' || t.p[pos] == '\t' || t.p[pos] == ':' || t.p[pos] == '=')) ++pos;
  if (pos >= t.n) return Number::Missing;
  size_t i = pos;
  const bool negative = t.is(i, '-');
  if (negative || t.is(i, '+')) ++i;
  long double v = 0;
  bool any = false;
  for (; t.digit(i); ++i, any = true) v = v * 10 + (t.p[i] - '0');
  if (t.is(i, '.')) {
    ++i;
    long double scale = 1;
    for (int k = 0; t.digit(i); ++k, ++i, any = true)
      if (k < 7) {
        scale /= 10;
        v += (t.p[i] - '0') * scale;
      }
  }
  if (!any) return i >= t.n ? Number::Missing : Number::Damaged;
  if (t.is(i, 'e') || t.is(i, 'E')) {
    size_t e = i + 1;
    const bool down = t.is(e, '-');
    if (down || t.is(e, '+')) ++e;
    if (t.digit(e)) {
      int exponent = 0;
      for (; t.digit(e); ++e) exponent = std::min(exponent * 10 + (t.p[e] - '0'), 99999);
      // Zero and an already infinite mantissa stay as they are (0 times an overflowed power
      // would be a NaN).
      if (v != 0 && std::isfinite(v)) v *= std::pow(10.0L, down ? -exponent : exponent);
    }
  }
  if (negative) v = -v;
  // A run of hundreds of digits or a large exponent is beyond float: keep it an infinity,
  // not an undefined cast.
  if (v > FLT_MAX) out = HUGE_VALF;
  else if (v < -FLT_MAX) out = -HUGE_VALF;
  else out = float(v);
  return Number::Read;
}

// One object's vertices and faces, appended after `kept`; the object's indices are shifted by
// the vertices read before it, and faces naming a vertex the object does not have, or a
// negative index, are dropped. False when the object is damaged (a coordinate that is not a
// number).
bool parse_object(const Text& t, const ObjectHeader& h, AscCounts room, AscCounts& kept, Vec3* vertices,
                  Face* faces) {
  const uint32_t base = kept.vertexCount;
  const uint32_t wantV = std::min(h.counts.vertexCount, room.vertexCount - kept.vertexCount);
  const uint32_t wantF = std::min(h.counts.faceCount, room.faceCount - kept.faceCount);
  uint32_t own = 0;

  size_t pos = t.find(h.after, "Vert");
  for (uint32_t i = 0; pos != kNone && i < wantV; ++i) {
    size_t at = t.find(pos, "Vert");
    float xyz[3];
    for (int k = 0; k < 3 && at != kNone; ++k) {
      at = t.find_char(at, "XYZ"[k]);
      if (at == kNone) break;
      ++at;
      const Number n = read_coordinate(t, at, xyz[k]);
      if (n == Number::Damaged) return false;
      if (n == Number::Missing) at = kNone;
    }
    if (at == kNone) break;  // the faces are still searched from the last vertex read
    vertices[base + own++] = {xyz[0], xyz[1], xyz[2]};
    pos = at;
  }
  kept.vertexCount = base + own;

  pos = pos == kNone ? kNone : t.find(pos, "Face");
  for (uint32_t j = 0; pos != kNone && j < wantF; ++j) {
    size_t at = t.next_digit(t.find(pos, "Face"));
    if (at == kNone) break;
    t.digits(at);  // the face number
    uint32_t abc[3];
    bool negative = false;
    for (int k = 0; k < 3 && at != kNone; ++k) {
      at = t.next_digit(at);
      if (at == kNone) break;
      negative |= t.p[at - 1] == '-';
      abc[k] = t.digits(at);
    }
    if (at == kNone) break;
    pos = at;
    if (negative || abc[0] >= own || abc[1] >= own || abc[2] >= own) continue;
    faces[kept.faceCount++] = {abc[0] + base, abc[1] + base, abc[2] + base};
  }
  return true;
}

// The template, one block of pieces each ended by 0x01.
constexpr char kTemplate[] =
    "Ambient light color: Red=0.3 Green=0.3 Blue=0.3\r\nNamed Object: \"Object01\"\r\n\x01"
    "Tri-mesh, Vertices:  \x01"
    "  Faces:  \x01"
    "  \r\nVertex list: \r\n\x01"
    "Vertex  \x01"
    " :  X:  \x01"
    " Y:  \x01"
    " Z:  \x01"
    "\r\n\x01"
    "Face list: \r\n\x01"
    "Face \x01"
    " :    A: \x01"
    "  B:  \x01"
    " C: \x01"
    "  AB:1 BC:1 CA:1  \r\n\x01"
    "Material:\"r0g0b255a255\"\r\n\x01";

constexpr std::array<std::string_view, 16> split_template() {
  std::array<std::string_view, 16> pieces{};
  const std::string_view all(kTemplate, sizeof(kTemplate) - 1);
  size_t start = 0;
  for (auto& piece : pieces) {
    const size_t end = all.find('\x01', start);
    piece = all.substr(start, end - start);
    start = end + 1;
  }
  return pieces;
}
constexpr auto kPieces = split_template();
static_assert(kPieces[15] == "Material:\"r0g0b255a255\"\r\n");

char* put(char* out, std::string_view piece) {
  std::memcpy(out, piece.data(), piece.size());
  return out + piece.size();
}
// Integer to text leaves its NUL after the digits; the next piece starts on it.
char* put_integer(char* out, uint32_t v) { return integer_to_text(v, out) - 1; }

}  // namespace

AscCounts count_asc(const uint8_t* image, size_t size) {
  AscCounts total;
  if (!image) return total;
  for_each_object(Text{image, size}, [&](const Text&, const ObjectHeader& h) {
    total.vertexCount += h.counts.vertexCount;
    total.faceCount += h.counts.faceCount;
    return true;
  });
  return total;
}

AscCounts parse_asc(const uint8_t* image, size_t size, AscCounts room, Vec3* vertices, Face* faces) {
  AscCounts kept;
  if (!image) return kept;
  bool damaged = false;
  for_each_object(Text{image, size}, [&](const Text& t, const ObjectHeader& h) {
    damaged = !parse_object(t, h, room, kept, vertices, faces);
    return !damaged;
  });
  return damaged ? AscCounts{} : kept;
}

ByteBlock build_asc(const MeshStore& s) {
  const uint32_t nv = s.vertices ? s.vertexCount : 0;
  const uint32_t nf = s.faces ? s.faceCount : 0;
  const Vec3* points = s.screenVertices ? s.screenVertices : s.vertices;
  // Room for the longest lines: a vertex line takes at most 88 characters (10-digit numbers,
  // three 17-character coordinates), a face block at most 108.
  const size_t bytes = size_t(nv) * 96 + size_t(nf) * 112 + 65536;
  auto* block = alloc_array<char>(bytes);
  if (!block) {
    report_memory_fail(*s.reporter);
    return {};
  }
  char* o = block;
  o = put(o, kPieces[0]);
  o = put(o, kPieces[1]);
  o = put_integer(o, nv);
  o = put(o, kPieces[2].substr(1));
  o = put_integer(o, nf);
  o = put(o, kPieces[3].substr(1));
  for (uint32_t i = 0; i < nv; ++i) {
    o = put(o, kPieces[4]);
    o = put_integer(o, i);
    o = put(o, kPieces[5].substr(1));
    o = float_to_text(points[i].x, o);
    o = put(o, kPieces[6]);
    o = float_to_text(points[i].y, o);
    o = put(o, kPieces[7]);
    o = float_to_text(points[i].z, o);
    o = put(o, kPieces[8]);
  }
  o = put(o, kPieces[9]);
  for (uint32_t j = 0; j < nf; ++j) {
    o = put(o, kPieces[10]);
    o = put_integer(o, j);
    o = put(o, kPieces[11].substr(1));
    o = put_integer(o, s.faces[j].a);
    o = put(o, kPieces[12]);
    o = put_integer(o, s.faces[j].b);
    o = put(o, kPieces[13]);
    o = put_integer(o, s.faces[j].c);
    o = put(o, kPieces[14]);
    o = put(o, kPieces[15]);
  }
  return ByteBlock(reinterpret_cast<uint8_t*>(block), size_t(o - block));
}

bool write_asc(const MeshStore& store, const std::string& path, std::string* why) {
  ByteBlock text = build_asc(store);
  if (!text) {
    if (why) *why = "not enough memory";
    return false;
  }
  return write_file_replacing(path, text.data, text.size, why);
}

}  // namespace tv
