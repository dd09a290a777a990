/*
 * Repairs a triangle mesh in stages on a working copy and installs the outcome in the store. The
 * store form first judges the object as it stands and returns early when it is solid with no
 * shared positions; otherwise it copies the arrays into a SolidMesh and runs the chain on that.
 * Each stage edits the same mesh in place and relies on the ones before it, so their order
 * matters. Figures gather in one report, which the text function turns into a feedback line. The
 * store is written in a single step near the end, so a stop or a memory failure before it leaves
 * the object alone.
 */
#include "mesh/make_solid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "core/memory.h"
#include "mesh/solid_stages.h"

namespace tv {
namespace {

// The tolerance of the fallback weld, as a fraction of the bounding box's diagonal.
constexpr float kNoiseWeld = 1e-5f;

// Sorting puts equal edge keys side by side, so a run of length one is an edge with a single use.
// One lone triangle gives 3 edges, 3 open, and 6 > 3 holds; exactly half open does not count, nor
// does a mesh without faces.
bool mostly_open(const SolidMesh& m) {
  const SeamVector<uint64_t> keys = records_by_vertex<uint64_t>(
      vertex_bound(m.faces),
      [&m](auto&& emit) {
        // Both directions of an edge are filed under its lower vertex number: 5 to 2 and 2 to 5
        // both go to vertex 2, where their keys can meet.
        for (const Face& f : m.faces)
          for (int c = 0; c < 3; ++c) emit(std::min(f[c], f[(c + 1) % 3]), undirected_key(f[c], f[(c + 1) % 3]));
      },
      std::less<uint64_t>());
  size_t edges = 0, open = 0;
  for (size_t i = 0; i < keys.size();) {
    size_t j = i;
    while (j < keys.size() && keys[j] == keys[i]) ++j;
    ++edges;
    open += j - i == 1;
    i = j;
  }
  return edges > 0 && 2 * open > edges;
}

// True when two vertices stand at one position. The verdict takes them as one vertex, but the
// program's own faces and edges go by vertex numbers: such a mesh still needs the weld.
bool positions_shared(const MeshStore& s) {
  const SeamVector<uint32_t> first = join_equal_positions(s.vertices, s.vertexCount);
  for (uint32_t i = 0; i < s.vertexCount; ++i)
    if (first[i] != i) return true;
  return false;
}

// Non-finite points are skipped, since one infinite coordinate would make the weld tolerance
// infinite. A box of 3 x 4 x 12 gives 13, hence a fallback tolerance of 0.00013.
float diagonal(const SolidMesh& m) {
  float lo[3] = {HUGE_VALF, HUGE_VALF, HUGE_VALF}, hi[3] = {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
  for (const Vec3& p : m.vertices) {
    if (!finite_point(p)) continue;
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], (&p.x)[k]), hi[k] = std::max(hi[k], (&p.x)[k]);
  }
  // The limits are still crossed when no finite point was met, an empty mesh included.
  if (lo[0] > hi[0]) return 0;
  return std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) + (hi[2] - lo[2]) * (hi[2] - lo[2]));
}

}  // namespace

// The checks of the chain: the input's verdict, the eight stages, the result's verdict.
constexpr uint32_t kSolidChecks = 10;

MakeSolidReport make_solid_mesh(SolidMesh& m, const MakeSolidOptions& options) {
  Progress untold;
  return make_solid_mesh(m, options, untold);
}

// Stage numbers start at 2 because make_solid has already told 0 and 1. A stop returns at once
// with `cancelled` set and the figures so far, facesOut still 0 if the last stages were not
// reached.
MakeSolidReport make_solid_mesh(SolidMesh& m, const MakeSolidOptions& options, Progress& progress) {
  MakeSolidReport r;
  auto stop_after = [&](uint32_t stage) { return r.cancelled = !progress.at(stage, kSolidChecks); };
  r.facesIn = uint32_t(m.faces.size());
  r.verticesWelded = weld_solid(m, options.weldTolerance);
  // A soup whose corners were written with noise: most edges still open after joining equal
  // positions. Join within a hair of the size instead.
  if (options.weldTolerance == 0 && mostly_open(m)) r.verticesWelded += weld_solid(m, kNoiseWeld * diagonal(m));
  if (stop_after(2)) return r;
  r.facesRemoved += remove_unusable_faces(m);
  r.facesRemoved += remove_duplicate_faces(m);
  r.facesRemoved += remove_slivers(m);
  if (stop_after(3)) return r;
  const ManifoldSplit split = split_non_manifold(m);
  r.nonManifoldEdges = split.edges;
  r.nonManifoldVertices = split.vertices;
  if (stop_after(4)) return r;
  r.facesTurned += orient_outward(m, false).facesTurned;
  if (stop_after(5)) return r;
  const HoleFill fill = fill_solid_holes(m, true);
  r.holesFilled = fill.holes;
  r.facesAdded = fill.facesAdded;
  // Patches can meet the rest where a hole's rim was pinched: take such places apart again.
  EdgeList edges;
  // The edge list taken here goes on to remove_flat_shells, so nothing may change the faces
  // between the two calls.
  const ManifoldSplit after = split_non_manifold(m, &edges);
  r.nonManifoldVertices += after.vertices;
  if (stop_after(6)) return r;
  r.flatFacesRemoved = remove_flat_shells(m, &edges);
  if (stop_after(7)) return r;
  const uint32_t workers = clamp_parts(options.threads);
  const IntersectionRepair cut = remove_self_intersections(m, options.intersectionRounds, workers);
  r.intersectingFacesRebuilt = cut.facesRebuilt;
  if (stop_after(8)) return r;
  // Every stage since the first orientation keeps the winding coherent: only whole shells
  // may still need turning.
  r.facesTurned += orient_outward(m, true, false).facesTurned;
  // Comes before the verdict, so that the arrays judged are the very ones make_solid later
  // installs.
  remove_unused_solid_vertices(m);
  r.facesOut = uint32_t(m.faces.size());
  if (stop_after(9)) return r;
  r.after = check_solid(m.vertices.data(), uint32_t(m.vertices.size()), m.faces.data(), uint32_t(m.faces.size()),
                        std::min(workers, kRunnerParts));
  return r;
}

