// Integer to text and float to text, as the statistics block and the ASC writer use them.
#include "core/number_text.h"

#include <cmath>
#include <cstring>

namespace tv {

char* integer_to_text(uint32_t value, char* dest) {
  char digits[36];
  int n = 0;
  do {
    digits[n++] = char('0' + value % 10);
    value /= 10;
  } while (value);
  while (n) *dest++ = digits[--n];
  *dest++ = 0;
  return dest;
}

char* float_to_text(float value, char* dest) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  const bool negative = bits >> 31;
  // Every step is exact in long double (a float's 24 bits plus four per fraction digit), so
  // truncation toward zero gives the digits the text needs.
  long double v = std::fabs((long double)value);
  if (!(v == v)) v = 0;  // a non-number is written as 0.0 (with its sign bit)
  // The integer routine cannot write 2^32 or more; such magnitudes saturate.
  const uint32_t whole = v >= 4294967295.0L ? 4294967295u : uint32_t(v);
  char* p = integer_to_text(whole, dest);
  p[-1] = '.';
  long double frac = v - whole;
  if (!(frac >= 0) || frac >= 1) frac = 0;  // infinities and saturated values
  for (int i = 0; i < 6; ++i) {
    frac *= 10;
    const int digit = int(frac);
    *p++ = char('0' + digit);
    frac -= digit;
    if (frac == 0) break;
  }
  if (negative) dest[-1] = '-';
  return p;
}

}  // namespace tv
