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

struct Text {
  const uint8_t* p;
  size_t n;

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
  // Optional "-", digits, then after "." at most seven fraction digits; nothing else (an
  // exponent is not read). Long double arithmetic, stored as float.
  float number(size_t pos) const {
    bool negative = false;
    if (pos < n && p[pos] == '-') {
      negative = true;
      ++pos;
    }
    long double v = 0;
    for (; digit(pos); ++pos) v = v * 10 + (p[pos] - '0');
    if (pos < n && p[pos] == '.') {
      ++pos;
      long double scale = 1;
      for (int k = 0; k < 7 && digit(pos); ++k, ++pos) {
        scale /= 10;
        v += (p[pos] - '0') * scale;
      }
    }
    if (negative) v = -v;
    // A run of hundreds of digits is beyond float: keep it an infinity, not an undefined cast.
    if (v > FLT_MAX) return HUGE_VALF;
    if (v < -FLT_MAX) return -HUGE_VALF;
    return float(v);
  }
};

// Position just past the count's digits, or kNone; the count goes to `value`.
size_t find_counts(const Text& t, AscCounts& c) {
  c = {};
  size_t pos = 0;
  for (;;) {
    pos = t.find(pos, "Vert");
    if (pos == kNone) return kNone;
    if (t.n - pos >= 8 && std::memcmp(t.p + pos + 4, "ices", 4) == 0) break;
    pos += 4;
  }
  pos = t.next_digit(pos + 8);
  if (pos == kNone) return kNone;
  const uint32_t vertices = t.digits(pos);
  pos = t.next_digit(t.find(pos, "Face"));
  if (pos == kNone) return kNone;
  const uint32_t faces = t.digits(pos);
  const uint32_t limit = uint32_t(std::min<size_t>(t.n / 8, UINT32_MAX));
  c = {std::min(vertices, limit), std::min(faces, limit)};
  return pos;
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
  AscCounts c;
  if (image) find_counts(Text{image, size}, c);
  return c;
}

AscCounts parse_asc(const uint8_t* image, size_t size, AscCounts limit, Vec3* vertices, Face* faces) {
  AscCounts kept;
  if (!image) return kept;
  const Text t{image, size};
  AscCounts c;
  size_t pos = find_counts(t, c);
  if (pos == kNone) return kept;
  c.vertexCount = std::min(c.vertexCount, limit.vertexCount);
  c.faceCount = std::min(c.faceCount, limit.faceCount);

  pos = t.find(pos, "Vert");
  for (uint32_t i = 0; pos != kNone && i < c.vertexCount; ++i) {
    size_t at = t.find(pos, "Vert");
    float xyz[3];
    for (int k = 0; k < 3 && at != kNone; ++k) {
      at = t.find_char(at, "XYZ"[k]);
      while (at != kNone && at < size && !(t.digit(at) || image[at] == '.' || image[at] == '-')) ++at;
      if (at >= size) at = kNone;
      if (at != kNone) xyz[k] = t.number(at);
    }
    if (at == kNone) break;  // the faces are still searched from the last vertex read
    vertices[i] = {xyz[0], xyz[1], xyz[2]};
    kept.vertexCount = i + 1;
    pos = at;
  }

  pos = pos == kNone ? kNone : t.find(pos, "Face");
  for (uint32_t j = 0; pos != kNone && j < c.faceCount; ++j) {
    size_t at = t.next_digit(t.find(pos, "Face"));
    if (at == kNone) break;
    t.digits(at);  // the face number
    uint32_t abc[3];
    for (int k = 0; k < 3 && at != kNone; ++k) {
      at = t.next_digit(at);
      if (at != kNone) abc[k] = t.digits(at);
    }
    if (at == kNone) break;
    pos = at;
    // A damaged file may name vertices that were never read; such faces are dropped.
    if (abc[0] >= kept.vertexCount || abc[1] >= kept.vertexCount || abc[2] >= kept.vertexCount) continue;
    faces[kept.faceCount++] = {abc[0], abc[1], abc[2]};
  }
  return kept;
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

bool write_asc(const MeshStore& store, const std::string& path) {
  ByteBlock text = build_asc(store);
  if (!text) return false;
  return write_file_replacing(path, text.data, text.size);
}

}  // namespace tv
