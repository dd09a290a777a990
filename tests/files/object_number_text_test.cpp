// Integer to text and float to text, whose exact forms the ASC files depend on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/number_text.h"

namespace tv {
namespace {

// Checks the exact characters and the returned end pointer of integer_to_text and float_to_text.
TEST(NumberText, Integers) {
  const std::pair<uint32_t, const char*> cases[] = {{0, "0"}, {7, "7"}, {1000, "1000"}, {4294967295u, "4294967295"}};
  for (auto [value, text] : cases) {
    char buf[16];
    std::memset(buf, 'x', sizeof buf);
    char* end = integer_to_text(value, buf);
    EXPECT_STREQ(buf, text);
    // The end lies past the terminating zero: buf + 5 for "1000".
    EXPECT_EQ(end, buf + std::strlen(text) + 1) << text;
  }
}

TEST(NumberText, Floats) {
  // Magnitudes beyond 4294967295 are clamped to it, and NaN becomes 0.0.
  const std::pair<float, const char*> cases[] = {
      {2.25f, " 2.25"},       {3.0f, " 3.0"},           {0.1f, " 0.100000"},   {1.0f / 3.0f, " 0.333333"},
      {123.456f, " 123.456001"}, {0.0000001f, " 0.000000"}, {-0.5f, "-0.5"},     {0.0f, " 0.0"},
      {-0.0f, "-0.0"},        {-233.0f, "-233.0"},      {4294967296.0f, " 4294967295.0"},
      {NAN, " 0.0"},          {-INFINITY, "-4294967295.0"},
  };
  for (auto [value, text] : cases) {
    char buf[32];
    std::memset(buf, 'x', sizeof buf);
    buf[0] = ' ';
    // The minus sign goes into the byte before the given pointer, so callers must own that byte
    // and preset it to a space.
    char* end = float_to_text(value, buf + 1);
    EXPECT_EQ(std::string(buf, end), text);
    // Unlike the integer form, no terminating zero is written.
    EXPECT_EQ(*end, 'x') << text << ": nothing written after the last digit";
  }
}

}  // namespace
}  // namespace tv
