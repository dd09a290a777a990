// Exact geometric predicates for the decisions that fix topology: the sign of a 3D orientation
// (which side of a plane a point lies) and of a 2D one, a segment against a triangle, and two
// faces of a mesh against each other. Each is a double-precision evaluation with a proven error
// bound, and only when the value falls inside that bound an exact evaluation in floating-point
// expansions (sums of non-overlapping doubles), so the answer never depends on rounding.
// Float coordinates convert to double exactly, so every answer is exact for the mesh as stored.
#pragma once
#include <cstdint>

#include "core/types.h"

namespace tv {

// Sign (-1, 0, 1) of the determinant of the rows a - d, b - d, c - d: positive when d lies
// on the side of the plane through a, b, c that the right-hand normal of (a, b, c) points
// away from, zero when the four points are coplanar.
int orient3d(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d);

// Sign of (a - c) x (b - c) for 2D points: positive when a, b, c turn counter-clockwise.
int orient2d(double ax, double ay, double bx, double by, double cx, double cy);

// Whether the three points lie on one line (or coincide).
bool collinear(const Vec3& a, const Vec3& b, const Vec3& c);

// Whether the closed segment p-q and the closed triangle (a, b, c), which must not be
// collinear, have a point in common.
bool segment_meets_triangle(const Vec3& p, const Vec3& q, const Vec3& a, const Vec3& b, const Vec3& c);

// Whether faces f and g (not collinear, corners joined by position so that equal indices mean
// equal points) meet other than in what they share: with no shared corner any contact counts;
// with one shared corner, when an edge opposite it meets the other face; with a shared edge,
// when both lie in one plane on the same side of it; three shared corners always count.
bool faces_meet(const Vec3* vertices, const Face& f, const Face& g);

}  // namespace tv
