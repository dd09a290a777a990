// Numbers to text, as the statistics block and the ASC writer write them.
#pragma once
#include <cstdint>

namespace tv {

// Decimal digits of value, then a NUL. Returns the position just past the NUL.
char* integer_to_text(uint32_t value, char* dest);

// Integer part, ".", one to six fraction digits (truncated, stopping early at an exact 0),
// no terminator. A set sign bit writes "-" into dest[-1], which the caller provides.
// Returns the position just after the last digit.
char* float_to_text(float value, char* dest);

}  // namespace tv
