// Whitespace-separated words and numbers of a text mesh file, read without copying and never
// past the end of the bytes.
#pragma once
#include <charconv>
#include <cstdint>
#include <string_view>

#include <fast_float/fast_float.h>

namespace tv {

inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

class TextScan {
 public:
  TextScan(const char* begin, const char* end) : p_(begin), end_(end) {}
  bool at_end() const { return p_ >= end_; }
  const char* position() const { return p_; }
  // The next word of the current line, empty at the line's end (the newline is not taken).
  std::string_view word() {
    while (p_ < end_ && is_blank(*p_)) ++p_;
    const char* start = p_;
    while (p_ < end_ && !is_blank(*p_) && *p_ != '\n') ++p_;
    return {start, size_t(p_ - start)};
  }
  // The next word of any line.
  std::string_view any_word() {
    while (p_ < end_ && (is_blank(*p_) || *p_ == '\n')) ++p_;
    return word();
  }
  // Past the rest of the line and its newline.
  void next_line() {
    while (p_ < end_ && *p_ != '\n') ++p_;
    if (p_ < end_) ++p_;
  }

 private:
  const char* p_;
  const char* end_;
};

// A whole word as a float (correctly rounded; a leading '+' allowed), or false.
inline bool word_to_float(std::string_view w, float& out) {
  if (!w.empty() && w[0] == '+') w.remove_prefix(1);
  if (w.empty()) return false;
  const auto r = fast_float::from_chars(w.data(), w.data() + w.size(), out);
  return r.ec == std::errc() && r.ptr == w.data() + w.size();
}

// A whole word as a number without sign below 2^32, or false.
inline bool word_to_index(std::string_view w, uint32_t& out) {
  if (w.empty()) return false;
  const auto r = std::from_chars(w.data(), w.data() + w.size(), out);
  return r.ec == std::errc() && r.ptr == w.data() + w.size();
}

}  // namespace tv
