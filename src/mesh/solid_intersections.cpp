// Self-intersection removal of make-solid. First the crossings are cut exactly and the union
// kept (solid_cut.cpp); what that leaves, and everything when the cut result is not solid,
// goes the way that always ends: the faces of every intersecting pair and a ring around them go, the holes left are filled, and the search runs again on the result, with a
// wider ring each round, until no pair is left or the rounds run out. Where the crossing was
// between two shells, the rims left facing each other are joined first, so that a part pushed
// into a solid ends up united with it rather than cut off.
#include <algorithm>

#include "mesh/solid_check.h"
#include "mesh/solid_cut.h"
#include "mesh/solid_stages.h"

namespace tv {
namespace {

IntersectionRepair refill_rounds(SolidMesh& m, uint32_t maxRounds) {
  IntersectionRepair r;
  for (uint32_t round = 0;; ++round) {
    const SeamVector<uint32_t> rep = join_equal_positions(m.vertices.data(), uint32_t(m.vertices.size()));
    SeamVector<Face> joined(m.faces.size());
    for (size_t f = 0; f < m.faces.size(); ++f) joined[f] = {rep[m.faces[f].a], rep[m.faces[f].b], rep[m.faces[f].c]};
    const auto pairs = intersecting_face_pairs(m.vertices.data(), joined.data(), uint32_t(joined.size()));
    r.pairsLeft = uint32_t(pairs.size());
    if (pairs.empty() || round == maxRounds) break;
    ++r.rounds;
    SeamVector<uint8_t> drop(m.faces.size()), marked(m.vertices.size());
    for (const auto& [f, g] : pairs) drop[f] = drop[g] = 1;
    // Rings: every face with a corner on a removed face goes too, once more each round (the
    // first round takes the intersecting faces alone, which is all a pushed-through corner
    // needs).
    for (uint32_t ring = 0; ring < round; ++ring) {
      for (size_t f = 0; f < m.faces.size(); ++f)
        if (drop[f])
          for (int c = 0; c < 3; ++c) marked[rep[m.faces[f][c]]] = 1;
      for (size_t f = 0; f < m.faces.size(); ++f)
        if (marked[rep[m.faces[f].a]] || marked[rep[m.faces[f].b]] || marked[rep[m.faces[f].c]]) drop[f] = 1;
    }
    size_t out = 0;
    for (size_t f = 0; f < m.faces.size(); ++f)
      if (!drop[f]) m.faces[out++] = m.faces[f];
    r.facesRebuilt += uint32_t(m.faces.size() - out);
    m.faces.resize(out);
    split_non_manifold(m);
    // Pieces cut loose can close up wound inwards (an open piece is never turned whole).
    // Removing faces turns none, so the winding still agrees across every edge.
    orient_outward(m, false, false);
    bridge_facing_loops(m);
    fill_solid_holes(m);
    split_non_manifold(m);
    remove_flat_shells(m);
    // Pieces closed by the fill are turned to enclose their volume before the test of what
    // lies inside what; patches and strips are wound like their rims.
    orient_outward(m, false, false);
    remove_enclosed_shells(m);
  }
  return r;
}

// Whether the mesh passes the exact verdict once its shells are turned, as the chain's last
// stage will turn them.
bool solid_when_turned(const SolidMesh& m) {
  SolidMesh t = m;
  orient_outward(t, true, false);
  return check_solid(t.vertices.data(), uint32_t(t.vertices.size()), t.faces.data(), uint32_t(t.faces.size())).solid;
}

}  // namespace

IntersectionRepair remove_self_intersections(SolidMesh& m, uint32_t maxRounds) {
  SolidMesh before = m;
  const CutRepair cut = cut_self_intersections(m);
  if (cut.pairs == 0) return {};
  if (cut.facesCut > 0) {
    IntersectionRepair r = refill_rounds(m, maxRounds);
    if (r.pairsLeft == 0 && solid_when_turned(m)) {
      r.facesCut = cut.facesCut;
      r.facesRebuilt += cut.facesCut;
      return r;
    }
    m = std::move(before);
  }
  return refill_rounds(m, maxRounds);
}

}  // namespace tv
