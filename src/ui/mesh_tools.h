// The mesh check report (K), hole filling (L) and coherent orientation (G): commands beside the
// panel's, on keys the panel leaves free and in the headless script.
#pragma once
#include <string>
#include <vector>

#include "ui/program.h"

namespace tv {

constexpr uint16_t kCheckKey = 0x4B, kFillHolesKey = 0x4C, kOrientKey = 0x47, kMakeSolidKey = 0x4A;  // K, L, G, J

// The check report of the current object, one "Name: value" line each; with `marks`, also
// where its problems lie.
std::vector<std::string> check_report(const Program& program, ReportOverlay::Marks* marks = nullptr);

// K: shows the report over the view until the next click or key.
void handle_check(Program& program);
// L: closes every hole, then the full refresh; the strip says what was done.
void handle_fill_holes(Program& program);
// G: coherent orientation, then the full refresh; the strip says how many faces turned.
void handle_orient(Program& program);
// J: make solid, then the full refresh when the object changed; the strip says what was done
// or what is left.
void handle_make_solid(Program& program);

// Draws the shown report in a dark box at the view's top-left corner.
void draw_report_overlay(Program& program);

}  // namespace tv
