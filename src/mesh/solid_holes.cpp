// Hole filling of make-solid: each loop triangulated by least area, then refined and faired
// after Liepa: triangles are split at their centres while the centre lies farther from every
// corner than the local edge length (interpolated from the rim) allows, the patch's inner edges
// are flipped towards Delaunay triangles after each round, and the new vertices are moved to
// make the patch's bi-Laplacian vanish, so that it leaves the rim along the surface. Where the
// surface round the rim is smooth and evenly curved, the patch is then moved on until its mean
// curvature continues that of the rings round the rim, which brings a sphere or a cylinder back
// as itself where the thin plate flattens out across a wide hole.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <unordered_map>

#include "mesh/holes.h"
#include "mesh/plane_fill.h"
#include "mesh/solid_stages.h"

namespace tv {
namespace {

D3 at(const SolidMesh& m, uint32_t v) { return {m.vertices[v].x, m.vertices[v].y, m.vertices[v].z}; }
double dist(D3 a, D3 b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)); }

D3 add(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 scaled(D3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }
D3 unit(D3 v) {
  const double l = std::sqrt(dot(v, v));
  return l > 0 ? scaled(v, 1 / l) : D3{0, 0, 0};
}

// The share of triangle (v, a, b)'s area that belongs to corner v: its Voronoi region where no
// angle is obtuse, else half the triangle at an obtuse v and a quarter at the others (so that a
// fan's shares add up to the area the cotangent Laplacian's mean stands for even where the
// faces are long and thin, as about the pole of a sphere made of rings).
double corner_area(D3 v, D3 a, D3 b) {
  const D3 n = cross(sub(a, v), sub(b, v));
  const double area = 0.5 * std::sqrt(dot(n, n));
  if (dot(sub(a, v), sub(b, v)) < 0) return area / 2;
  if (dot(sub(v, a), sub(b, a)) < 0 || dot(sub(v, b), sub(a, b)) < 0) return area / 4;
  if (area <= 0) return 0;
  const double cotA = dot(sub(v, a), sub(b, a)) / (2 * area), cotB = dot(sub(v, b), sub(a, b)) / (2 * area);
  return (dot(sub(b, v), sub(b, v)) * cotA + dot(sub(a, v), sub(a, v)) * cotB) / 8;
}

// The angle at corner p of triangle (p, a, b).
double corner_angle(D3 p, D3 a, D3 b) {
  const D3 u{a.x - p.x, a.y - p.y, a.z - p.z}, w{b.x - p.x, b.y - p.y, b.z - p.z};
  const double c = u.x * w.x + u.y * w.y + u.z * w.z;
  const D3 x{u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
  return std::atan2(std::sqrt(x.x * x.x + x.y * x.y + x.z * x.z), c);
}

// Liepa's density factor: a triangle is split while its centre lies farther than the local
// edge length over this factor from each corner. sqrt(2) gives a patch about as dense as its
// rim; a wide hole (more than kWideLoop edges) gets a denser one, which keeps the faired patch
// close to a curved surface the hole was cut from, where a small one would only bulge.
constexpr double kDensity = 1.41421356, kWideDensity = 2.0;
constexpr size_t kWideLoop = 12;
// Curvature is carried over from the ring round a rim only where it is measured well: at
// vertices whose faces all lie within 40 degrees of their mean normal (not on a crease), with
// a spread round the rim of at most this part of its mean, and only while the bending energy
// of the result stays within this factor of the thin plate's.
constexpr double kCreaseCosine = 0.766, kCurvatureSpread = 0.35, kBendingRise = 1.2;
// Loops shorter than this are closed on their own, never joined into a tube.
constexpr size_t kTubeRim = 6;

using EdgeMap = std::unordered_map<uint64_t, uint32_t, std::hash<uint64_t>, std::equal_to<uint64_t>,
                                   SeamAllocator<std::pair<const uint64_t, uint32_t>>>;

// Flips inner edges of the patch whose opposite angles sum to more than half a turn, unless
// the new edge exists already (in the mesh or the patch).
void relax(SolidMesh& m, SeamVector<Face>& patch, const std::vector<uint64_t>& meshEdges) {
  for (int round = 0; round < 4; ++round) {
    EdgeMap first;
    SeamVector<uint64_t> patchEdges;
    bool flipped = false;
    for (uint32_t t = 0; t < patch.size(); ++t)
      for (int c = 0; c < 3; ++c) patchEdges.push_back(undirected_key(patch[t][c], patch[t][(c + 1) % 3]));
    std::sort(patchEdges.begin(), patchEdges.end());
    auto exists = [&](uint64_t k) {
      return std::binary_search(meshEdges.begin(), meshEdges.end(), k) ||
             std::binary_search(patchEdges.begin(), patchEdges.end(), k);
    };
    SeamVector<uint8_t> done(patch.size());
    for (uint32_t t = 0; t < patch.size(); ++t) {
      for (int c = 0; c < 3 && !done[t]; ++c) {
        const uint32_t a = patch[t][c], b = patch[t][(c + 1) % 3];
        const uint64_t k = undirected_key(a, b);
        auto it = first.find(k);
        if (it == first.end()) {
          first.emplace(k, t);
          continue;
        }
        const uint32_t s = it->second;
        if (done[s]) continue;
        const uint32_t x = patch[t][(c + 2) % 3];
        int sc = 0;
        while (!(patch[s][sc] == b && patch[s][(sc + 1) % 3] == a) && sc < 3) ++sc;
        if (sc == 3) continue;  // wound alike: not a clean inner edge
        const uint32_t y = patch[s][(sc + 2) % 3];
        if (x == y || exists(undirected_key(x, y))) continue;
        const double sum = corner_angle(at(m, x), at(m, a), at(m, b)) + corner_angle(at(m, y), at(m, a), at(m, b));
        if (sum <= M_PI + 1e-9) continue;
        // (a, b, x) and (b, a, y) become (x, y, b) and (y, x, a). Opposite angles above half a
        // turn leave the angles at a and b below it, so the pair's quadrilateral is convex.
        patch[t] = {x, y, b};
        patch[s] = {y, x, a};
        done[t] = done[s] = 1;
        flipped = true;
      }
    }
    if (!flipped) break;
  }
}

// Conjugate gradients for A x = b, A symmetric positive definite as `apply` (y, A y) gives it,
// from the x given to a residual of 1e-10 of b's, in at most `most` steps.
template <class Apply>
void conjugate_gradients(const Apply& apply, const SeamVector<double>& b, SeamVector<double>& x, size_t most = SIZE_MAX) {
  const size_t n = b.size();
  SeamVector<double> r(n), p(n), q(n);
  apply(x, q);
  double bb = 0, rr = 0;
  for (size_t i = 0; i < n; ++i) r[i] = b[i] - q[i], p[i] = r[i], rr += r[i] * r[i], bb += b[i] * b[i];
  const double tolerance = 1e-20 * std::max(bb, 1e-300);
  for (size_t iteration = 0; iteration < std::min(50 * n + 100, most) && rr > tolerance; ++iteration) {
    apply(p, q);
    double pq = 0;
    for (size_t i = 0; i < n; ++i) pq += p[i] * q[i];
    if (!(pq > 0)) break;
    const double alpha = rr / pq;
    double next = 0;
    for (size_t i = 0; i < n; ++i) x[i] += alpha * p[i], r[i] -= alpha * q[i], next += r[i] * r[i];
    for (size_t i = 0; i < n; ++i) p[i] = r[i] + next / rr * p[i];
    rr = next;
  }
}

// The uniform bi-Laplacian system (K D^-1 K y)_v = 0 at the first `free` vertices of `order`,
// with (K y)_v = sum over v's neighbours (y_w - y_v) and D the neighbour counts: symmetric and,
// on the free vertices, positive definite, so conjugate gradients solve it to a tolerance.
// Rows of K exist for the vertices of `order` (those past the free ones are fixed, as are the
// neighbours the rows bring in); `neighbours_of` gives each one's list.
class Biharmonic {
 public:
  template <class Neighbours>
  Biharmonic(const SeamVector<uint32_t>& order, uint32_t free, const Neighbours& neighbours_of)
      : free_(free), rows_(uint32_t(order.size())), first_(order.size() + 1, 0) {
    for (uint32_t v : order) number(v);
    for (uint32_t k = 0; k < rows_; ++k) {
      for (uint32_t w : neighbours_of(global_[k])) column_.push_back(number(w));
      first_[k + 1] = uint32_t(column_.size());
    }
  }
  // Local number k stands for vertex vertices()[k]: `order`, then the neighbours it brought in.
  const SeamVector<uint32_t>& vertices() const { return global_; }
  // y holds a value for every local vertex; the free ones are solved for.
  void solve(SeamVector<double>& y) const {
    const uint32_t all = uint32_t(global_.size());
    SeamVector<double> u(rows_), z(all, 0), b(free_), x(y.begin(), y.begin() + free_);
    auto apply = [&](const SeamVector<double>& v, SeamVector<double>& out) {
      for (uint32_t k = 0; k < rows_; ++k) {
        double s = 0;
        for (uint32_t i = first_[k]; i < first_[k + 1]; ++i) s += v[column_[i]] - v[k];
        u[k] = first_[k + 1] > first_[k] ? s / double(first_[k + 1] - first_[k]) : 0;
      }
      for (uint32_t f = 0; f < free_; ++f) {
        double s = 0;
        for (uint32_t i = first_[f]; i < first_[f + 1]; ++i) s += u[column_[i]] - u[f];
        out[f] = s;
      }
    };
    // b = -(K D^-1 K y_fixed) at the free vertices.
    std::copy(y.begin() + free_, y.end(), z.begin() + free_);
    apply(z, b);
    for (double& e : b) e = -e;
    std::fill(z.begin() + free_, z.end(), 0.0);
    conjugate_gradients(
        [&](const SeamVector<double>& v, SeamVector<double>& out) {
          std::copy(v.begin(), v.end(), z.begin());
          apply(z, out);
        },
        b, x);
    std::copy(x.begin(), x.end(), y.begin());
  }

 private:
  uint32_t number(uint32_t v) {
    const auto [it, fresh] = local_.emplace(v, uint32_t(global_.size()));
    if (fresh) global_.push_back(v);
    return it->second;
  }
  uint32_t free_, rows_;
  std::unordered_map<uint32_t, uint32_t> local_;
  SeamVector<uint32_t> global_, first_, column_;
};

// Moves the vertices from `firstMoving` on so that the bi-Laplacian of the patch vanishes at
// each of them; the rim and its ring of neighbours outside the patch enter as fixed values.
// `ring` holds the neighbours of the moving vertices and of the rim.
void fair(SolidMesh& m, const std::unordered_map<uint32_t, std::vector<uint32_t>>& ring, uint32_t firstMoving) {
  SeamVector<uint32_t> order;
  for (uint32_t v = firstMoving; v < m.vertices.size(); ++v) order.push_back(v);
  for (const auto& entry : ring)
    if (entry.first < firstMoving) order.push_back(entry.first);
  const Biharmonic system(order, uint32_t(m.vertices.size()) - firstMoving, [&](uint32_t v) -> const std::vector<uint32_t>& { return ring.at(v); });
  const SeamVector<uint32_t>& global = system.vertices();
  SeamVector<double> y(global.size());
  for (int axis = 0; axis < 3; ++axis) {
    auto coord = [axis](const Vec3& v) { return double(axis == 0 ? v.x : axis == 1 ? v.y : v.z); };
    for (size_t k = 0; k < global.size(); ++k) y[k] = coord(m.vertices[global[k]]);
    system.solve(y);
    for (uint32_t v = firstMoving; v < m.vertices.size(); ++v) {
      Vec3& p = m.vertices[v];
      (axis == 0 ? p.x : axis == 1 ? p.y : p.z) = float(y[v - firstMoving]);
    }
  }
}

// Moves the vertices from `firstMoving` on so that the patch's mean curvature, as the
// cotangent Laplacian of the positions measures it (h = (Laplacian x) . n), continues the
// values `known` at the rings of vertices round the rim (`firstRing` holds the first ring's
// neighbours). A sphere or a cylinder, where that curvature is constant, comes back as itself,
// which the bi-Laplacian of the positions, flattening towards the middle of a wide hole, does
// not give. The curvature is spread first; then, in turns, the weights, areas and normals are
// taken from the patch as it is and the positions solved for it, until they stop moving.
// Returns false, the patch untouched, where the curvature round the rim gives no ground.
bool fair_curvature(SolidMesh& m, const SeamVector<Face>& patch, const std::unordered_map<uint32_t, std::vector<uint32_t>>& ring,
                    const std::unordered_map<uint32_t, double>& known,
                    const std::unordered_map<uint32_t, std::vector<uint32_t>>& firstRing, uint32_t firstMoving) {
  std::unordered_map<uint32_t, uint32_t> local;
  SeamVector<uint32_t> global;
  for (uint32_t v = firstMoving; v < m.vertices.size(); ++v) local.emplace(v, uint32_t(global.size())), global.push_back(v);
  const uint32_t moving = uint32_t(global.size());
  for (const auto& entry : ring)
    if (local.emplace(entry.first, uint32_t(global.size())).second) global.push_back(entry.first);
  const uint32_t free = uint32_t(global.size());
  // The curvature over the patch and the rim: sum over neighbours (h_w - h_v) = 0, with the
  // known values fixed.
  SeamVector<double> rhs(free, 0), degree(free, 0), h(free, 0);
  double mean = 0, count = 0;
  for (uint32_t k = 0; k < free; ++k)
    for (uint32_t w : ring.at(global[k])) {
      if (local.count(w)) {
        ++degree[k];
      } else if (const auto it = known.find(w); it != known.end()) {
        ++degree[k], rhs[k] += it->second, mean += it->second, ++count;
      }
    }
  if (count == 0) return false;
  // Curvature that varies much round the rim (a lumpy surface, or one with creases that were
  // not seen) gives nothing to carry over.
  const double mu = mean / count;
  double spread = 0;
  for (uint32_t k = 0; k < free; ++k)
    for (uint32_t w : ring.at(global[k]))
      if (!local.count(w))
        if (const auto it = known.find(w); it != known.end()) spread += (it->second - mu) * (it->second - mu);
  if (std::sqrt(spread / count) > kCurvatureSpread * std::fabs(mu)) return false;
  std::fill(h.begin(), h.end(), mean / count);
  conjugate_gradients(
      [&](const SeamVector<double>& y, SeamVector<double>& out) {
        for (uint32_t k = 0; k < free; ++k) {
          double t = degree[k] * y[k];
          for (uint32_t w : ring.at(global[k]))
            if (const auto it = local.find(w); it != local.end()) t -= y[it->second];
          out[k] = t;
        }
      },
      rhs, h);
  // Where the second ring's curvature is known as well, the curvature's bi-Laplacian vanishes
  // instead, so that it also keeps its slope across the rim (on a torus, where it rises towards
  // the middle of a hole on the outside, the harmonic spread stays below it).
  SeamVector<uint32_t> order(global.begin(), global.end());
  bool whole = true;
  for (uint32_t k = 0; k < free; ++k)
    for (uint32_t w : ring.at(global[k]))
      if (!local.count(w) && std::find(order.begin() + free, order.end(), w) == order.end()) {
        whole = whole && firstRing.count(w);
        order.push_back(w);
      }
  if (whole) {
    const Biharmonic system(order, free, [&](uint32_t v) -> const std::vector<uint32_t>& {
      const auto it = ring.find(v);
      return it != ring.end() ? it->second : firstRing.at(v);
    });
    SeamVector<double> y(system.vertices().size());
    for (size_t k = 0; k < y.size(); ++k) {
      const auto it = k < free ? known.end() : known.find(system.vertices()[k]);
      whole = whole && (k < free || it != known.end());
      y[k] = k < free ? h[k] : it != known.end() ? it->second : 0;
    }
    if (whole) {
      system.solve(y);
      std::copy_n(y.begin(), free, h.begin());
    }
  }
  // Positions: sum over neighbours w_vw (x_v - x_w) = -A_v h_v n_v at each moving vertex.
  // The moving vertices' rows: their neighbours (moving ones by local number, fixed ones from
  // `moving` on) and the edges' places in the weights.
  SeamVector<uint32_t> first(moving + 1, 0), column;
  SeamVector<uint64_t> edge;
  for (uint32_t f = 0; f < moving; ++f) {
    for (uint32_t w : ring.at(global[f])) {
      column.push_back(w >= firstMoving ? w - firstMoving : moving);
      edge.push_back(undirected_key(global[f], w));
    }
    first[f + 1] = uint32_t(column.size());
  }
  SeamVector<uint64_t> edges(edge);
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  SeamVector<uint32_t> slot(edge.size());
  for (size_t i = 0; i < edge.size(); ++i) slot[i] = uint32_t(std::lower_bound(edges.begin(), edges.end(), edge[i]) - edges.begin());
  double size = 0;
  for (const Face& f : patch) size = std::max(size, dist(at(m, f.a), at(m, f.b)));
  SeamVector<double> cotangent(edges.size()), weight(column.size()), area(moving), x(moving), b(moving);
  SeamVector<D3> normal(moving);
  for (int round = 0; round < 20; ++round) {
    std::fill(cotangent.begin(), cotangent.end(), 0.0);
    std::fill(area.begin(), area.end(), 0.0);
    std::fill(normal.begin(), normal.end(), D3{0, 0, 0});
    for (const Face& f : patch) {
      const D3 p[3] = {at(m, f.a), at(m, f.b), at(m, f.c)};
      const D3 n = cross(sub(p[1], p[0]), sub(p[2], p[0]));
      const double twice = std::sqrt(dot(n, n));
      for (int c = 0; c < 3; ++c) {
        const auto e = std::lower_bound(edges.begin(), edges.end(), undirected_key(f[(c + 1) % 3], f[(c + 2) % 3]));
        if (e != edges.end() && *e == undirected_key(f[(c + 1) % 3], f[(c + 2) % 3]))
          cotangent[size_t(e - edges.begin())] += 0.5 * dot(sub(p[(c + 1) % 3], p[c]), sub(p[(c + 2) % 3], p[c])) / std::max(twice, 1e-300);
        if (f[c] >= firstMoving)
          area[f[c] - firstMoving] += corner_area(p[c], p[(c + 1) % 3], p[(c + 2) % 3]), normal[f[c] - firstMoving] = add(normal[f[c] - firstMoving], n);
      }
    }
    // Weights kept positive, so the system stays definite where a face is obtuse.
    for (size_t i = 0; i < column.size(); ++i) weight[i] = std::max(cotangent[slot[i]], 0.01);
    double moved = 0;
    for (int axis = 0; axis < 3; ++axis) {
      auto coord = [axis](D3 v) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; };
      for (uint32_t f = 0; f < moving; ++f) {
        x[f] = coord(at(m, global[f]));
        b[f] = -area[f] * h[f] * coord(unit(normal[f]));
        uint32_t i = first[f];
        for (uint32_t w : ring.at(global[f])) {
          if (w < firstMoving) b[f] += weight[i] * coord(at(m, w));
          ++i;
        }
      }
      const SeamVector<double> before = x;
      conjugate_gradients(
          [&](const SeamVector<double>& y, SeamVector<double>& out) {
            for (uint32_t f = 0; f < moving; ++f) {
              double t = 0;
              for (uint32_t i = first[f]; i < first[f + 1]; ++i) t += weight[i] * (y[f] - (column[i] < moving ? y[column[i]] : 0));
              out[f] = t;
            }
          },
          b, x, 500);
      for (uint32_t f = 0; f < moving; ++f) {
        moved = std::max(moved, std::fabs(x[f] - before[f]));
        Vec3& v = m.vertices[global[f]];
        (axis == 0 ? v.x : axis == 1 ? v.y : v.z) = float(x[f]);
      }
    }
    if (moved < 1e-6 * size) break;
  }
  return true;
}

// Vertices from `firstMoving` on are the patch's own (a centre vertex, then the new ones).
void refine_and_fair(SolidMesh& m, SeamVector<Face>& patch, const std::vector<uint32_t>& loop,
                     const std::vector<uint64_t>& meshEdges, const SeamVector<SeamVector<uint32_t>>& rimRing,
                     const std::unordered_map<uint32_t, double>& known,
                     const std::unordered_map<uint32_t, std::vector<uint32_t>>& firstRing, uint32_t firstMoving,
                     uint32_t& added) {
  const size_t n = loop.size();
  // Edge length wanted at each vertex: the mean of its two rim edges, then interpolated.
  std::unordered_map<uint32_t, double> sigma;
  for (size_t i = 0; i < n; ++i) {
    const double l = 0.5 * (dist(at(m, loop[i]), at(m, loop[(i + 1) % n])) + dist(at(m, loop[i]), at(m, loop[(i + n - 1) % n])));
    sigma[loop[i]] = l;
  }
  if (firstMoving < m.vertices.size()) {
    double t = 0;
    for (size_t i = 0; i < n; ++i) t += sigma[loop[i]];
    sigma[firstMoving] = t / double(n);
  }
  const uint32_t limit = uint32_t(std::min<size_t>(20 * n + 200, 200000));
  const double density = n > kWideLoop ? kWideDensity : kDensity;
  for (int round = 0; round < 12; ++round) {
    bool split = false;
    const size_t count = patch.size();
    for (size_t t = 0; t < count && added < limit; ++t) {
      const Face f = patch[t];
      const D3 a = at(m, f.a), b = at(m, f.b), c = at(m, f.c);
      const D3 centre{(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3};
      const double sc = (sigma[f.a] + sigma[f.b] + sigma[f.c]) / 3;
      bool wide = true;
      for (int k = 0; k < 3 && wide; ++k) {
        const double d = density * dist(centre, at(m, f[k]));
        wide = d > sc && d > sigma[f[k]];
      }
      if (!wide) continue;
      const uint32_t v = uint32_t(m.vertices.size());
      m.vertices.push_back({float(centre.x), float(centre.y), float(centre.z)});
      sigma[v] = sc;
      ++added;
      patch[t] = {f.a, f.b, v};
      patch.push_back({f.b, f.c, v});
      patch.push_back({f.c, f.a, v});
      split = true;
    }
    if (!split) break;
    relax(m, patch, meshEdges);
  }
  relax(m, patch, meshEdges);
  // Fairing: the new vertices (and a centre vertex) move; the rim stays.
  const uint32_t nv = uint32_t(m.vertices.size());
  if (nv == firstMoving) return;
  // Neighbours of the moving vertices (from the patch) and of the rim (patch and mesh).
  std::unordered_map<uint32_t, std::vector<uint32_t>> ring;
  for (const Face& f : patch)
    for (int c = 0; c < 3; ++c) {
      auto& r = ring[f[c]];
      for (int o = 1; o < 3; ++o)
        if (std::find(r.begin(), r.end(), f[(c + o) % 3]) == r.end()) r.push_back(f[(c + o) % 3]);
    }
  for (size_t i = 0; i < n; ++i) {
    auto& r = ring[loop[i]];
    for (uint32_t w : rimRing[i])
      if (std::find(r.begin(), r.end(), w) == r.end()) r.push_back(w);
  }
  fair(m, ring, firstMoving);
  // The bending energy the thin plate minimises: the curvature's patch is kept while it stays
  // near it. Far above, the rim's curvature is not that of the surface inside the hole (the
  // hole took a crease or a flat face), and the thin plate is the safer guess.
  auto bending = [&] {
    double e = 0;
    for (const auto& [v, r] : ring) {
      D3 s{0, 0, 0};
      for (uint32_t w : r) s = add(s, at(m, w));
      const D3 u = sub(scaled(s, 1.0 / double(r.size())), at(m, v));
      e += dot(u, u);
    }
    return e;
  };
  const double thin = bending();
  const SeamVector<Vec3> thinPlate(m.vertices.begin() + firstMoving, m.vertices.end());
  if (fair_curvature(m, patch, ring, known, firstRing, firstMoving) && !(bending() <= kBendingRise * thin))
    std::copy(thinPlate.begin(), thinPlate.end(), m.vertices.begin() + firstMoving);
}

// A closed polyline's point at fraction s of its length, from its first vertex on.
struct RimPath {
  std::vector<D3> points;
  std::vector<double> at;  // fraction of the length at each point; 1 closes it
  D3 point(double s) const {
    const size_t n = points.size();
    size_t i = size_t(std::upper_bound(at.begin(), at.end(), s) - at.begin());
    i = std::min(i == 0 ? 0 : i - 1, n - 1);
    const double span = at[i + 1] - at[i], t = span > 0 ? (s - at[i]) / span : 0;
    return add(points[i], scaled(sub(points[(i + 1) % n], points[i]), t));
  }
};
RimPath rim_path(const std::vector<D3>& points) {
  RimPath p{points, {0}};
  double total = 0;
  for (size_t i = 0; i < points.size(); ++i) p.at.push_back(total += dist(points[i], points[(i + 1) % points.size()]));
  for (double& a : p.at) a = total > 0 ? a / total : 0;
  return p;
}

// The tube joining loops a and b (as facing_rims found them). Each rim vertex gets the
// direction in which the surface runs on across the rim (away from its neighbours off the
// rim, in the plane normal to its faces' mean normal); points at equal fractions of the two rims' lengths are joined by cubic Hermite curves along those directions,
// scaled so that an arc of a circle comes out as one. Rings of such points about a rim edge
// apart are joined as strip_between joins rims.
SeamVector<Face> tube_between(SolidMesh& m, const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                              const SeamVector<SeamVector<uint32_t>>& ringA, const SeamVector<SeamVector<uint32_t>>& ringB,
                              const SeamVector<D3>& normalA, const SeamVector<D3>& normalB) {
  // Also sums the distance to the neighbours' mean: about one face across the rim.
  double stepA = 0, stepB = 0;
  auto onward = [&m](const std::vector<uint32_t>& loop, const SeamVector<SeamVector<uint32_t>>& ring,
                     const SeamVector<D3>& normal, size_t i, double& step) {
    const uint32_t before = loop[(i + loop.size() - 1) % loop.size()], after = loop[(i + 1) % loop.size()];
    D3 s{0, 0, 0};
    double count = 0;
    for (uint32_t w : ring[i])
      if (w != before && w != after) s = add(s, at(m, w)), ++count;
    if (count == 0) return D3{0, 0, 0};
    // In the surface's tangent plane: the neighbours' mean lies off it where the surface bends.
    const D3 away = sub(at(m, loop[i]), scaled(s, 1 / count)), n = unit(normal[i]);
    step += std::sqrt(dot(away, away)) / double(loop.size());
    const D3 across = unit(cross(sub(at(m, after), at(m, before)), n));
    return dot(across, away) >= 0 ? across : scaled(across, -1);
  };
  std::vector<D3> pointA, pointB, dirA, dirB;
  for (size_t i = 0; i < a.size(); ++i) pointA.push_back(at(m, a[i])), dirA.push_back(onward(a, ringA, normalA, i, stepA));
  const RimPath pa = rim_path(pointA);
  const size_t count = std::max(a.size(), b.size());
  // b walked the way a runs, started where the points at equal fractions lie nearest overall.
  std::vector<size_t> order(b.size());
  for (size_t j = 0; j < b.size(); ++j) order[j] = b.size() - 1 - j;
  std::vector<size_t> best = order;
  double bestSum = HUGE_VAL;
  for (size_t start = 0; start < b.size(); ++start) {
    std::vector<D3> trial;
    for (size_t j = 0; j < b.size(); ++j) trial.push_back(at(m, b[order[(start + j) % b.size()]]));
    const RimPath pt = rim_path(trial);
    double sum = 0;
    for (size_t k = 0; k < count; ++k) sum += dist(pa.point(double(k) / double(count)), pt.point(double(k) / double(count)));
    if (sum < bestSum) {
      bestSum = sum;
      std::rotate_copy(order.begin(), order.begin() + long(start), order.end(), best.begin());
    }
  }
  for (size_t j : best) pointB.push_back(at(m, b[j])), dirB.push_back(onward(b, ringB, normalB, j, stepB));
  const RimPath pb = rim_path(pointB);
  const RimPath da{dirA, pa.at}, db{dirB, pb.at};
  double edge = 0, gap = 0;
  for (const std::vector<uint32_t>* loop : {&a, &b})
    for (size_t i = 0; i < loop->size(); ++i)
      edge += dist(at(m, (*loop)[i]), at(m, (*loop)[(i + 1) % loop->size()])) / double(a.size() + b.size());
  struct Curve {
    D3 p0, t0, p1, t1;
    D3 at(double t) const {
      const double t2 = t * t, t3 = t2 * t;
      return add(add(scaled(p0, 2 * t3 - 3 * t2 + 1), scaled(t0, t3 - 2 * t2 + t)),
                 add(scaled(p1, -2 * t3 + 3 * t2), scaled(t1, t3 - t2)));
    }
  };
  std::vector<Curve> curves;
  for (size_t k = 0; k < count; ++k) {
    const double s = double(k) / double(count);
    const D3 p0 = pa.point(s), p1 = pb.point(s);
    const double chord = dist(p0, p1);
    // The faces beside a rim give its normal as it was half a face back, so the directions
    // lean away from the chord by half the bend of one face. The bend being even, a face of
    // `step` bends by (angle to the chord) * 2 * step / chord of it: turn that half back.
    const D3 c = unit(sub(p1, p0));
    auto towards_chord = [&c, chord](D3 u, double step) {
      if (chord == 0) return u;
      const double psi = std::acos(std::clamp(dot(u, c), -1.0, 1.0)), lean = psi * step / (chord + step);
      const D3 w = unit(sub(c, scaled(u, dot(c, u))));
      return unit(add(scaled(u, std::cos(lean)), scaled(w, std::sin(lean))));
    };
    const D3 u0 = towards_chord(unit(da.point(s)), stepA), u1 = towards_chord(scaled(unit(db.point(s)), -1), stepB);
    // A circular arc bent by phi has Hermite tangents of chord / cos^2(phi / 4).
    const double q = std::cos(std::acos(std::clamp(dot(u0, u1), -1.0, 1.0)) / 4);
    const double len = chord / (q * q);
    curves.push_back({p0, scaled(u0, len), p1, scaled(u1, len)});
    double l = 0;
    for (int i = 0; i < 16; ++i) l += dist(curves.back().at(i / 16.0), curves.back().at((i + 1) / 16.0));
    gap += l / double(count);
  }
  const size_t rings = edge > 0 ? size_t(std::clamp(std::lround(gap / edge), 1L, 1000L)) : 1;
  SeamVector<Face> faces;
  std::vector<uint32_t> previous = a;
  for (size_t r = 1; r < rings; ++r) {
    std::vector<uint32_t> ring;
    for (const Curve& c : curves) {
      const D3 p = c.at(double(r) / double(rings));
      ring.push_back(uint32_t(m.vertices.size()));
      m.vertices.push_back({float(p.x), float(p.y), float(p.z)});
    }
    // strip_between walks its second loop backwards.
    const SeamVector<Face> strip = strip_between(m, previous, std::vector<uint32_t>(ring.rbegin(), ring.rend()));
    faces.insert(faces.end(), strip.begin(), strip.end());
    previous = std::move(ring);
  }
  const SeamVector<Face> last = strip_between(m, previous, b);
  faces.insert(faces.end(), last.begin(), last.end());
  return faces;
}

// Rims of a tube cut through: two loops of like size, their area vectors turned away from each
// other (each closing cap would face the other across the gap) and each centre on the other's
// open side, not farther apart than six of their radii. Capping them separately loses the
// tube between; a tube between them, bent to leave each rim along the surface, brings it back.
// Nearest pairs first, each loop in one pair at most, and none where a strip straight across
// would repeat an edge of the mesh (the tube is that strip when the gap is one face wide).
std::vector<std::pair<uint32_t, uint32_t>> facing_rims(const SolidMesh& m, const std::vector<std::vector<uint32_t>>& loops,
                                                       const std::vector<uint64_t>& meshEdges) {
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  if (loops.size() < 2) return pairs;
  std::vector<LoopShape> shapes;
  for (const auto& loop : loops) shapes.push_back(loop_shape(m, loop));
  struct Candidate {
    double gap;
    uint32_t a, b;
  };
  std::vector<Candidate> candidates;
  for (uint32_t a = 0; a < loops.size(); ++a)
    for (uint32_t b = a + 1; b < loops.size(); ++b) {
      if (loops[a].size() < kTubeRim || loops[b].size() < kTubeRim) continue;
      const LoopShape &sa = shapes[a], &sb = shapes[b];
      const double size = std::max(sa.radius, sb.radius);
      if (std::min(sa.radius, sb.radius) < 0.5 * size) continue;
      const D3 na = unit(sa.area), nb = unit(sb.area);
      const double gap = dist(sa.centre, sb.centre);
      if (gap == 0 || gap > 6 * size) continue;
      const D3 d = unit(sub(sb.centre, sa.centre));
      // A loop's area vector points away from the side its cap would face.
      if (dot(na, nb) > 0 || -dot(d, na) < 0.5 || dot(d, nb) < 0.5) continue;
      candidates.push_back({gap / size, a, b});
    }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& x, const Candidate& y) {
    return x.gap != y.gap ? x.gap < y.gap : std::tie(x.a, x.b) < std::tie(y.a, y.b);
  });
  std::vector<uint8_t> taken(loops.size());
  for (const Candidate& c : candidates) {
    if (taken[c.a] || taken[c.b]) continue;
    // The strip's edges across the gap (one end on each loop) must be new, and the loops apart.
    const std::vector<uint32_t> &A = loops[c.a], &B = loops[c.b];
    bool clash = std::any_of(A.begin(), A.end(), [&](uint32_t v) { return std::find(B.begin(), B.end(), v) != B.end(); });
    for (const Face& f : strip_between(m, A, B))
      for (int k = 0; k < 3 && !clash; ++k) {
        const uint32_t u = f[k], w = f[(k + 1) % 3];
        const bool acrossGap = (std::find(A.begin(), A.end(), u) != A.end()) != (std::find(A.begin(), A.end(), w) != A.end());
        clash = acrossGap && std::binary_search(meshEdges.begin(), meshEdges.end(), undirected_key(u, w));
      }
    if (clash) continue;
    taken[c.a] = taken[c.b] = 1;
    pairs.push_back({c.a, c.b});
  }
  return pairs;
}

}  // namespace

