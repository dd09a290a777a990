// The long pipe: the control points on their ring and their fit, the curve in view pixels of
// one editor frame, and "calc"'s sweep with its mend of degenerate rings.
#include "objects/long_pipe.h"

#include <array>
#include <cmath>
#include <span>

#include "core/fit.h"

namespace tv {

const char* const kDegeneratePipeNote = "Degenerate pipe: rings on straight stretches copied";

namespace {

constexpr uint32_t kPipeSides = 9;
// The most rings a sweep makes: B-spline, s = 16, q = 20 gives (3 * 16 - 2) * 20.
constexpr uint32_t kMaxPipeRings = (3 * 16 - 2) * 20;

CurveKind pipe_kind(const CommandTable& table) {
  return table.option(Id::LpBezBsp) == 0 ? CurveKind::Bezier : CurveKind::BSpline;
}

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A ring of radius rho round `centre`, perpendicular to `along` (any direction when that is
// zero or not a number).
void fallback_ring(const Vec3& centre, Vec3 along, float rho, Vec3* ring) {
  float len = std::sqrt(vec3_dot(along, along));
  if (!(len > 0.0f) || !std::isfinite(len)) along = {0, 0, 1}, len = 1.0f;
  along = {along.x / len, along.y / len, along.z / len};
  const Vec3 axis = std::fabs(along.z) > 0.9f ? Vec3{1, 0, 0} : Vec3{0, 0, 1};
  Vec3 w = vec3_cross(along, axis);
  const float wl = std::sqrt(vec3_dot(w, w));
  w = {w.x / wl, w.y / wl, w.z / wl};
  const Vec3 u = vec3_cross(along, w);
  for (uint32_t j = 0; j < kPipeSides; ++j) {
    const float a = 6.2831855f * float(j) / float(kPipeSides), c = std::cos(a) * rho, s = std::sin(a) * rho;
    ring[j] = {centre.x + w.x * c + u.x * s, centre.y + w.y * c + u.y * s, centre.z + w.z * c + u.z * s};
  }
}

// Three collinear samples make a ring of non-numbers (its first spoke is the normalised cross
// product of two parallel directions). Such a ring takes the spokes of the nearest ring that
// came out finite, moved to its own path point: on a straight stretch that ring is
// perpendicular to the path too. Returns true when any ring was mended.
bool mend_rings(const Vec3* path, uint32_t rings, float rho, Vec3* v) {
  std::array<bool, kMaxPipeRings> good{};
  bool any = false, anyGood = false;
  for (uint32_t i = 0; i < rings; ++i) {
    good[i] = true;
    for (uint32_t j = 0; j < kPipeSides; ++j) good[i] = good[i] && finite(v[i * kPipeSides + j]);
    any = any || !good[i];
    anyGood = anyGood || good[i];
  }
  if (!any) return false;
  for (uint32_t i = 0; i < rings; ++i) {
    if (good[i]) continue;
    Vec3* ring = v + i * kPipeSides;
    if (!anyGood || !finite(path[i])) {
      fallback_ring(path[i], vec3_sub(path[i + 1], path[i]), rho, ring);
    } else {
      uint32_t g = 0;
      for (uint32_t d = 1; d < rings; ++d) {
        if (i >= d && good[i - d]) { g = i - d; break; }
        if (i + d < rings && good[i + d]) { g = i + d; break; }
      }
      for (uint32_t j = 0; j < kPipeSides; ++j) {
        const Vec3 spoke = vec3_sub(v[g * kPipeSides + j], path[g]);
        ring[j] = {path[i].x + spoke.x, path[i].y + spoke.y, path[i].z + spoke.z};
      }
    }
    // A path point that is itself not a number leaves nothing to place the ring at.
    for (uint32_t j = 0; j < kPipeSides; ++j)
      if (!finite(ring[j])) ring[j] = {0, 0, 0};
  }
  return true;
}

}  // namespace

void build_pipe_path(PipeParts pipe) {
  const uint32_t s = 2u << pipe.table.option(Id::LpSegsCn);
  pipe.shared.pipeSegments = s;
  // P0 keeps its value; P1 .. P3s+4 lie on the unit circle (the last three feed only the
  // sampled segment that is never shown).
  EditorState& e = pipe.editor;
  ring_points(kRingVector, e.controlPolygon.data() + 1, 3 * s + 4, false, pipe.random,
              std::span<int16_t>(e.jitterTable));
}

void fit_pipe_controls(PipeParts pipe) {
  const uint32_t n = 3 * pipe.shared.pipeSegments + 1;  // P0 .. P3s
  fit_to_unit_cube(pipe.editor.controlPolygon.data(), n, FitMode::Scale);
}

uint32_t pipe_ring_count(uint32_t segments, uint32_t steps, CurveKind kind) {
  return kind == CurveKind::Bezier ? (segments - 1) * steps : (3 * segments - 2) * steps;
}

PipeCurve sample_pipe_curve(PipeParts pipe) {
  ViewState& view = pipe.view;
  view.rotationMatrix = mat3_rotation_from_angles(pipe.sine, view.rotationAngles[1], view.rotationAngles[0],
                                                  view.rotationAngles[2]);
  view.viewMatrix = view.rotationMatrix;
  mat3_scale(view.viewMatrix, view.zoomScale);

  const uint32_t s = pipe.shared.pipeSegments, q = pipe.shared.pipeSteps;
  const CurveKind kind = pipe_kind(pipe.table);
  Vec3* screen = pipe.editor.pipeScreenPoints.data();
  // S0 .. S3s+1; the last two of the 3s + 4 entries keep older values and feed only the
  // sampled segment that is never shown.
  transform_points(view.viewMatrix, pipe.editor.controlPolygon.data(), screen, 3 * s + 2);
  const float hw = float(pipe.layout.viewHalfWidth), hh = float(pipe.layout.viewHalfHeight);
  for (uint32_t i = 0; i < 3 * s + 2; ++i) screen[i].x += hw, screen[i].y += hh;

  const PointerState& ps = pipe.pointer;
  const int32_t g = ps.editedElementIndex;
  // A grab from before the segment count fell may name a point that no longer exists.
  if (g >= 1 && uint32_t(g) <= 3 * s + 1) {
    screen[g - 1].x += float(ps.editDragPoint.x - ps.editDragStart.x);
    screen[g - 1].y += float(ps.editDragPoint.y - ps.editDragStart.y);
  }

  Vec3* samples = reinterpret_cast<Vec3*>(pipe.buffers.generatorScratch);
  PipeCurve c;
  c.lastPoint = 3 * s;
  if (!samples) return c;
  c.sampled = sample_curve(screen, kind == CurveKind::Bezier ? s : 3 * s, q, kind, samples);
  c.shown = kind == CurveKind::Bezier ? q * s : q * (3 * s - 2);
  return c;
}

PipeCounts build_pipe(PipeParts pipe) {
  MeshStore& m = pipe.mesh;
  // The curve as the editor shows it in the current view (the last frame drew the same one);
  // sampling again keeps "calc" right when no editor frame ran since the parameters changed.
  const PipeCurve curve = sample_pipe_curve(pipe);
  const uint32_t rings = pipe_ring_count(pipe.shared.pipeSegments, pipe.shared.pipeSteps, pipe_kind(pipe.table));
  // The sweep reads rings + 2 samples and writes 9 vertices per ring.
  if (curve.sampled < rings + 2 || rings > kMaxPipeRings || !m.vertices || !m.faces ||
      rings * kPipeSides > m.vertexCapacity || 2 * kPipeSides * rings > m.faceCapacity)
    return {};
  const Vec3* path = reinterpret_cast<const Vec3*>(pipe.buffers.generatorScratch);
  const float rho = 6.0f * float(pipe.table.option(Id::SetApTol));
  const TubeCounts t = sweep_tube(path, rings, kPipeSides, rho, m.vertices, m.faces);
  PipeCounts counts{t.vertexCount, t.faceCount, false};
  counts.degenerate = mend_rings(path, rings, rho, m.vertices);
  return counts;
}

}  // namespace tv
