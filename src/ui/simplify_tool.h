// Simplification as a command beside the panel's: on a key the panel leaves free and in the
// headless script.
#pragma once
#include <cstdint>
#include <string>

#include "ui/program.h"
#include "mesh/simplify.h"

namespace tv {

constexpr uint16_t kSimplifyKey = 0x59;  // Y
constexpr double kSimplifyKeyRatio = 0.5;  // Y halves the faces, with no error bound

// The strip's line: "Simplify: 43,070 -> 4,306 faces, error 0.00239".
std::string simplify_text(const Simplifying& r);

// Simplifies the object, then the full refresh; the strip says what was done.
void handle_simplify(Program& program, const SimplifyOptions& options);
// The key's form: half the faces, no error bound.
void handle_simplify_key(Program& program);

}  // namespace tv