MakeSolidReport make_solid(MeshStore& store, const MakeSolidOptions& options) {
  Progress untold;
  return make_solid(store, options, untold);
}

MakeSolidReport make_solid(MeshStore& store, const MakeSolidOptions& options, Progress& progress) {
  MakeSolidReport r;
  SolidMesh m;
  // A fresh report, so that counts from a half-done chain are not shown as work on the object.
  auto cancelled = [] {
    MakeSolidReport stopped;
    stopped.cancelled = true;
    return stopped;
  };
  try {
    if (!progress.at(0, kSolidChecks)) return cancelled();
    r.before = check_solid(store.vertices, store.vertexCount, store.faces, store.faceCount,
                           std::min(clamp_parts(options.threads), kRunnerParts));
    if (!progress.at(1, kSolidChecks)) return cancelled();
    if (r.before.solid && !positions_shared(store)) {
      r.alreadySolid = true;
      r.after = r.before;
      r.facesIn = r.facesOut = store.faceCount;
      return r;
    }
    m.vertices.assign(store.vertices, store.vertices + store.vertexCount);
    m.faces.assign(store.faces, store.faces + store.faceCount);
    // The chain returns a whole new report, which would overwrite the input's verdict; it is put
    // back afterwards.
    const SolidVerdict before = r.before;
    r = make_solid_mesh(m, options, progress);
    if (r.cancelled) return cancelled();
    r.before = before;
  } catch (const std::bad_alloc&) {
    // Only the local working mesh had been edited when the allocation failed, so there is nothing
    // to undo in the store.
    report_memory_fail(*store.reporter);
    MakeSolidReport failed;
    failed.memoryFailed = true;
    return failed;
  }
  // The report goes back with `changed` false and the verdict telling what is left.
  if (!r.after.solid && !options.keepPartial) return r;
  // The copy is complete before the store is touched; a failure here is told by an empty copy, not
  // by an exception.
  const BaseCopy copy =
      copy_base_arrays(m.vertices.data(), uint32_t(m.vertices.size()), m.faces.data(), uint32_t(m.faces.size()));
  if (!copy) {
    report_memory_fail(*store.reporter);
    MakeSolidReport failed;
    failed.memoryFailed = true;
    return failed;
  }
  install_base_copy(store, copy);
  r.changed = true;
  return r;
}

// The early outcomes are tested first because their reports hold no finished result. The counts
// reach the line only when the result is solid; otherwise the verdict on what is left replaces
// them.
std::string make_solid_text(const MakeSolidReport& r) {
  if (r.memoryFailed) return "make solid: not enough memory, nothing changed";
  if (r.cancelled) return "make solid cancelled: object unchanged";
  if (r.alreadySolid) return "make solid: already solid";
  std::string s;
  add_count(s, r.verticesWelded, "vertex welded", "vertices welded");
  add_count(s, r.facesRemoved, "bad face removed", "bad faces removed");
  add_count(s, r.nonManifoldEdges, "non-manifold edge taken apart", "non-manifold edges taken apart");
  add_count(s, r.nonManifoldVertices, "non-manifold vertex split", "non-manifold vertices split");
  add_count(s, r.holesFilled, "hole filled", "holes filled");
  add_count(s, r.facesTurned, "face turned", "faces turned");
  add_count(s, r.flatFacesRemoved, "face of a flat piece removed", "faces of flat pieces removed");
  add_count(s, r.intersectingFacesRebuilt, "intersecting face rebuilt", "intersecting faces rebuilt");
  if (r.after.solid) return "make solid:" + (s.empty() ? std::string(" nothing to change") : s) + "; solid";
  std::string left = verdict_line(r.after);
  // A partial result installed through keepPartial has `changed` set and so goes without this
  // suffix.
  if (!r.changed) left += " (object unchanged)";
  return left;
}

}  // namespace tv
