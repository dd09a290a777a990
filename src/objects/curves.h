// The shared pieces of the generated surfaces: control points on a circle (ring_points), a
// sampler of cubic Bezier and uniform B-spline chains (sample_curve and its two segment
// evaluators) and a tube swept along a polyline (sweep_tube). None of them allocates or
// touches the mesh store; callers pass the arrays and install the results.
#pragma once
#include <cstdint>
#include <span>

#include "core/math.h"
#include "core/types.h"

namespace tv {

constexpr Vec3 kRingVector{1, 0, 0};
enum class CurveKind : uint32_t { Bezier = 0, BSpline = 1 };

// n points b * R(a_i), R the rotation by a_i = i * pi / k about z, k = n / 2 (n / 16 with
// jitter). With jitter the table is first refilled from `random` (random_in_range(1, 600))
// and point i is moved by positive offsets of about 0.001 .. 0.599 taken from entries
// 3i .. 3i+2 (wrapping round the table).
void ring_points(const Vec3& base, Vec3* dst, uint32_t n, bool jitter, Random& random,
                 std::span<int16_t> jitterTable);

// Four points of one cubic segment whose four control points start at p, at parameters t.
void bezier_segment(const Vec3* p, const float t[4], Vec3 out[4]);
void bspline_segment(const Vec3* p, const float t[4], Vec3 out[4]);

// m + 1 segments of q samples each, at t = j / q (j = 1 .. q, the reciprocal an estimate).
// Bezier segment g starts at P[3g] and reads up to P[3g + 3]; B-spline segment g starts at
// P[g] and reads up to P[g + 3]. q is used rounded down to a multiple of 4. Returns the number
// of points written, (m + 1) * q.
uint32_t sample_curve(const Vec3* control, uint32_t m, uint32_t q, CurveKind kind, Vec3* dst);

struct TubeCounts {
  uint32_t vertexCount = 0;
  uint32_t faceCount = 0;
};

// n rings of k vertices round the path p (n + 2 points are read), radius rho; the rings of
// consecutive path points are joined by 2k faces, n - 2 strips, so the last ring is joined to
// nothing. Writes n * k vertices and 2 * k * (n - 2) faces (none when n < 3; nothing at all
// when k is 0). A path with three collinear consecutive points gives a ring of non-numbers.
TubeCounts sweep_tube(const Vec3* path, uint32_t n, uint32_t k, float rho, Vec3* vdst, Face* fdst);

}  // namespace tv
