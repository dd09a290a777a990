// The simplify command.
#include "ui/simplify_tool.h"

#include <cstdio>

#include "ui/feedback.h"
#include "ui/handlers.h"
#include "ui/panel.h"

namespace tv {

std::string simplify_text(const Simplifying& r) {
  if (!r.changed) return "Simplify: no face removed (" + grouped(r.facesBefore) + " faces)";
  char error[32];
  // Three significant digits: 0.0023917 prints as 0.00239, well within the 32 bytes.
  std::snprintf(error, sizeof error, "%.3g", r.error);
  return "Simplify: " + grouped(r.facesBefore) + " -> " + grouped(r.facesAfter) + " faces, error " + error;
}

void handle_simplify(Program& program, const SimplifyOptions& options) {
  const Simplifying r = simplify_mesh(program.mesh, options, program.progress);
  // A failed or cancelled run leaves the result sets alone and shows no message from here.
  if (r.memoryFailed || r.cancelled) return;
  if (r.changed) {
    // Results found on the old geometry no longer fit, so they go before the refresh.
    clear_results(program);
    run_full_refresh(program);
  }
  show_message(program, simplify_text(r).c_str());
}

// The -1 sets no error bound: 43,070 faces aim at 21,535.
void handle_simplify_key(Program& program) { handle_simplify(program, {kSimplifyKeyRatio, -1}); }

}  // namespace tv