std::vector<std::vector<uint32_t>> boundary_loops_of(const SolidMesh& m) {
  const uint32_t nv = uint32_t(m.vertices.size());
  // Boundary half-edges: edges one face uses, in that face's direction.
  SeamVector<uint64_t> keys;
  keys.reserve(m.faces.size() * 3);
  for (const Face& f : m.faces)
    for (int c = 0; c < 3; ++c) keys.push_back(undirected_key(f[c], f[(c + 1) % 3]));
  std::sort(keys.begin(), keys.end());
  struct Out {
    uint32_t from, to;
  };
  SeamVector<Out> outs;
  for (const Face& f : m.faces)
    for (int c = 0; c < 3; ++c) {
      const uint64_t k = undirected_key(f[c], f[(c + 1) % 3]);
      const auto range = std::equal_range(keys.begin(), keys.end(), k);
      if (range.second - range.first == 1) outs.push_back({f[c], f[(c + 1) % 3]});
    }
  std::vector<std::vector<uint32_t>> loops;
  if (outs.empty()) return loops;
  std::sort(outs.begin(), outs.end(), [](const Out& a, const Out& b) { return a.from != b.from ? a.from < b.from : a.to < b.to; });
  SeamVector<uint8_t> used(outs.size());
  auto next_from = [&](uint32_t v) -> int64_t {
    auto it = std::lower_bound(outs.begin(), outs.end(), v, [](const Out& o, uint32_t x) { return o.from < x; });
    for (; it != outs.end() && it->from == v; ++it)
      if (!used[size_t(it - outs.begin())]) return it - outs.begin();
    return -1;
  };
  SeamVector<uint32_t> placeInPath(nv, UINT32_MAX);
  for (size_t s = 0; s < outs.size(); ++s) {
    if (used[s]) continue;
    std::vector<uint32_t> path;
    int64_t h = int64_t(s);
    while (h >= 0) {
      used[size_t(h)] = 1;
      const uint32_t from = outs[size_t(h)].from, to = outs[size_t(h)].to;
      placeInPath[from] = uint32_t(path.size());
      path.push_back(from);
      if (placeInPath[to] != UINT32_MAX) {
        // Closed a loop (the whole path or its tail): cut it out.
        const uint32_t start = placeInPath[to];
        std::vector<uint32_t> loop(path.begin() + start, path.end());
        for (uint32_t v : loop) placeInPath[v] = UINT32_MAX;
        path.resize(start);
        loops.push_back(std::move(loop));
        if (path.empty()) break;
      }
      h = next_from(to);
    }
    for (uint32_t v : path) placeInPath[v] = UINT32_MAX;  // an open chain: no hole to close
  }
  return loops;
}

