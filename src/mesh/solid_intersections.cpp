// Self-intersection removal of make-solid. First the crossings are cut exactly and the union
// kept (solid_cut.cpp); what that leaves, and everything when the cut result is not solid,
// goes the way that always ends: the faces of every intersecting pair and a ring around them go, the holes left are filled, and the search runs again on the result, with a
// wider ring each round, until no pair is left or the rounds run out. Where the crossing was
// between two shells, the rims left facing each other are joined first, so that a part pushed
// into a solid ends up united with it rather than cut off.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <numeric>
#include <tuple>

#include "core/parallel.h"
#include "mesh/mesh_check.h"
#include "mesh/solid_check.h"
#include "mesh/solid_cut.h"
#include "mesh/solid_stages.h"

namespace tv {
namespace {

using FacePairs = SeamVector<std::pair<uint32_t, uint32_t>>;

// Where each face of `m` stood among `kept`: the face there on the same corners, all of them
// where `at` has them; kCopied when `kept` holds those corners more than once; kChanged for
// the faces a round of cutting out and refilling made, rewrote or moved.
constexpr uint32_t kChanged = UINT32_MAX, kCopied = UINT32_MAX - 1;
SeamVector<uint32_t> face_origins(const SolidMesh& m, const SeamVector<Face>& kept, const SeamVector<Vec3>& at) {
  struct Corners {
    uint32_t lo, mid, hi, face;
  };
  auto corners = [](const Face& f, uint32_t face) {
    uint32_t c[3] = {f.a, f.b, f.c};
    std::sort(c, c + 3);
    return Corners{c[0], c[1], c[2], face};
  };
  const uint32_t bound = vertex_bound(kept);
  const SeamVector<Corners> before = records_by_vertex<Corners>(
      bound,
      [&](auto&& emit) {
        for (size_t f = 0; f < kept.size(); ++f) {
          const Corners c = corners(kept[f], uint32_t(f));
          emit(c.lo, c);
        }
      },
      [](const Corners& x, const Corners& y) { return std::tie(x.lo, x.mid, x.hi, x.face) < std::tie(y.lo, y.mid, y.hi, y.face); });
  SeamVector<uint32_t> first(size_t(bound) + 1);
  for (const Corners& c : before) ++first[c.lo + 1];
  std::partial_sum(first.begin(), first.end(), first.begin());
  auto unmoved = [&](uint32_t i) { return i < at.size() && std::memcmp(&at[i], &m.vertices[i], sizeof(Vec3)) == 0; };
  SeamVector<uint32_t> origin(m.faces.size(), kChanged);
  for (size_t f = 0; f < m.faces.size(); ++f) {
    const Face& g = m.faces[f];
    if (!(unmoved(g.a) && unmoved(g.b) && unmoved(g.c))) continue;
    const Corners c = corners(g, 0);
    if (c.lo >= bound) continue;
    for (uint32_t i = first[c.lo]; i < first[c.lo + 1]; ++i)
      if (before[i].mid == c.mid && before[i].hi == c.hi) {
        const bool copied = i + 1 < first[c.lo + 1] && before[i + 1].mid == c.mid && before[i + 1].hi == c.hi;
        origin[f] = copied ? kCopied : before[i].face;
        break;
      }
  }
  return origin;
}

// The faces (ascending) with no place among `kept`: those a round made, rewrote or moved.
SeamVector<uint32_t> changed_faces(const SolidMesh& m, const SeamVector<Face>& kept, const SeamVector<Vec3>& at) {
  const SeamVector<uint32_t> origin = face_origins(m, kept, at);
  SeamVector<uint32_t> changed;
  for (uint32_t f = 0; f < origin.size(); ++f)
    if (origin[f] == kChanged) changed.push_back(f);
  return changed;
}

// The crossing pairs of `m`, made from `before` whose pairs were `found`: those holding a face
// that is not a face of `before` as it was, searched near those faces, and the pairs of `found`
// between two faces that are. Whether two faces cross depends on their corners' positions and
// on which corners they share, that is, which stand at one position: for two faces as they
// were, that is as it was.
FacePairs pairs_since(const SolidMesh& m, const SolidMesh& before, const FacePairs& found, uint32_t parts) {
  const SeamVector<uint32_t> rep = join_equal_positions(m.vertices.data(), uint32_t(m.vertices.size()));
  SeamVector<Face> joined(m.faces.size());
  for (size_t f = 0; f < m.faces.size(); ++f) joined[f] = {rep[m.faces[f].a], rep[m.faces[f].b], rep[m.faces[f].c]};
  const SeamVector<uint32_t> origin = face_origins(m, before.faces, before.vertices);
  SeamVector<uint32_t> searched, now(before.faces.size(), kChanged);
  for (uint32_t f = 0; f < origin.size(); ++f)
    if (origin[f] >= kCopied)
      searched.push_back(f);
    else
      now[origin[f]] = f;
  FacePairs pairs = intersecting_face_pairs_with(m.vertices.data(), joined.data(), uint32_t(joined.size()), searched, parts);
  for (const auto& [f, g] : found)
    if (now[f] != kChanged && now[g] != kChanged) pairs.push_back({std::min(now[f], now[g]), std::max(now[f], now[g])});
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

// `found`, when given, holds the crossing pairs of the mesh as it is.
IntersectionRepair refill_rounds(SolidMesh& m, uint32_t maxRounds, uint32_t parts, const FacePairs* found = nullptr) {
  IntersectionRepair r;
  SeamVector<Face> kept;
  SeamVector<Vec3> at;
  for (uint32_t round = 0;; ++round) {
    // The first round with the pairs given needs no joining: its ring is the pairs alone.
    const bool given = round == 0 && found;
    SeamVector<uint32_t> rep;
    SeamVector<Face> joined;
    if (!given) {
      rep = join_equal_positions(m.vertices.data(), uint32_t(m.vertices.size()));
      joined.resize(m.faces.size());
      for (size_t f = 0; f < m.faces.size(); ++f) joined[f] = {rep[m.faces[f].a], rep[m.faces[f].b], rep[m.faces[f].c]};
    }
    const auto pairs = given        ? *found
                       : round == 0 ? intersecting_face_pairs(m.vertices.data(), joined.data(), uint32_t(joined.size()), parts)
                                    : intersecting_face_pairs_with(m.vertices.data(), joined.data(),
                                                                   uint32_t(joined.size()), changed_faces(m, kept, at), parts);
    r.pairsLeft = uint32_t(pairs.size());
    if (pairs.empty() || round == maxRounds) break;
    ++r.rounds;
    SeamVector<uint8_t> drop(m.faces.size()), marked(round > 0 ? m.vertices.size() : 0);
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
    // What is left had no crossing among itself: the next search looks at what changes.
    kept = m.faces;
    at = m.vertices;
    // The stages hand their edge list on while none changes a face.
    EdgeList edges;
    split_non_manifold(m, &edges);
    // Pieces cut loose can close up wound inwards (an open piece is never turned whole).
    // Removing faces turns none, so the winding still agrees across every edge.
    orient_outward(m, false, false, &edges);
    bridge_facing_loops(m);
    fill_solid_holes(m);
    edges.current = false;
    split_non_manifold(m, &edges);
    remove_flat_shells(m, &edges);
    // Pieces closed by the fill are turned to enclose their volume before the test of what
    // lies inside what; patches and strips are wound like their rims.
    orient_outward(m, false, false, &edges);
    remove_enclosed_shells(m);
  }
  return r;
}

// The verdict on the mesh once its shells are turned, as the chain's last stage will turn them.
SolidVerdict verdict_when_turned(const SolidMesh& m, uint32_t parts) {
  SolidMesh t = m;
  orient_outward(t, true, false);
  return check_solid(t.vertices.data(), uint32_t(t.vertices.size()), t.faces.data(), uint32_t(t.faces.size()), parts);
}

// Without the crossing search: whether every edge has two faces walking it opposite ways,
// and the volume enclosed (0 when not).
double closed_volume(const SolidMesh& m) {
  struct Walk {
    uint64_t edge;  // undirected
    uint32_t forward;  // walked from the lower vertex
  };
  const SeamVector<Walk> walked = records_by_vertex<Walk>(
      vertex_bound(m.faces),
      [&m](auto&& emit) {
        for (const Face& f : m.faces)
          for (int c = 0; c < 3; ++c) {
            const uint32_t a = f[c], b = f[(c + 1) % 3];
            emit(std::min(a, b), Walk{undirected_key(a, b), uint32_t(a < b)});
          }
      },
      [](const Walk& x, const Walk& y) { return x.edge != y.edge ? x.edge < y.edge : x.forward < y.forward; });
  // Each edge walked once each way; an edge from a vertex to itself (a face with a repeated
  // corner) is its own way back, so walked once.
  for (size_t i = 0; i < walked.size();) {
    size_t j = i;
    while (j < walked.size() && walked[j].edge == walked[i].edge) ++j;
    const bool loop = uint32_t(walked[i].edge >> 32) == uint32_t(walked[i].edge);
    if (loop ? j - i != 1 : j - i != 2 || walked[i].forward == walked[i + 1].forward) return 0;
    i = j;
  }
  double volume = 0;
  for (const Face& f : m.faces) {
    const Vec3 &a = m.vertices[f.a], &b = m.vertices[f.b], &c = m.vertices[f.c];
    volume += signed_volume6(a, b, c) / 6;
  }
  return volume;
}

// The largest volume one piece (faces joined through corners) encloses, by size.
double largest_piece_volume(const SolidMesh& m) {
  UnionFind piece(m.vertices.size());
  for (const Face& f : m.faces) piece.unite(f.a, f.b), piece.unite(f.a, f.c);
  SeamVector<double> volume(m.vertices.size());
  for (const Face& f : m.faces) {
    const Vec3 &a = m.vertices[f.a], &b = m.vertices[f.b], &c = m.vertices[f.c];
    volume[piece.find(f.a)] += signed_volume6(a, b, c) / 6;
  }
  double largest = 0;
  for (double v : volume) largest = std::max(largest, std::fabs(v));
  return largest;
}

}  // namespace

IntersectionRepair remove_self_intersections(SolidMesh& m, uint32_t maxRounds, uint32_t workers) {
  SolidMesh before = m;
  // Each search takes up to four threads; two ways side by side share them.
  const uint32_t parts = std::min(workers, kRunnerParts);
  const CutRepair cut = cut_self_intersections(m, parts);
  if (cut.pairs == 0) return {};
  // The cut hands its pairs on only when it took them on (not past its bound of work): else
  // the refill's first round searches for itself.
  const auto* found = cut.pairsFound.empty() ? nullptr : &cut.pairsFound;
  const double largest = largest_piece_volume(before);
  // The cut result refilled. Its first search, given the pairs from before the cut, need only
  // look near the faces the cut changed.
  auto refill_cut = [&](uint32_t wayParts) {
    FacePairs left;
    if (found) left = pairs_since(m, before, *found, wayParts);
    return refill_rounds(m, maxRounds, wayParts, found ? &left : nullptr);
  };
  if (cut.facesCut > 0 && cut.insideOut > 0) {
    // Where the surface was turned through itself (a corner pushed in through the far side),
    // the union keeps the well it makes, where cutting out and refilling closes it over: of
    // the two, the closed result that keeps more is taken (the chain's verdict follows).
    // The two ways work on meshes of their own and only read `before`, so they can run side
    // by side.
    IntersectionRepair r, refilled;
    SolidMesh refilledMesh;
    double cutVolume = 0, refillVolume = 0;
    bool failed[2] = {false, false};
    const uint32_t wayParts = workers > 1 ? std::max(1u, parts / 2) : parts;
    auto try_way = [&](uint32_t way) {
      try {
        if (way == 0) {
          r = refill_cut(wayParts);
          cutVolume = r.pairsLeft == 0 ? closed_volume(m) : 0;
        } else {
          refilledMesh = before;
          refilled = refill_rounds(refilledMesh, maxRounds, wayParts, found);
          refillVolume = refilled.pairsLeft == 0 ? closed_volume(refilledMesh) : 0;
        }
      } catch (const std::bad_alloc&) {
        failed[way] = true;
      }
    };
    if (workers > 1) {
      parallel_for(2, try_way);
    } else {
      try_way(0);
      try_way(1);
    }
    if (failed[0] || failed[1]) throw std::bad_alloc();
    if (cutVolume > refillVolume && cutVolume >= 0.999 * largest) {
      r.facesCut = cut.facesCut;
      r.facesRebuilt += cut.facesCut;
      return r;
    }
    m = std::move(refilledMesh);
    return refilled;
  }
  if (cut.facesCut > 0) {
    IntersectionRepair r = refill_cut(parts);
    // The union holds every piece it was made of: a result smaller than the largest of them
    // lost parts in the refill, and is not taken.
    const SolidVerdict v = r.pairsLeft == 0 ? verdict_when_turned(m, parts) : SolidVerdict{};
    if (v.solid && v.volume >= 0.999 * largest) {
      r.facesCut = cut.facesCut;
      r.facesRebuilt += cut.facesCut;
      return r;
    }
  }
  m = std::move(before);
  return refill_rounds(m, maxRounds, parts, found);
}

}  // namespace tv
