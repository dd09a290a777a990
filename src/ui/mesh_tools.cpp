// The check report, hole filling and coherent orientation commands.
#include "ui/mesh_tools.h"

#include <algorithm>
#include <string>

#include "core/draw.h"
#include "mesh/coherent_orientation.h"
#include "mesh/holes.h"
#include "mesh/make_solid.h"
#include "mesh/mesh_check.h"
#include "render/check_marks.h"
#include "ui/handlers.h"
#include "ui/panel.h"

namespace tv {

// The check gets the reciprocal of the stored unit scale, so a scale of 0.5 measures with a factor
// of 2; an object without known units is measured with 1. A null `marks` is passed straight on to
// check_mesh.
std::vector<std::string> check_report(const Program& program, ReportOverlay::Marks* marks) {
  const MeshStore& m = program.mesh;
  // In the file's own units where the object was read from a file.
  MeshReport r = check_mesh(m, m.units.known ? 1.0 / m.units.scale : 1.0, marks);
  r.fileUnits = m.units.known;
  return report_lines(r);
}

void handle_check(Program& program) {
  // Replaces the old lines, so repeated checks do not pile up. This call also fills the marks, so
  // it has to come before the legend that is built from them.
  program.report.lines = check_report(program, &program.report.marks);
  for (std::string& line : check_mark_legend(program.report.marks)) program.report.lines.push_back(std::move(line));
}

void handle_fill_holes(Program& program) {
  const HoleFilling r = fill_holes(program.mesh);
  // Leaves before the refresh and the note, so the handler itself posts nothing in this case.
  if (r.memoryFailed) return;
  std::string text = r.holes == 0 ? "Fill holes: no hole found"
                                  : "Fill holes: " + std::to_string(r.holes) + (r.holes == 1 ? " hole" : " holes") +
                                        " closed with " + std::to_string(r.facesAdded) + " faces";
  // With no hole found only the note is posted, and the results and the view stay as they are.
  if (r.holes) {
    clear_results(program);
    run_full_refresh(program);
  }
  post_note(program.notes, text);
}

void handle_orient(Program& program) {
  MeshStore& m = program.mesh;
  const Orienting r = orient_coherently(m);
  std::string text = "Orient: " + std::to_string(r.facesTurned) + (r.facesTurned == 1 ? " face" : " faces") + " turned";
  // Added even when no face turned, since conflicts can remain without any change to the mesh.
  if (r.conflictsLeft) text += ", " + std::to_string(r.conflictsLeft) + " edges cannot agree";
  if (r.facesTurned) {
    clear_results(program);
    run_full_refresh(program);
  }
  post_note(program.notes, text);
}

void handle_make_solid(Program& program) {
  const MakeSolidReport r = make_solid(program.mesh, {}, program.progress);
  if (r.changed) {
    clear_results(program);
    run_full_refresh(program);
  }
  // Drawn into the strip at once rather than posted as a note, and after the refresh.
  show_message(program, make_solid_text(r).c_str());
}

void draw_report_overlay(Program& program) {
  const std::vector<std::string>& lines = program.report.lines;
  uint32_t* view = program.buffers.renderView;
  const int w = program.layout.viewWidth, h = program.layout.viewHeight;
  if (lines.empty() || !view || w <= 0 || h <= 0) return;
  constexpr int kGlyphW = 8, kRowH = 16, kMargin = 8;
  size_t longest = 0;
  for (const std::string& l : lines) longest = std::max(longest, l.size());
  const int boxW = std::min(w - 1, int(longest) * kGlyphW + 2 * kMargin);
  // Three lines give 3 * 16 + 16 = 64 rows, unless the view is too low.
  const int boxH = std::min(h - 1, int(lines.size()) * kRowH + 2 * kMargin);
  for (int y = 0; y < boxH; ++y) std::fill_n(view + size_t(y) * w, boxW, 0x202020u);
  // Text is not clipped by draw_text: only whole lines that fit are drawn, cut to the box.
  const size_t fitChars = size_t(std::max(0, (boxW - 2 * kMargin) / kGlyphW));
  for (size_t i = 0; i < lines.size(); ++i) {
    const int y = kMargin + int(i) * kRowH;
    // With a box of 49 rows, lines start at 8 and 24; the third would end at 40 + 16 = 56, so
    // drawing stops there.
    if (y + kRowH > boxH) break;
    const std::string l = lines[i].substr(0, fitChars);
    draw_text(view, w, kMargin, y, l.c_str(), Font::Normal);
  }
}

}  // namespace tv
