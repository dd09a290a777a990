// The repair steps of the batch subcommands, each the window's operation run on the store.
#include "app/batch_steps.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/fit.h"
#include "core/math.h"
#include "core/memory.h"
#include "core/parallel.h"
#include "mesh/coherent_orientation.h"
#include "mesh/cracks.h"
#include "mesh/dead_faces.h"
#include "mesh/edges.h"
#include "mesh/holes.h"
#include "mesh/inside_faces.h"
#include "mesh/make_solid.h"
#include "mesh/unused_vertices.h"
#include "mesh/weld.h"

namespace tv {
namespace {

// Joins vertices at exactly the same position (0 and -0 alike) into the lowest-numbered one,
// then drops the vertices no face uses.
void join_equal_positions(MeshStore& s) {
  // Works on a list of vertex numbers, not on the vertices: sorting brings equal positions side by
  // side, and `target` then gives each vertex the one that stands for it.
  std::vector<uint32_t> order(s.vertexCount);
  std::iota(order.begin(), order.end(), 0u);
  const Vec3* v = s.vertices;
  auto less = [v](uint32_t a, uint32_t b) {
    if (v[a].x != v[b].x) return v[a].x < v[b].x;
    if (v[a].y != v[b].y) return v[a].y < v[b].y;
    if (v[a].z != v[b].z) return v[a].z < v[b].z;
    // The number breaks ties, so within a run of equal positions the lowest-numbered vertex comes
    // first and becomes the one kept.
    return a < b;
  };
  // Non-numbers compare with nothing: they keep their own vertex.
  auto finite = [v](uint32_t i) { return std::isfinite(v[i].x) && std::isfinite(v[i].y) && std::isfinite(v[i].z); };
  // Must come before the sort: a NaN coordinate would break the strict ordering std::sort relies
  // on. The vertices taken out keep the identity entry in `target`.
  order.erase(std::remove_if(order.begin(), order.end(), [&](uint32_t i) { return !finite(i); }), order.end());
  std::sort(order.begin(), order.end(), less);
  std::vector<uint32_t> target(s.vertexCount);
  std::iota(target.begin(), target.end(), 0u);
  // Each vertex takes the target its left neighbour has already been given, so a whole run ends at
  // its first member. With 2, 5 and 9 at one position, target[5] becomes 2, and target[9] then
  // copies that 2.
  for (size_t i = 1; i < order.size(); ++i) {
    const Vec3 &a = v[order[i - 1]], &b = v[order[i]];
    if (a.x == b.x && a.y == b.y && a.z == b.z) target[order[i]] = target[order[i - 1]];
  }
  // A corner that names no existing vertex is left as it stands, since `target` has no entry for
  // it.
  for (uint32_t f = 0; f < s.faceCount; ++f)
    for (int k = 0; k < 3; ++k)
      if (s.faces[f][k] < s.vertexCount) s.faces[f][k] = target[s.faces[f][k]];
  remove_unused_vertices(s);
}

// The window's weld ("Rm red ver") compares projected positions against a tolerance in
// pixels; here the positions are the object's own, scaled so that the tolerance is one unit.
bool weld_within(MeshStore& s, double tolerance) {
  // fmin and fmax pass over a NaN operand, so NaN coordinates do not spoil the box; infinite ones
  // do reach it.
  float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  for (uint32_t i = 0; i < s.vertexCount; ++i) {
    const float p[3] = {s.vertices[i].x, s.vertices[i].y, s.vertices[i].z};
    for (int k = 0; k < 3; ++k) lo[k] = std::fmin(lo[k], p[k]), hi[k] = std::fmax(hi[k], p[k]);
  }
  const double side = std::max({double(hi[0]) - lo[0], double(hi[1]) - lo[1], double(hi[2]) - lo[2]});
  // An empty store gives a side of minus infinity, a box without extent gives 0, and an infinite
  // coordinate gives an infinite side. Each leaves the mesh unchanged and counts as success; the
  // test also keeps a zero side out of the division below.
  if (!(side > 0) || !std::isfinite(side)) return true;
  if (!mesh_allocation(s, AllocMode::DerivedOnly)) return false;
  // With a tolerance of 0.001 and a largest side of 50, the merging distance is 0.05 and `unit` is
  // 20, so two points 0.05 apart end up 1 apart.
  const double unit = 1.0 / (tolerance * side);
  // The box's low corner is subtracted in double before narrowing to float, so an object far from
  // the origin keeps its fine differences.
  for (uint32_t i = 0; i < s.vertexCount; ++i)
    s.screenVertices[i] = {float((double(s.vertices[i].x) - lo[0]) * unit), float((double(s.vertices[i].y) - lo[1]) * unit),
                           float((double(s.vertices[i].z) - lo[2]) * unit)};
  // The area has to take in every scaled position. In the example above these run from 0 to 1000,
  // and the area from -1 to 1002.
  const float edge = float(side * unit) + 2.0f;
  const float areaMin[2] = {-1.0f, -1.0f}, areaMax[2] = {edge, edge};
  weld_vertices(s, 1.0f, kWeldXYZ, areaMin, areaMax);
  mesh_release(s, ReleaseMode::KeepBase);
  return true;
}

StepOutcome step_weld(MeshStore& s, const StepSettings& settings) {
  const uint32_t before = s.vertexCount;
  StepOutcome out;
  if (settings.weldTolerance > 0) out.ok = weld_within(s, settings.weldTolerance);
  else join_equal_positions(s);
  // Taken from the vertex count alone, so on the equal-positions path it also includes vertices
  // that no face used beforehand.
  out.counts = {{"vertices_merged", before - s.vertexCount}};
  return out;
}

StepOutcome step_dead_faces(MeshStore& s, const StepSettings&) {
  const uint32_t before = s.faceCount;
  remove_dead_faces(s);
  // `ok` is not given here and keeps its default of true.
  return {{{"faces_removed", before - s.faceCount}}};
}

StepOutcome step_unused_vertices(MeshStore& s, const StepSettings&) {
  const uint32_t before = s.vertexCount;
  remove_unused_vertices(s);
  return {{{"vertices_removed", before - s.vertexCount}}};
}

StepOutcome step_fill_holes(MeshStore& s, const StepSettings&) {
  const HoleFilling r = fill_holes(s);
  StepOutcome out{{{"holes_closed", r.holes}, {"faces_added", r.facesAdded}, {"vertices_added", r.verticesAdded}}};
  out.ok = !r.memoryFailed;
  return out;
}

StepOutcome step_orient(MeshStore& s, const StepSettings&) {
  const Orienting r = orient_coherently(s.faces, s.faceCount, s.vertices, s.vertexCount);
  return {{{"faces_turned", r.facesTurned}, {"pieces_turned", r.piecesTurned}, {"conflicts_left", r.conflictsLeft}}};
}

StepOutcome step_cracks(MeshStore& s, const StepSettings& settings) {
  // The clean-up comes before the edges are extracted, so that these are built from the faces and
  // vertex numbers that remove_cracks then works on.
  remove_dead_faces(s);
  remove_unused_vertices(s);
  extract_edges(s);
  const uint32_t added = remove_cracks(s, clamp_parts(settings.threads));
  remove_dead_faces(s);  // the split faces were marked as dead ones
  mesh_release(s, ReleaseMode::KeepBase);
  // Each split face counts as two added ones, so 6 added faces are reported as 3 split. Faces
  // dropped by the clean-up at the start are not in this count.
  return {{{"faces_split", added / 2}}};
}

// The views are drawn of the object fitted into the unit cube, as in the window: the pass
// runs on a fitted copy of the positions, which it does not change.
StepOutcome step_inside_faces(MeshStore& s, const StepSettings& settings) {
  const uint32_t before = s.faceCount;
  // Sized by the store's capacity, not its count, because this block stands in for the store's own
  // vertex array during the pass.
  Vec3* fitted = alloc_array<Vec3>(size_t(s.vertexCapacity), kVerticesSlack);
  // Nothing in the store has been touched yet, so a failed allocation leaves the mesh as it was.
  if (!fitted) return {{}, false};
  std::copy(s.vertices, s.vertices + s.vertexCount, fitted);
  fit_to_unit_cube(fitted, s.vertexCount, FitMode::Scale);
  SineTable sine;
  build_sine_table(sine);
  // From here to the second swap the store holds the fitted copy and `fitted` the object's own
  // positions. A return in between would leave scaled coordinates in the store and lose the
  // original block.
  std::swap(fitted, s.vertices);
  Progress untold;
  remove_inside_faces(s, sine, clamp_parts(settings.threads), settings.progress ? *settings.progress : untold);
  std::swap(fitted, s.vertices);
  release_block(fitted);
  // Has to wait until the object's own positions are back, as it is these that must be compacted
  // along with the faces' vertex numbers.
  remove_unused_vertices(s);
  return {{{"faces_removed", before - s.faceCount}}};
}

// The whole chain in one step: the object is replaced only by a solid result, so a file that
// cannot be made solid is written as it came and its record says what is left.
StepOutcome step_make_solid(MeshStore& s, const StepSettings& settings) {
  MakeSolidReport unused;
  return run_make_solid_step(s, settings, unused);
}

StepOutcome step_simplify(MeshStore& s, const StepSettings& settings) {
  Progress untold;
  const Simplifying r = simplify_mesh(s, settings.simplify, settings.progress ? *settings.progress : untold);
  StepOutcome out{{{"faces_before", r.facesBefore}, {"faces_after", r.facesAfter}}};
  out.ok = !r.memoryFailed;
  return out;
}

}  // namespace

const std::vector<RepairStep>& repair_steps() {
  // Built once, on the first call, and never changed, so the row pointers handed out by
  // find_repair_step and parse_step_list stay valid.
  static const std::vector<RepairStep> kSteps = {
      {"weld", "Rm red ver", step_weld},
      {"dead-faces", "Rm dead tr", step_dead_faces},
      {"unused-vertices", "Rm unu ver", step_unused_vertices},
      {"cracks", "Rm cracks", step_cracks},
      {"inside-faces", "Rm ins fac", step_inside_faces},
      {"fill-holes", "fill holes", step_fill_holes},
      {"orient", "orient", step_orient},
      {"make-solid", "make solid", step_make_solid},
      {"simplify", "simplify", step_simplify},
  };
  return kSteps;
}

StepOutcome run_make_solid_step(MeshStore& s, const StepSettings& settings, MakeSolidReport& r) {
  Progress untold;
  MakeSolidOptions options;
  options.threads = settings.threads;
  r = make_solid(s, options, settings.progress ? *settings.progress : untold);
  StepOutcome out{{{"vertices_welded", r.verticesWelded},
                   {"faces_removed", r.facesRemoved},
                   {"non_manifold_edges_split", r.nonManifoldEdges},
                   {"non_manifold_vertices_split", r.nonManifoldVertices},
                   {"faces_turned", r.facesTurned},
                   {"holes_filled", r.holesFilled},
                   {"faces_added", r.facesAdded},
                   {"flat_faces_removed", r.flatFacesRemoved},
                   {"intersecting_faces_rebuilt", r.intersectingFacesRebuilt},
                   {"solid", r.after.solid ? 1u : 0u}}};
  // Only a lack of memory makes the step fail. A result that is not solid still gives ok = true,
  // with the "solid" count at 0.
  out.ok = !r.memoryFailed;
  return out;
}

const char kDefaultRepairSteps[] = "make-solid";

const RepairStep* find_repair_step(std::string_view name) {
  // The match is exact, including case and spaces.
  for (const RepairStep& s : repair_steps())
    if (name == s.name || name == s.label) return &s;
  return nullptr;
}

bool parse_step_list(const std::string& list, std::vector<const RepairStep*>& steps, std::string& error) {
  steps.clear();
  size_t at = 0;
  // For "weld,orient" the comma is at 4, so `at` moves to 5; the next search finds none and stops
  // at the size, 11, and `at` becomes 12, ending the loop. Because of the <=, an empty list or a
  // trailing comma yields an empty name, which is refused as unknown.
  while (at <= list.size()) {
    const size_t comma = std::min(list.find(',', at), list.size());
    const std::string name = list.substr(at, comma - at);
    const RepairStep* s = find_repair_step(name);
    if (!s) {
      error = "unknown step \"" + name + "\"";
      return false;
    }
    // Steps keep the order of the list, and a repeated name is added again. After a failure
    // `steps` still holds those read before the unknown name.
    steps.push_back(s);
    at = comma + 1;
  }
  return true;
}

}  // namespace tv
