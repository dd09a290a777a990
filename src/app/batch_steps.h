// The repair steps `torvane repair --steps` names, as one table: each row a step's name, the
// window command it matches, and the function that runs it on a mesh store holding the
// file's own coordinates.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/mesh_store.h"
#include "core/progress.h"
#include "mesh/make_solid.h"
#include "mesh/simplify.h"

namespace tv {

struct StepSettings {
  double weldTolerance = 0;  // of the bounding box's largest side; 0 joins equal positions only
  uint32_t threads = 1;      // for the steps whose result does not depend on it
  Progress* progress = nullptr;  // told by the long steps (make solid, the inside faces' views)
  SimplifyOptions simplify;      // the simplify step's share of faces to keep and error bound
};

// What a step did: named counts, in the order the step gives them.
struct StepCount {
  const char* name;
  uint64_t value;
};
struct StepOutcome {
  std::vector<StepCount> counts;
  bool ok = true;  // false: the step could not run (no memory); the mesh is as it was
};

using StepFunction = StepOutcome (*)(MeshStore& store, const StepSettings& settings);

struct RepairStep {
  const char* name;   // as --steps names it
  const char* label;  // the window's command it does, also accepted by --steps
  StepFunction run;
};

const std::vector<RepairStep>& repair_steps();

// The step called `name` (a row's name or label), or nullptr.
const RepairStep* find_repair_step(std::string_view name);

// The make-solid step, also giving make solid's own report (its verdicts of the input and of
// the result).
StepOutcome run_make_solid_step(MeshStore& store, const StepSettings& settings, MakeSolidReport& report);

// The steps run when --steps is not given.
extern const char kDefaultRepairSteps[];

// Splits a comma-separated list into steps; false with `error` naming an unknown one.
bool parse_step_list(const std::string& list, std::vector<const RepairStep*>& steps, std::string& error);

}  // namespace tv
