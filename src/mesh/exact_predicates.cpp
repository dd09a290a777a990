// The error bounds are those of the classic adaptive predicates (the first, cheapest stage of
// each); beyond them the value is recomputed exactly from two-term differences, exact
// products and expansion sums with zero elimination.
#include "mesh/exact_predicates.h"

#include <cmath>

namespace tv {
namespace {

constexpr double kEps = 1.1102230246251565e-16;  // 2^-53, half an ulp of 1
constexpr double kOrient2dBound = (3.0 + 16.0 * kEps) * kEps;
constexpr double kOrient3dBound = (7.0 + 56.0 * kEps) * kEps;

// An expansion: components in increasing magnitude, non-overlapping, their sum the value.
struct Expansion {
  static constexpr int kMax = 200;
  double c[kMax];
  int n = 0;
  int sign() const {
    for (int i = n - 1; i >= 0; --i)
      if (c[i] != 0) return c[i] > 0 ? 1 : -1;
    return 0;
  }
};

inline void two_sum(double a, double b, double& x, double& y) {
  x = a + b;
  const double bv = x - a, av = x - bv;
  y = (a - av) + (b - bv);
}
inline void fast_two_sum(double a, double b, double& x, double& y) {
  x = a + b;
  y = b - (x - a);
}
inline void two_product(double a, double b, double& x, double& y) {
  x = a * b;
  y = std::fma(a, b, -x);
}

Expansion difference(double a, double b) {
  Expansion e;
  double x, y;
  two_sum(a, -b, x, y);
  if (y != 0) e.c[e.n++] = y;
  if (x != 0) e.c[e.n++] = x;
  return e;
}

// e + b, components kept in order, zeros dropped.
void grow(Expansion& e, double b) {
  Expansion h;
  double q = b;
  for (int i = 0; i < e.n; ++i) {
    double sum, err;
    two_sum(q, e.c[i], sum, err);
    q = sum;
    if (err != 0) h.c[h.n++] = err;
  }
  if (q != 0) h.c[h.n++] = q;
  e = h;
}

Expansion sum(const Expansion& a, const Expansion& b, bool negateB) {
  Expansion e = a;
  for (int i = 0; i < b.n; ++i) grow(e, negateB ? -b.c[i] : b.c[i]);
  return e;
}

Expansion scale(const Expansion& e, double b) {
  Expansion h;
  if (e.n == 0 || b == 0) return h;
  double q, lo;
  two_product(e.c[0], b, q, lo);
  if (lo != 0) h.c[h.n++] = lo;
  for (int i = 1; i < e.n; ++i) {
    double p1, p0, s, s0;
    two_product(e.c[i], b, p1, p0);
    two_sum(q, p0, s, s0);
    if (s0 != 0) h.c[h.n++] = s0;
    fast_two_sum(p1, s, q, s0);
    if (s0 != 0) h.c[h.n++] = s0;
  }
  if (q != 0) h.c[h.n++] = q;
  return h;
}

Expansion product(const Expansion& a, const Expansion& b) {
  Expansion r;
  for (int i = 0; i < b.n; ++i) r = sum(r, scale(a, b.c[i]), false);
  return r;
}

// a * b - c * d over exact differences.
Expansion cross_term(const Expansion& a, const Expansion& b, const Expansion& c, const Expansion& d) {
  return sum(product(a, b), product(c, d), true);
}

int orient3d_exact(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d) {
  const Expansion adx = difference(a.x, d.x), ady = difference(a.y, d.y), adz = difference(a.z, d.z);
  const Expansion bdx = difference(b.x, d.x), bdy = difference(b.y, d.y), bdz = difference(b.z, d.z);
  const Expansion cdx = difference(c.x, d.x), cdy = difference(c.y, d.y), cdz = difference(c.z, d.z);
  const Expansion t1 = product(adx, cross_term(bdy, cdz, bdz, cdy));
  const Expansion t2 = product(bdx, cross_term(cdy, adz, cdz, ady));
  const Expansion t3 = product(cdx, cross_term(ady, bdz, adz, bdy));
  return sum(sum(t1, t2, false), t3, false).sign();
}

// The axis to leave out when a triangle is seen in a coordinate plane: one where its
// projection keeps an area (one exists for any triangle that is not collinear).
int drop_axis(const Vec3& a, const Vec3& b, const Vec3& c) {
  for (int axis = 0; axis < 3; ++axis) {
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    const float* pa = &a.x;
    const float* pb = &b.x;
    const float* pc = &c.x;
    if (orient2d(pa[u], pa[v], pb[u], pb[v], pc[u], pc[v]) != 0) return axis;
  }
  return -1;
}

struct P2 {
  double x, y;
};
P2 project(const Vec3& p, int axis) {
  const float* q = &p.x;
  return {q[(axis + 1) % 3], q[(axis + 2) % 3]};
}
int o2(const P2& a, const P2& b, const P2& c) { return orient2d(a.x, a.y, b.x, b.y, c.x, c.y); }

// Whether c, known collinear with a-b, lies within the closed segment's box.
bool within(const P2& a, const P2& b, const P2& c) {
  return std::fmin(a.x, b.x) <= c.x && c.x <= std::fmax(a.x, b.x) && std::fmin(a.y, b.y) <= c.y &&
         c.y <= std::fmax(a.y, b.y);
}

bool segments_meet_2d(const P2& p, const P2& q, const P2& a, const P2& b) {
  const int d1 = o2(a, b, p), d2 = o2(a, b, q), d3 = o2(p, q, a), d4 = o2(p, q, b);
  if (d1 * d2 < 0 && d3 * d4 < 0) return true;
  return (d1 == 0 && within(a, b, p)) || (d2 == 0 && within(a, b, q)) || (d3 == 0 && within(p, q, a)) ||
         (d4 == 0 && within(p, q, b));
}

bool point_in_triangle_2d(const P2& p, const P2& a, const P2& b, const P2& c) {
  const int s1 = o2(a, b, p), s2 = o2(b, c, p), s3 = o2(c, a, p);
  return !((s1 < 0 || s2 < 0 || s3 < 0) && (s1 > 0 || s2 > 0 || s3 > 0));
}

bool segment_meets_triangle_2d(const Vec3& p, const Vec3& q, const Vec3& a, const Vec3& b, const Vec3& c) {
  const int axis = drop_axis(a, b, c);
  if (axis < 0) return false;
  const P2 P = project(p, axis), Q = project(q, axis), A = project(a, axis), B = project(b, axis),
           C = project(c, axis);
  return point_in_triangle_2d(P, A, B, C) || point_in_triangle_2d(Q, A, B, C) || segments_meet_2d(P, Q, A, B) ||
         segments_meet_2d(P, Q, B, C) || segments_meet_2d(P, Q, C, A);
}

}  // namespace

int orient2d(double ax, double ay, double bx, double by, double cx, double cy) {
  const double l = (ax - cx) * (by - cy), r = (ay - cy) * (bx - cx);
  const double det = l - r;
  const double bound = kOrient2dBound * (std::fabs(l) + std::fabs(r));
  if (det > bound) return 1;
  if (-det > bound) return -1;
  const Expansion e = sum(product(difference(ax, cx), difference(by, cy)),
                          product(difference(ay, cy), difference(bx, cx)), true);
  return e.sign();
}

int orient3d(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d) {
  const double adx = double(a.x) - d.x, bdx = double(b.x) - d.x, cdx = double(c.x) - d.x;
  const double ady = double(a.y) - d.y, bdy = double(b.y) - d.y, cdy = double(c.y) - d.y;
  const double adz = double(a.z) - d.z, bdz = double(b.z) - d.z, cdz = double(c.z) - d.z;
  const double bc = bdy * cdz, cb = bdz * cdy, ca = cdy * adz, ac = cdz * ady, ab = ady * bdz, ba = adz * bdy;
  const double det = adx * (bc - cb) + bdx * (ca - ac) + cdx * (ab - ba);
  const double permanent = (std::fabs(bc) + std::fabs(cb)) * std::fabs(adx) +
                           (std::fabs(ca) + std::fabs(ac)) * std::fabs(bdx) +
                           (std::fabs(ab) + std::fabs(ba)) * std::fabs(cdx);
  const double bound = kOrient3dBound * permanent;
  if (det > bound) return 1;
  if (-det > bound) return -1;
  return orient3d_exact(a, b, c, d);
}

bool collinear(const Vec3& a, const Vec3& b, const Vec3& c) { return drop_axis(a, b, c) < 0; }

bool segment_meets_triangle(const Vec3& p, const Vec3& q, const Vec3& a, const Vec3& b, const Vec3& c) {
  const int s1 = orient3d(a, b, c, p), s2 = orient3d(a, b, c, q);
  if (s1 * s2 > 0) return false;
  if (s1 == 0 && s2 == 0) return segment_meets_triangle_2d(p, q, a, b, c);
  // The line through p and q crosses the plane once: it meets the triangle when it passes
  // every edge on the same side (or on it).
  const int t1 = orient3d(p, q, a, b), t2 = orient3d(p, q, b, c), t3 = orient3d(p, q, c, a);
  return !((t1 < 0 || t2 < 0 || t3 < 0) && (t1 > 0 || t2 > 0 || t3 > 0));
}

namespace {

// True when p, q and r lie strictly on one side of the plane through a, b and c (never for a
// face without a plane, where every orientation is 0).
bool strictly_one_side(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& p, const Vec3& q, const Vec3& r) {
  const int s = orient3d(a, b, c, p);
  return s != 0 && orient3d(a, b, c, q) == s && orient3d(a, b, c, r) == s;
}

}  // namespace

bool faces_meet(const Vec3* v, const Face& f, const Face& g) {
  int shared = 0, fi[3], gi[3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (f[i] == g[j]) fi[shared] = i, gi[shared] = j, ++shared;
  const Vec3 &f0 = v[f.a], &f1 = v[f.b], &f2 = v[f.c], &g0 = v[g.a], &g1 = v[g.b], &g2 = v[g.c];
  if (shared == 0) {
    // Three corners strictly on one side of the other face's plane: the faces cannot meet.
    // Exactly what the six segment tests would say, at a quarter of the orientation tests.
    if (strictly_one_side(f0, f1, f2, g0, g1, g2) || strictly_one_side(g0, g1, g2, f0, f1, f2)) return false;
    return segment_meets_triangle(f0, f1, g0, g1, g2) || segment_meets_triangle(f1, f2, g0, g1, g2) ||
           segment_meets_triangle(f2, f0, g0, g1, g2) || segment_meets_triangle(g0, g1, f0, f1, f2) ||
           segment_meets_triangle(g1, g2, f0, f1, f2) || segment_meets_triangle(g2, g0, f0, f1, f2);
  }
  if (shared == 1) {
    const Vec3 &fa = v[f[(fi[0] + 1) % 3]], &fb = v[f[(fi[0] + 2) % 3]];
    const Vec3 &ga = v[g[(gi[0] + 1) % 3]], &gb = v[g[(gi[0] + 2) % 3]];
    return segment_meets_triangle(fa, fb, g0, g1, g2) || segment_meets_triangle(ga, gb, f0, f1, f2);
  }
  if (shared == 2) {
    const Vec3& u = v[f[fi[0]]];
    const Vec3& w = v[f[fi[1]]];
    const Vec3& a = v[f[3 - fi[0] - fi[1]]];
    const Vec3& b = v[g[3 - gi[0] - gi[1]]];
    if (orient3d(u, w, a, b) != 0) return false;
    const int axis = drop_axis(u, w, a);
    if (axis < 0) return false;
    const P2 U = project(u, axis), W = project(w, axis);
    return o2(U, W, project(a, axis)) * o2(U, W, project(b, axis)) > 0;
  }
  return true;
}

}  // namespace tv
