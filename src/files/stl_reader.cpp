// The STL reader.
#include "files/stl_reader.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace tv {
namespace {

// Leading white space is skipped and case ignored. The skip stops at n at the latest, so the n - i
// below cannot wrap, and a file with fewer than five bytes left is simply no match.
bool starts_with_solid(const uint8_t* b, size_t n) {
  size_t i = 0;
  while (i < n && std::isspace(b[i])) ++i;
  static const char kSolid[] = "solid";
  if (n - i < 5) return false;
  for (int k = 0; k < 5; ++k)
    if (std::tolower(b[i + size_t(k)]) != kSolid[k]) return false;
  return true;
}

// Splits the text into words that are views into the caller's bytes, so those must outlive every
// word. Newlines count as plain white space here; only skip_line treats them as ends.
class Tokens {
 public:
  Tokens(const uint8_t* b, size_t n) : p_(reinterpret_cast<const char*>(b)), end_(p_ + n) {}
  // The next word, empty at the end.
  std::string_view next() {
    while (p_ < end_ && std::isspace(static_cast<unsigned char>(*p_))) ++p_;
    const char* start = p_;
    while (p_ < end_ && !std::isspace(static_cast<unsigned char>(*p_))) ++p_;
    return {start, size_t(p_ - start)};
  }
  // The rest of the line (a solid's name, of any length).
  void skip_line() {
    while (p_ < end_ && *p_ != '\n') ++p_;
  }

 private:
  const char* p_;
  const char* end_;
};

// The keyword must be given in lower case, as only the word from the file is folded.
bool same_word(std::string_view word, const char* keyword) {
  const size_t n = std::strlen(keyword);
  if (word.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(word[i])) != keyword[i]) return false;
  return true;
}

bool number(std::string_view word, float& out) {
  // 63 characters and the closing zero fill buf exactly; strtof needs that zero, which a word
  // inside the file lacks.
  if (word.empty() || word.size() > 63) return false;
  char buf[64];
  std::memcpy(buf, word.data(), word.size());
  buf[word.size()] = 0;
  char* end = nullptr;
  out = std::strtof(buf, &end);
  // Requiring the whole word to be used refuses "1.5x", which strtof alone would read as 1.5.
  return end == buf + word.size();
}

// Two flags hold the position in the nesting, and a keyword out of place falls through to the
// error branch. Corners are appended facet by facet, so a failure can leave earlier triangles in
// `corners`. A missing "endsolid" is accepted, an unclosed facet is not.
bool read_text(const uint8_t* bytes, size_t size, std::vector<Vec3>& corners, std::string& error) {
  Tokens t(bytes, size);
  std::vector<Vec3> facet;
  bool inSolid = false, inFacet = false;
  for (std::string_view w = t.next(); !w.empty(); w = t.next()) {
    if (same_word(w, "solid") && !inSolid) {
      inSolid = true;
      t.skip_line();
    } else if (same_word(w, "endsolid") && inSolid && !inFacet) {
      inSolid = false;
      t.skip_line();
    } else if (same_word(w, "facet") && inSolid && !inFacet) {
      inFacet = true;
      facet.clear();
      t.skip_line();  // "normal nx ny nz": the normal follows from the winding
    } else if (same_word(w, "outer") && inFacet) {
      // Leaving the loop here still fails the read, because inFacet is set and checked after it.
      if (!same_word(t.next(), "loop")) break;
    } else if (same_word(w, "vertex") && inFacet) {
      Vec3 v{};
      if (!number(t.next(), v.x) || !number(t.next(), v.y) || !number(t.next(), v.z)) {
        error = "STL: a vertex without three numbers";
        return false;
      }
      facet.push_back(v);
    } else if (same_word(w, "endloop") && inFacet) {
    } else if (same_word(w, "endfacet") && inFacet) {
      inFacet = false;
      // Five corners give the triangles 0 1 2, 0 2 3 and 0 3 4; fewer than three give none.
      for (size_t k = 2; k < facet.size(); ++k) corners.insert(corners.end(), {facet[0], facet[k - 1], facet[k]});
    } else {
      error = "STL: unexpected '" + std::string(w.substr(0, 32)) + "'";
      return false;
    }
  }
  if (inFacet) {
    error = "STL: the file ends inside a facet";
    return false;
  }
  return true;
}

// The caller must have checked that 84 + 50 * facets bytes exist. Each record is a 12-byte normal,
// 36 bytes of corners and 2 more bytes, so facet 1 has its corners at byte 146.
void read_binary(const uint8_t* bytes, uint64_t facets, std::vector<Vec3>& corners) {
  corners.resize(size_t(facets) * 3);
  for (uint64_t f = 0; f < facets; ++f) std::memcpy(&corners[size_t(f) * 3], bytes + 84 + f * 50 + 12, 36);
}

}  // namespace

uint64_t stl_binary_facets(const uint8_t* bytes, size_t size) {
  uint32_t stated = 0;
  if (size >= 84) std::memcpy(&stated, bytes + 80, 4);
  // The product is taken in 64 bits, as a large stated count times 50 would wrap in 32. With 184
  // bytes and a count of 2, both sides are 100.
  return size >= 84 && uint64_t(size - 84) == uint64_t(stated) * 50 ? stated : 0;
}

bool read_stl(const uint8_t* bytes, size_t size, std::vector<Vec3>& corners, std::string& error) {
  corners.clear();
  uint32_t stated = 0;
  if (size >= 84) std::memcpy(&stated, bytes + 80, 4);
  const uint64_t held = size >= 84 ? (size - 84) / 50 : 0;
  // A binary file whose size matches its count is binary even when its header says "solid".
  if (size >= 84 && uint64_t(size - 84) == uint64_t(stated) * 50) {
    read_binary(bytes, stated, corners);
    return true;
  }
  std::string textError;
  if (starts_with_solid(bytes, size)) {
    if (read_text(bytes, size, corners, textError)) return true;
    // Drops triangles gathered before the text failed; the bytes may still be a binary file whose
    // header begins with "solid".
    corners.clear();
    if (size < 84) {
      error = textError;
      return false;
    }
  }
  if (size < 84) {
    error = "STL: too short for a binary file";
    return false;
  }
  // Other tools read every whole facet the file holds past a count that is too small; a file
  // cut short of its count is refused.
  if (held < stated || held == 0) {
    error = !textError.empty() ? textError
            : held < stated    ? "STL: the file holds fewer facets than it states" : "STL: the binary file holds no whole facet";
    return false;
  }
  read_binary(bytes, held, corners);
  return true;
}

}  // namespace tv
