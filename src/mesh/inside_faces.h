// Faces hidden inside the object: the many-view visibility sampler, in its inside-face form
// (972 views of `vertices`) and its front-crop form (27 views of the fitted screen positions).
#pragma once
#include <cstdint>
#include <vector>

#include "core/math.h"
#include "core/progress.h"
#include "mesh/view_angles.h"
#include "core/mesh_store.h"

namespace tv {

// A view of the sampler in 1/256 turns; its rotation is mat3_rotation_from_angles with
// A = a2, B = a1, C = a0.

enum class SamplerForm { InsideFaces, CropFront };

// The views of a form in the order the passes name them, repeats included: for the inside
// faces worker t (0..3) takes a0 = 64t, 64t + 32, 64t + 64, each with a1 and a2 in 0, 32, ..,
// 256 (972 views); the front crop takes a0, a1, a2 in -17, -1, 15 (27 views).
std::vector<ViewAngles> sampler_views(SamplerForm form);

// The faces that win a pixel of the 1000 x 1000 face-id image in one of `views` of `points`:
// seen[f] = 1 for them, 0 for the others (seen holds faceCount bytes). Angle triples that
// repeat draw the very same image, so each distinct one is drawn once; the views are spread
// over `threadCount` workers (1 to kMaxParts), and the result does not depend on how many.
// Returns false when a worker's buffers cannot be allocated (nothing is reported), or when
// `progress` (told after each view) asked for the stop.
bool sample_seen_faces(const Vec3* points, uint32_t vertexCount, const Face* faces, uint32_t faceCount,
                       const std::vector<ViewAngles>& views, const SineTable& sine, uint32_t threadCount,
                       uint8_t* seen, Progress* progress = nullptr);

// "Rm ins fac": keeps, in order, only the faces seen in some view of `vertices`; a mesh with
// no seen face stays as it is. Shows "Remove inside faces .." and clears the strip after.
// The work buffers and the new face array are allocated or the fatal memory stop runs.
// False when `progress` asked for the stop: the faces are as they were.
bool remove_inside_faces(MeshStore& store, const SineTable& sine, uint32_t threadCount, Progress& progress);
void remove_inside_faces(MeshStore& store, const SineTable& sine, uint32_t threadCount);

// "Crop front": the same on `points` (the screen positions fitted into the unit cube, one
// per vertex) with the 27 views around the current direction. On "Memory fail." the faces
// stay as they are, as they do when `progress` asked for the stop (then false).
bool crop_front_faces(MeshStore& store, const Vec3* points, const SineTable& sine, uint32_t threadCount,
                      Progress& progress);
void crop_front_faces(MeshStore& store, const Vec3* points, const SineTable& sine, uint32_t threadCount);

}  // namespace tv