HoleFill fill_solid_holes(SolidMesh& m, bool tubes) {
  HoleFill r;
  const uint32_t nv = uint32_t(m.vertices.size());
  const std::vector<std::vector<uint32_t>> loops = boundary_loops_of(m);
  if (loops.empty()) return r;
  SeamVector<uint64_t> keys;
  keys.reserve(m.faces.size() * 3);
  for (const Face& f : m.faces)
    for (int c = 0; c < 3; ++c) keys.push_back(undirected_key(f[c], f[(c + 1) % 3]));
  std::sort(keys.begin(), keys.end());
  std::vector<uint64_t> meshEdges(keys.begin(), keys.end());
  meshEdges.erase(std::unique(meshEdges.begin(), meshEdges.end()), meshEdges.end());
  // The rim's neighbours in the mesh, for the fairing's boundary.
  SeamVector<uint32_t> rimLoop(nv, UINT32_MAX), rimIndex(nv);
  SeamVector<SeamVector<SeamVector<uint32_t>>> rimRings(loops.size());
  SeamVector<SeamVector<D3>> rimNormals(loops.size());  // area-weighted, of the faces about each
  for (size_t l = 0; l < loops.size(); ++l) {
    rimRings[l].resize(loops[l].size());
    rimNormals[l].resize(loops[l].size(), D3{0, 0, 0});
    for (size_t i = 0; i < loops[l].size(); ++i) rimLoop[loops[l][i]] = uint32_t(l), rimIndex[loops[l][i]] = uint32_t(i);
  }
  for (const Face& f : m.faces)
    for (int c = 0; c < 3; ++c) {
      if (rimLoop[f[c]] == UINT32_MAX) continue;
      auto& ring = rimRings[rimLoop[f[c]]][rimIndex[f[c]]];
      for (int o = 1; o < 3; ++o)
        if (std::find(ring.begin(), ring.end(), f[(c + o) % 3]) == ring.end()) ring.push_back(f[(c + o) % 3]);
      D3& n = rimNormals[rimLoop[f[c]]][rimIndex[f[c]]];
      n = add(n, cross(sub(at(m, f.b), at(m, f.a)), sub(at(m, f.c), at(m, f.a))));
    }
  // The mean curvature at the two rings of vertices round the rims, off them, from their whole
  // fans; the first ring's neighbours too.
  struct Fan {
    D3 laplacian{0, 0, 0}, normal{0, 0, 0};
    double area = 0;
    uint32_t faces = 0;
    std::vector<uint32_t> neighbours;
    bool measured = false;
  };
  std::unordered_map<uint32_t, Fan> fans;
  auto measure = [&] {
    for (const Face& f : m.faces)
      for (int c = 0; c < 3; ++c) {
        const auto it = fans.find(f[c]);
        if (it == fans.end() || it->second.measured) continue;
        Fan& fan = it->second;
        const D3 v = at(m, f[c]), a = at(m, f[(c + 1) % 3]), b = at(m, f[(c + 2) % 3]);
        const D3 n = cross(sub(a, v), sub(b, v));
        const double twice = std::max(std::sqrt(dot(n, n)), 1e-300);
        fan.laplacian = add(fan.laplacian, add(scaled(sub(a, v), 0.5 * dot(sub(v, b), sub(a, b)) / twice),
                                               scaled(sub(b, v), 0.5 * dot(sub(v, a), sub(b, a)) / twice)));
        fan.normal = add(fan.normal, n);
        fan.area += corner_area(v, a, b);
        ++fan.faces;
        for (uint32_t w : {f[(c + 1) % 3], f[(c + 2) % 3]})
          if (std::find(fan.neighbours.begin(), fan.neighbours.end(), w) == fan.neighbours.end()) fan.neighbours.push_back(w);
      }
    for (auto& entry : fans) entry.second.measured = true;
  };
  for (const auto& rings : rimRings)
    for (const auto& ring : rings)
      for (uint32_t w : ring)
        if (rimLoop[w] == UINT32_MAX) fans.emplace(w, Fan{});
  measure();
  std::unordered_map<uint32_t, std::vector<uint32_t>> firstRing;
  for (const auto& [v, fan] : fans) firstRing.emplace(v, fan.neighbours);
  for (const auto& [v, neighbours] : firstRing)
    for (uint32_t w : neighbours)
      if (rimLoop[w] == UINT32_MAX) fans.emplace(w, Fan{});
  measure();
  // A fan with a face turned far from its mean normal lies on a crease: no curvature there.
  for (const Face& f : m.faces)
    for (int c = 0; c < 3; ++c) {
      const auto it = fans.find(f[c]);
      if (it == fans.end()) continue;
      const D3 n = unit(cross(sub(at(m, f.b), at(m, f.a)), sub(at(m, f.c), at(m, f.a))));
      if (dot(n, unit(it->second.normal)) < kCreaseCosine) it->second.faces = UINT32_MAX;
    }
  std::unordered_map<uint32_t, double> curvature;
  for (const auto& [v, fan] : fans)
    if (fan.faces == fan.neighbours.size() && fan.area > 0) curvature.emplace(v, dot(scaled(fan.laplacian, 1 / fan.area), unit(fan.normal)));
  // Tubes first: the two rims of each one count as two holes.
  SeamVector<uint8_t> joined(loops.size());
  for (const auto& [a, b] : tubes ? facing_rims(m, loops, meshEdges) : std::vector<std::pair<uint32_t, uint32_t>>{}) {
    const uint32_t before = uint32_t(m.vertices.size());
    const SeamVector<Face> tube = tube_between(m, loops[a], loops[b], rimRings[a], rimRings[b], rimNormals[a], rimNormals[b]);
    r.verticesAdded += uint32_t(m.vertices.size()) - before;
    r.facesAdded += uint32_t(tube.size());
    m.faces.insert(m.faces.end(), tube.begin(), tube.end());
    r.holes += 2;
    joined[a] = joined[b] = 1;
  }
  // The face beside each rim edge, for holes across the creases of flat-faced parts (those of a
  // damaged surface; the openings cut round crossings are capped smoothly).
  std::unordered_map<uint64_t, uint32_t> besideEdge;
  if (tubes) {
    for (size_t l = 0; l < loops.size(); ++l)
      for (size_t i = 0; i < loops[l].size(); ++i)
        if (!joined[l]) besideEdge.emplace(uint64_t(loops[l][i]) << 32 | loops[l][(i + 1) % loops[l].size()], UINT32_MAX);
    for (uint32_t f = 0; f < m.faces.size(); ++f)
      for (int c = 0; c < 3; ++c)
        if (const auto it = besideEdge.find(uint64_t(m.faces[f][c]) << 32 | m.faces[f][(c + 1) % 3]); it != besideEdge.end())
          it->second = f;
  }
  for (size_t l = 0; l < loops.size(); ++l) {
    const std::vector<uint32_t>& loop = loops[l];
    if (loop.size() < 3 || joined[l]) continue;
    if (tubes) {
      std::vector<uint32_t> beside(loop.size());
      for (size_t i = 0; i < loop.size(); ++i) beside[i] = besideEdge.at(uint64_t(loop[i]) << 32 | loop[(i + 1) % loop.size()]);
      const uint32_t before = uint32_t(m.vertices.size());
      const SeamVector<Face> flat = plane_fill(m, loop, beside, meshEdges);
      if (!flat.empty()) {
        r.verticesAdded += uint32_t(m.vertices.size()) - before;
        r.facesAdded += uint32_t(flat.size());
        m.faces.insert(m.faces.end(), flat.begin(), flat.end());
        ++r.holes;
        continue;
      }
    }
    const uint32_t centre = uint32_t(m.vertices.size());
    if (loop.size() > kLeastAreaLoopLimit) {
      double s[3] = {0, 0, 0};
      for (uint32_t v : loop) s[0] += m.vertices[v].x, s[1] += m.vertices[v].y, s[2] += m.vertices[v].z;
      const double k = 1.0 / double(loop.size());
      m.vertices.push_back({float(s[0] * k), float(s[1] * k), float(s[2] * k)});
      ++r.verticesAdded;
    }
    const std::vector<Face> closing = close_loop(loop, m.vertices.data(), centre, kLeastAreaLoopLimit, meshEdges);
    if (closing.empty()) continue;
    SeamVector<Face> patch(closing.begin(), closing.end());
    uint32_t added = 0;
    // A hole of three or four edges is closed as it is: its one or two faces are already as
    // fine as the rim, and a vertex added inside would only be moved off the surface.
    if (loop.size() > 4) refine_and_fair(m, patch, loop, meshEdges, rimRings[l], curvature, firstRing, centre, added);
    r.verticesAdded += added;
    r.facesAdded += uint32_t(patch.size());
    m.faces.insert(m.faces.end(), patch.begin(), patch.end());
    ++r.holes;
  }
  return r;
}

}  // namespace tv
