// build_current_object, the file branch of the catalogue, and make_series.
#include "objects/object_builder.h"

#include <algorithm>
#include <cstring>

#include "files/asc.h"
#include "files/mesh_formats.h"
#include "files/three_ds.h"
#include "mesh/texture_coords.h"
#include "scene/texture_mapping.h"
#include "objects/heart.h"
#include "platform/platform.h"

namespace tv {

// Fills the mesh store with the object that the catalogue option selects, or swaps the object for
// a doubled one. build_current_object clears the state tied to the old object, then runs a builder
// or load_file_object and refreshes the result. load_file_object sets the counts first, since
// mesh_allocation takes the array sizes from the store, and fills the arrays afterwards; the ASC
// and 3DS readers then return the final counts. A failed allocation there still gives true, so
// false means just a foreign file that could not be read. make_series leaves the refresh to its
// caller.
bool load_file_object(ObjectParts objects) {
  MeshStore& s = objects.mesh;
  const ObjectFileImage& image = objects.editor.objectFileImage;
  mesh_release(s, ReleaseMode::All);
  s.units = FileUnits{};
  s.units.known = true;
  // This test has to come before the plain isAsc branch, which would otherwise take the same image
  // and parse a foreign format as ASC text.
  if (image.isAsc && is_foreign(format_of_path(objects.editor.objectFilePath))) {
    Platform* platform = objects.platform;
    const ForeignMesh m = read_foreign_mesh(objects.editor.objectFilePath, image.bytes, image.size,
                                            format_of_path(objects.editor.objectFilePath), 0,
                                            [platform] {
                                              if (platform) platform->keep_alive();
                                              return true;
                                            },
                                            !image.keepAfterRead);
    if (!m.ok) {
      objects.editor.objectFileError = m.error;
      return false;
    }
    objects.editor.objectFileImage.read_done();
    objects.editor.objectFacesDropped = m.facesDropped;
    s.vertexCount = uint32_t(m.vertices.size());
    s.faceCount = uint32_t(m.faces.size());
    if (!mesh_allocation(s, AllocMode::All)) return true;
    std::copy(m.vertices.begin(), m.vertices.end(), s.vertices);
    std::copy(m.faces.begin(), m.faces.end(), s.faces);
    report_foreign_load(*s.reporter, m);
  } else if (image.isAsc) {
    const AscCounts counts = count_asc(image.bytes, image.size);
    s.vertexCount = counts.vertexCount;
    s.faceCount = counts.faceCount;
    if (!mesh_allocation(s, AllocMode::All)) return true;
    const AscCounts kept = parse_asc(image.bytes, image.size, counts, s.vertices, s.faces);
    s.vertexCount = kept.vertexCount;
    s.faceCount = kept.faceCount;
  } else {
    const ObjectCounts counts = count_3ds(image.bytes, image.size);
    s.vertexCount = counts.vertexCount;
    s.faceCount = counts.faceCount;
    if (!mesh_allocation(s, AllocMode::All)) return true;
    const ObjectCounts loaded = load_3ds(image.bytes, image.size, s.vertices, s.faces, *s.reporter);
    s.vertexCount = loaded.vertexCount;
    s.faceCount = loaded.faceCount;
  }
  objects.editor.objectFileImage.read_done();
  return true;
}

bool build_current_object(ObjectParts objects) {
  MeshStore& s = objects.mesh;
  clear_result_sets(s);
  objects.table[Id::MarkInVr].current = 0;
  objects.table[Id::MaCollEd].current = 0;
  objects.editor.nextMeshVertexCount = 0;
  objects.editor.nextMeshFaceCount = 0;
  s.reporter->refresh_done();

  const TextureMapping mapping = texture_mapping(objects.table, objects.images);
  switch (objects.table.option(Id::CurObject)) {
    case 1:
      s.units = FileUnits{};
      // A builder that fails skips prepare, yet the result stays true: false is kept for a file
      // that could not be read.
      if (build_heart(objects)) prepare(s, mapping, PrepareForm::WithEdges);
      return true;
    case 2:
      s.units = FileUnits{};
      if (build_tetrahedron(s)) prepare(s, mapping, PrepareForm::WithEdges);
      return true;
    default: {
      // The refresh runs even after a failed read, so the result is held until it is done.
      const bool read = load_file_object(objects);
      full_refresh(s, mapping);
      return read;
    }
  }
}

bool make_series(ObjectParts objects) {
  MeshStore& s = objects.mesh;
  // A missing array counts as zero elements, so the copies below never read through a null
  // pointer.
  const uint32_t nv = s.vertices ? s.vertexCount : 0;
  const uint32_t nf = s.faces ? s.faceCount : 0;
  // Twice the elements, but never below the store's 30,000-element floor, so the arrays stay
  // as roomy as every other operation expects.
  const uint32_t capV = capacity_for(2 * nv), capF = capacity_for(2 * nf);
  auto* vertices = alloc_array<Vec3>(size_t(capV), 1000);
  // Faces are tried only once the vertices are there, so one null test covers both failures; the
  // store has not been touched by then.
  auto* faces = vertices ? alloc_array<Face>(size_t(capF), 1000) : nullptr;
  if (!faces) {
    release_block(vertices);
    report_memory_fail(*s.reporter);
    return false;
  }
  if (nf) std::memcpy(faces, s.faces, size_t(nf) * 12);
  // The copy's vertices start at nv, so with nv = 4 the face {0, 1, 2} gets the twin {4, 5, 6}.
  for (uint32_t i = 0; i < nf; ++i) faces[nf + i] = {s.faces[i].a + nv, s.faces[i].b + nv, s.faces[i].c + nv};
  if (nv) std::memcpy(vertices, s.vertices, size_t(nv) * 12);
  float step;
  const uint32_t bits = 0x3E99999A;  // 0.3
  std::memcpy(&step, &bits, 4);
  // With the option at 10 and zoomScale 2 the copy moves by 0.3 * 10 * 2 = 6 in x.
  const float shift = step * float(objects.table.option(Id::SetApTol)) * objects.view.zoomScale;
  for (uint32_t i = 0; i < nv; ++i) {
    const Vec3& v = s.vertices[i];
    vertices[nv + i] = {v.x + shift, v.y, v.z};
  }
  // Comes last because the loops above still read the store's old arrays.
  install_base_arrays(s, vertices, capV, 2 * nv, faces, capF, 2 * nf);
  return true;
}

}  // namespace tv
