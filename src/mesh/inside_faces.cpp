// The visibility sampler and the two face removals built on it. Each worker owns one block:
// its depth and face-id images, the touched-rows record, its seen flags and its view points; a view draws every face in face order into it and then scans
// and clears only the columns it drew.
#include "mesh/inside_faces.h"

#include <atomic>

#include "core/memory.h"
#include "mesh/view_raster.h"
#include "core/parallel.h"

namespace tv {
namespace {


// Rounds up to the next multiple of 64, leaving multiples as they are: 64 stays 64, 65 becomes
// 128.
size_t round_up(size_t n) { return (n + 63) & ~size_t(63); }

// Byte offsets of the parts inside one worker's block. The depth image has no field because it
// starts at offset 0; `total` is the size to allocate.
struct WorkerLayout {
  size_t ids, rows, seen, points, total;
};
WorkerLayout worker_layout(uint32_t vertexCount, uint32_t faceCount) {
  WorkerLayout l;
  l.ids = round_up(size_t(kViewImagePixels) * sizeof(float) + 64);
  l.rows = l.ids + round_up(size_t(kViewImagePixels) * sizeof(int32_t) + 64);
  l.seen = l.rows + round_up(sizeof(TouchedRows));
  // Each offset is the previous one plus a rounded size, so every part starts a multiple of 64
  // bytes from the block's start. With 100 faces the flags take 164 bytes, rounded to 192, before
  // the points begin.
  l.points = l.seen + round_up(size_t(faceCount) + 64);
  l.total = l.points + size_t(vertexCount) * sizeof(ViewPoint) + 64;
  return l;
}

// Pointers into one scratch block, owning nothing: they hold only as long as the ScratchScope in
// sample_seen_faces.
struct Worker {
  IdImage image;
  TouchedRows* rows;
  uint8_t* seen;
  ViewPoint* points;
};

// The distinct triples of a view list, in first-seen order.
std::vector<ViewAngles> distinct_views(const std::vector<ViewAngles>& all) {
  std::vector<ViewAngles> out;
  for (const ViewAngles& v : all) {
    bool had = false;
    for (const ViewAngles& o : out) had = had || (o.a0 == v.a0 && o.a1 == v.a1 && o.a2 == v.a2);
    if (!had) out.push_back(v);
  }
  return out;
}

// Expects the image already clear and leaves it clear for the next view. `seen` is not reset here,
// so one worker's flags gather over all the views it draws. Face indices are used unchecked, which
// is why the removals call indices_in_range first.
void draw_view(const Worker& w, const Mat3& r, const Vec3* points, uint32_t vertexCount, const Face* faces,
               uint32_t faceCount) {
  project_sampler_view(r, points, w.points, vertexCount);
  IdSpan span{w.image, w.rows, 0};
  const ViewPoint* p = w.points;
  for (uint32_t f = 0; f < faceCount; ++f) {
    span.face = int32_t(f);
    walk_view_face(p[faces[f].a], p[faces[f].b], p[faces[f].c], span);
  }
  collect_seen_and_clear(w.image, *w.rows, w.seen, kSamplerClearDepth);
}

// Keeps the seen faces in order in a new array; false when it cannot be allocated.
bool keep_seen(MeshStore& s, const uint8_t* seen) {
  uint32_t kept = 0;
  // Adding the flags counts the seen faces only while each flag is 0 or 1; the copy below writes
  // one face for each nonzero flag.
  for (uint32_t f = 0; f < s.faceCount; ++f) kept += seen[f];
  if (kept == 0) return true;  // nothing seen: the mesh stays as it is
  const uint32_t capacity = capacity_for(kept);
  Face* faces = alloc_array<Face>(capacity, 1024);
  if (!faces) return false;
  for (uint32_t f = 0, k = 0; f < s.faceCount; ++f)
    if (seen[f]) faces[k++] = s.faces[f];
  // The vertex array goes back in unchanged, so the kept faces' indices still hold, and vertices
  // that no face uses any more stay in the store.
  install_base_arrays(s, s.vertices, s.vertexCapacity, s.vertexCount, faces, capacity, kept);
  return true;
}

bool indices_in_range(const MeshStore& s) {
  for (uint32_t f = 0; f < s.faceCount; ++f)
    if (s.faces[f].a >= s.vertexCount || s.faces[f].b >= s.vertexCount || s.faces[f].c >= s.vertexCount) return false;
  return true;
}

}  // namespace

// Angles are stored as bytes, so they wrap at 256: -17 becomes 239 and -1 becomes 255. The crop
// form gives 3 x 3 x 3 = 27 views.
std::vector<ViewAngles> sampler_views(SamplerForm form) {
  std::vector<ViewAngles> v;
  if (form == SamplerForm::CropFront) {
    const int a[3] = {-17, -1, 15};
    for (int a0 : a)
      for (int a1 : a)
        for (int a2 : a) v.push_back({uint8_t(a0 & 255), uint8_t(a1 & 255), uint8_t(a2 & 255)});
    return v;
  }
  // Gives 4 x 3 x 9 x 9 = 972 triples with repeats: 256 wraps to 0, and each block's last a0 is
  // the next one's first. Eight values an angle remain, so distinct_views leaves 512 to draw.
  for (uint32_t t = 0; t < 4; ++t)
    for (uint32_t a0 = 64 * t; a0 <= 64 * t + 64; a0 += 32)
      for (uint32_t a1 = 0; a1 <= 256; a1 += 32)
        for (uint32_t a2 = 0; a2 <= 256; a2 += 32)
          v.push_back({uint8_t(a0 & 255), uint8_t(a1 & 255), uint8_t(a2 & 255)});
  return v;
}

// False means either a failed allocation or a stop, and `seen` is then unwritten; a caller tells
// the two apart by asking `progress`. On true, all faceCount flags have been set.
bool sample_seen_faces(const Vec3* points, uint32_t vertexCount, const Face* faces, uint32_t faceCount,
                       const std::vector<ViewAngles>& viewList, const SineTable& sine, uint32_t threadCount,
                       uint8_t* seen, Progress* progress) {
  const std::vector<ViewAngles> views = distinct_views(viewList);
  if (views.empty()) {
    for (uint32_t f = 0; f < faceCount; ++f) seen[f] = 0;
    return true;
  }
  uint32_t workers = clamp_parts(threadCount);
  if (workers > views.size()) workers = uint32_t(views.size());
  const WorkerLayout layout = worker_layout(vertexCount, faceCount);
  ScratchScope scratch;
  Worker w[kMaxParts];
  for (uint32_t i = 0; i < workers; ++i) {
    uint8_t* block = scratch.array<uint8_t>(layout.total);
    if (!block) return false;
    w[i] = {{reinterpret_cast<float*>(block), reinterpret_cast<int32_t*>(block + layout.ids)}, reinterpret_cast<TouchedRows*>(block + layout.rows), block + layout.seen,
            reinterpret_cast<ViewPoint*>(block + layout.points)};
  }
  // `next` hands each view index to exactly one worker. `drawn` counts finished views separately,
  // since views can finish out of order. Relaxed order is enough because the counters guard no
  // other data; the flags are merged after the parallel loop.
  std::atomic<uint32_t> next{0}, drawn{0};
  parallel_for(workers, [&](uint32_t i) {
    const Worker& me = w[i];
    // Needed once per worker, with the same clear depth that draw_view restores after each view.
    clear_id_image(me.image, *me.rows, kSamplerClearDepth);
    for (uint32_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < views.size();) {
      // A stop asked for leaves the views not yet started undrawn.
      if (progress && progress->cancelled()) break;
      const ViewAngles& v = views[k];
      draw_view(me, mat3_rotation_from_angles(sine, v.a2, v.a1, v.a0), points, vertexCount, faces, faceCount);
      if (progress) progress->at(drawn.fetch_add(1, std::memory_order_relaxed) + 1, views.size());
    }
  });
  if (progress && progress->cancelled()) return false;
  // A face counts as seen if any worker saw it, so the way views were shared out does not affect
  // the result.
  for (uint32_t f = 0; f < faceCount; ++f) {
    uint8_t any = 0;
    for (uint32_t i = 0; i < workers; ++i) any |= w[i].seen[f];
    seen[f] = any;
  }
  return true;
}

// Returns false only when stopped, with the mesh unchanged. An empty mesh or one with an index out
// of range is left alone and returns true.
bool remove_inside_faces(MeshStore& s, const SineTable& sine, uint32_t threadCount, Progress& progress) {
  Reporter& rep = *s.reporter;
  rep.show_message("Remove inside faces ..");
  MessageGuard clearMessage(rep);
  if (!progress.go_on()) return false;
  if (s.faceCount == 0 || !s.faces || !s.vertices || !indices_in_range(s)) return true;
  ScratchScope scratch;
  uint8_t* seen = scratch.array<uint8_t>(s.faceCount, 64);
  // The passes cannot stop half way: without their buffers the program ends.
  if (!seen) rep.fatal_memory_stop();
  if (!sample_seen_faces(s.vertices, s.vertexCount, s.faces, s.faceCount, sampler_views(SamplerForm::InsideFaces),
                         sine, threadCount, seen, &progress)) {
    // The stop is checked first, since the sampler returns false for it too and a stop must not
    // end the program as a memory failure does.
    if (progress.cancelled()) return false;
    rep.fatal_memory_stop();
  }
  if (!keep_seen(s, seen)) rep.fatal_memory_stop();
  return true;
}

void remove_inside_faces(MeshStore& s, const SineTable& sine, uint32_t threadCount) {
  Progress untold;
  remove_inside_faces(s, sine, threadCount, untold);
}

// Visibility is judged at the positions in `points`, which needs s.vertexCount entries, while the
// faces are removed from the store. Unlike remove_inside_faces, a failed allocation is only
// reported: the mesh stays whole and the result is still true.
bool crop_front_faces(MeshStore& s, const Vec3* points, const SineTable& sine, uint32_t threadCount,
                      Progress& progress) {
  Reporter& rep = *s.reporter;
  rep.show_message("Remove inside faces ..");
  MessageGuard clearMessage(rep);
  if (!progress.go_on()) return false;
  if (s.faceCount == 0 || !s.faces || !points || !indices_in_range(s)) return true;
  ScratchScope scratch;
  uint8_t* seen = scratch.array<uint8_t>(s.faceCount, 64);
  const bool sampled = seen && sample_seen_faces(points, s.vertexCount, s.faces, s.faceCount,
                                                 sampler_views(SamplerForm::CropFront), sine, threadCount, seen, &progress);
  // Comes before the memory report so that a stop is not shown as a failure, and before keep_seen
  // so that a stopped run removes nothing.
  if (progress.cancelled()) return false;
  if (!sampled || !keep_seen(s, seen)) report_memory_fail(rep);
  return true;
}

void crop_front_faces(MeshStore& s, const Vec3* points, const SineTable& sine, uint32_t threadCount) {
  Progress untold;
  crop_front_faces(s, points, sine, threadCount, untold);
}

}  // namespace tv
