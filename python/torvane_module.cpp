// The Python module "torvane": one mesh store per Mesh object, in the units of its file (no fit
// into the unit cube), its vertices and faces as numpy arrays over the store's own blocks, the
// check as a dict and the repairs that need no view. Every call that changes the mesh goes
// through PyMesh::change, which lets the arrays handed out keep their blocks, runs the
// operation without the GIL and turns the program's failures into Python exceptions.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/memory.h"
#include "ui/program.h"
#include "core/reporter.h"
#include "files/object_files.h"
#include "mesh/chunks.h"
#include "mesh/coherent_orientation.h"
#include "mesh/collided_edges.h"
#include "mesh/dead_faces.h"
#include "mesh/edges.h"
#include "mesh/holes.h"
#include "mesh/make_solid.h"
#include "mesh/mesh_check.h"
#include "mesh/normals.h"
#include "mesh/simplify.h"
#include "mesh/topology.h"
#include "mesh/triangulation.h"
#include "mesh/unused_vertices.h"
#include "mesh/weld.h"

namespace py = pybind11;

namespace tv {
namespace {

// Raised for the program's "Memory fail." box.
struct MemoryFail {};
// A file that cannot be read or written: OSError with the program's message.
struct FileError {
  // The text Python sees; the translator at module setup copies it into the OSError.
  std::string message;
};

// A block a numpy array looks at. While the store holds it the store frees it; once the store
// has moved on to a copy, the last array over it does.
struct SharedBlock {
  // The address the arrays were built over. It also tells a current view from an old one: when it
  // differs from the store's pointer, the store has moved on.
  void* block = nullptr;
  // False while the store is the one to free the block, true once it has been handed over. Exactly
  // one side may own it, or it would be freed twice or not at all.
  bool owned = false;
  ~SharedBlock() {
    if (owned) release_block(block);
  }
};

// A mesh store with a lock, a reporter that records message boxes, and weak links to the blocks
// numpy arrays look at. Arrays are made without copying; the copy is made only when a change comes
// while an array is still alive.
class PyMesh {
 public:
  // The store points at a reporter inside this same object, so a copied PyMesh would report into
  // the other one. This is one reason copying is ruled out below.
  PyMesh() { store_.reporter = &reporter_; }
  PyMesh(const PyMesh&) = delete;
  PyMesh& operator=(const PyMesh&) = delete;
  ~PyMesh() {
    // The arrays still looking at a block take it over; the store forgets it.
    for (auto [slot, block] : {std::pair{&vertexView_, reinterpret_cast<void**>(&store_.vertices)},
                               std::pair{&faceView_, reinterpret_cast<void**>(&store_.faces)}})
      if (std::shared_ptr<SharedBlock> b = slot->lock(); b && b->block == *block && *block) {
        // This runs before the members are destroyed. With ownership handed over and the store's
        // pointer nulled, destroying the store cannot free memory an array still reads.
        b->owned = true;
        *block = nullptr;
      }
  }

  MeshStore& store() { return store_; }

  // Replaces vertices and faces by copies of the given lists.
  void assign(const Vec3* v, uint32_t nv, const Face* f, uint32_t nf) {
    // The copy is made before the old mesh is released, so when it fails the exception leaves the
    // old mesh whole.
    const BaseCopy copy = copy_base_arrays(v, nv, f, nf);
    if (!copy) throw MemoryFail{};
    detach();
    mesh_release(store_, ReleaseMode::All);
    clear_result_sets(store_);
    install_base_copy(store_, copy);
    // Both callers pass positions in the units to be kept, so units left from an earlier mesh must
    // not be applied to them.
    store_.units = FileUnits{};
  }

  // Runs `op` on the store without the GIL; views taken before keep showing the mesh as it was.
  // One call at a time works on a mesh: threads sharing one wait for each other (the lock is
  // taken without the GIL and let go before it is taken back, so the two cannot deadlock).
  template <class Op>
  auto change(Op&& op) {
    py::gil_scoped_release free;
    std::lock_guard<std::mutex> hold(lock_);
    // This must come before the operation, which may free, move or overwrite the blocks, and under
    // the lock, since it swaps the store's pointers.
    detach();
    // Boxes left from an earlier call would otherwise make this one fail.
    reporter_.boxes.clear();
    auto result = op(store_);
    // The operations report lack of memory through the reporter and not by their result, so a
    // recorded box counts as failure whatever the operation returned. On the throw the lock is let
    // go first and the GIL taken back after it.
    if (!reporter_.boxes.empty()) throw MemoryFail{};
    return result;
  }

  // Reads without the GIL.
  template <class Op>
  auto read(Op&& op) const {
    // Nothing is detached here, because a read leaves the blocks where they are. The result must
    // not point into the store, which another thread may change once the lock is gone.
    py::gil_scoped_release free;
    std::lock_guard<std::mutex> hold(lock_);
    return op(store_);
  }

  py::array vertices() {
    // The lock is taken with the GIL held. That cannot deadlock as long as the code run by change
    // and read never needs the GIL while holding the lock, so an operation must not touch Python
    // objects.
    std::lock_guard<std::mutex> hold(lock_);
    return view<float>(vertexView_, store_.vertices, {ssize_t(store_.vertexCount), ssize_t(3)});
  }
  py::array faces() {
    std::lock_guard<std::mutex> hold(lock_);
    return view<uint32_t>(faceView_, store_.faces, {ssize_t(store_.faceCount), ssize_t(3)});
  }

 private:
  template <class T>
  py::array view(std::weak_ptr<SharedBlock>& slot, void* block, std::vector<ssize_t> shape) {
    // Arrays taken between two changes share one SharedBlock, so a later handover sets one flag
    // for all of them. A new one is made when no array is left or the store has another block by
    // now.
    std::shared_ptr<SharedBlock> b = slot.lock();
    if (!b || b->block != block) {
      b = std::make_shared<SharedBlock>();
      b->block = block;
      slot = b;
    }
    // A capsule carries only a plain pointer, so the shared pointer itself is put on the heap.
    // Each array has its own, and the last one deleted lets the SharedBlock go.
    auto* keep = new std::shared_ptr<SharedBlock>(b);
    py::capsule base(keep, [](void* p) { delete static_cast<std::shared_ptr<SharedBlock>*>(p); });
    // An empty mesh may have no block, and numpy given a null pointer would allocate memory of its
    // own. This gives it a valid address to hold with zero rows.
    static T none[3] = {};
    // Passing a base makes pybind11 wrap the memory without copying. The strides are in bytes: 12
    // from row to row and 4 from column to column for these 4-byte types.
    return py::array_t<T>(shape, {ssize_t(3 * sizeof(T)), ssize_t(sizeof(T))}, block ? static_cast<T*>(block) : none,
                          base);
  }

  // Gives every block an array still looks at to that array, and the store a copy of it.
  void detach() {
    // The size follows the capacity and slack, not the count, because the store keeps its capacity
    // fields and will go on using the copy as if it had the same room.
    detach_one(vertexView_, reinterpret_cast<void*&>(store_.vertices), size_t(store_.vertexCapacity) * sizeof(Vec3) + kVerticesSlack);
    detach_one(faceView_, reinterpret_cast<void*&>(store_.faces), size_t(store_.faceCapacity) * sizeof(Face) + kFacesSlack);
  }
  void detach_one(std::weak_ptr<SharedBlock>& slot, void*& block, size_t bytes) {
    std::shared_ptr<SharedBlock> b = slot.lock();
    slot.reset();
    // With no array alive, or one that looks at an older block, the store keeps its block and
    // nothing is copied.
    if (!b || b->block != block || !block) return;
    void* copy = alloc_block(bytes);
    if (!copy) throw MemoryFail{};
    std::memcpy(copy, block, bytes);
    // The array keeps the old block and the store takes the copy, because the data pointer inside
    // a numpy array cannot be moved.
    b->owned = true;
    block = copy;
  }

  MeshStore store_;
  RecordingReporter reporter_;
  mutable std::mutex lock_;
  // Weak, so that these links do not keep a SharedBlock alive: once the last array is gone they
  // expire and the next change needs no copy.
  std::weak_ptr<SharedBlock> vertexView_, faceView_;
};

// The derived arrays for the current counts (edges, normals, per-vertex work arrays), for the
// operations that read them. Dead faces and unused vertices go first, as every refresh does.
void prepare_derived(MeshStore& s) {
  // Faces go first, since dropping one can leave its vertices unused. Both go before the
  // allocation, which is sized from the counts they leave.
  remove_dead_faces(s);
  remove_unused_vertices(s);
  mesh_release(s, ReleaseMode::KeepBase);
  clear_result_sets(s);
  // Callers must test the array they need, such as edges or screenVertices, because this return
  // leaves without filling them.
  if (!mesh_allocation(s, AllocMode::DerivedOnly)) return;
  compute_face_normals(s);
  extract_edges(s);
}

std::unique_ptr<PyMesh> load(const std::string& path) {
  auto program = std::make_unique<Program>();
  program->editor.objectFilePath = path;
  ObjectReadResult r;
  {
    // The Program belongs to this call alone, so no lock is needed while other Python threads run.
    py::gil_scoped_release free;
    r = read_object_file(file_parts(*program), MergeMode::Replace);
  }
  // A missing file becomes an OSError through FileError, while content that gives no mesh becomes
  // a ValueError, which is how pybind11 passes on std::invalid_argument.
  if (r.status == ObjectRead::NoFile) throw FileError{"cannot read " + path};
  if (r.status == ObjectRead::Unreadable) throw std::invalid_argument("Not an 3d object file or read error.");
  const MeshStore& s = program->mesh;
  if (r.counts.faceCount == 0 || !s.faces) throw std::invalid_argument("no face could be read from " + path);
  // Back into the file's own units.
  std::vector<Vec3> v(s.vertexCount);
  for (uint32_t i = 0; i < s.vertexCount; ++i) v[i] = s.units.to_file(s.vertices[i]);
  auto mesh = std::make_unique<PyMesh>();
  mesh->assign(v.data(), s.vertexCount, s.faces, s.faceCount);
  return mesh;
}

// Faces are taken as int64 so that bad indices reach the range check as they are. Cast straight to
// uint32, 4294967296 would become 0 and pass as a good index.
std::unique_ptr<PyMesh> from_arrays(py::array_t<float, py::array::c_style | py::array::forcecast> vertices,
                                    py::array_t<int64_t, py::array::c_style | py::array::forcecast> faces) {
  if (vertices.ndim() != 2 || vertices.shape(1) != 3) throw std::invalid_argument("vertices must be an (N, 3) array");
  if (faces.ndim() != 2 || faces.shape(1) != 3) throw std::invalid_argument("faces must be an (M, 3) array");
  const int64_t nv = vertices.shape(0), nf = faces.shape(0);
  // Keeps the counts, and the corner count too, within 32 bits: at most 1431655764 faces pass,
  // which is 4294967292 corners.
  if (nv >= int64_t(UINT32_MAX) || nf >= int64_t(UINT32_MAX) / 3) throw std::invalid_argument("too many vertices or faces");
  std::vector<Face> f(static_cast<size_t>(nf));
  const int64_t* idx = faces.data();
  for (int64_t i = 0; i < nf * 3; ++i) {
    if (idx[i] < 0 || idx[i] >= nv)
      throw std::invalid_argument("face " + std::to_string(i / 3) + " names vertex " + std::to_string(idx[i]) +
                                  ", not one of the " + std::to_string(nv) + " vertices");
    // The index runs over the flat array: entry 7 is corner 1 of face 2.
    f[size_t(i / 3)][int(i % 3)] = uint32_t(idx[i]);
  }
  auto mesh = std::make_unique<PyMesh>();
  // The cast relies on Vec3 being three packed floats; c_style makes the rows contiguous even when
  // the caller passed a slice or a transposed array.
  mesh->assign(reinterpret_cast<const Vec3*>(vertices.data()), uint32_t(nv), f.data(), uint32_t(nf));
  return mesh;
}

py::dict check_dict(const MeshReport& r) {
  py::dict d;
  d["faces"] = r.faces;
  d["vertices"] = r.vertices;
  d["components"] = r.chunks;
  // An empty mesh has no boundary edges either, so the face count is asked for as well.
  d["closed"] = r.faces > 0 && r.boundaryEdges == 0;
  d["boundary_edges"] = r.boundaryEdges;
  d["holes"] = r.boundaryLoops;
  d["non_manifold_edges"] = r.nonManifoldEdges;
  d["non_manifold_vertices"] = r.nonManifoldVertices;
  d["degenerate_faces"] = r.degenerateFaces;
  d["winding_conflicts"] = r.windingConflicts;
  d["area"] = r.area;
  d["volume"] = r.volume;
  return d;
}

}  // namespace
}  // namespace tv

PYBIND11_MODULE(torvane, m) {
  using namespace tv;
  m.doc() = "Torvane's mesh check and repairs: load, check, repair, simplify and save triangle meshes.";
  // Static, because the translator is a plain function pointer and its lambda can capture nothing.
  // With MemoryError as base, Python code catching that catches this too.
  static py::exception<MemoryFail> memoryFail(m, "MemoryFail", PyExc_MemoryError);
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      // An exception not caught here leaves the function and goes on to the translators registered
      // earlier, pybind11's own among them.
      if (p) std::rethrow_exception(p);
    } catch (const MemoryFail&) {
      PyErr_SetString(memoryFail.ptr(), "Memory fail.");
    } catch (const FileError& e) {
      PyErr_SetString(PyExc_OSError, e.message.c_str());
    }
  });

  m.def("load", &load, py::arg("path"),
        "Reads a .3ds .asc .obj .stl .ply .off .gltf or .glb file, in the file's own units.");

  py::class_<PyMesh> mesh(m, "Mesh");
  mesh.def(py::init(&from_arrays), py::arg("vertices"), py::arg("faces"),
           "A mesh from an (N, 3) array of positions and an (M, 3) array of vertex indices (copied).")
      .def_property_readonly("vertices", &PyMesh::vertices,
                             "(N, 3) float32 positions over the mesh's own memory: writes go into the mesh; after a "
                             "change of the mesh the array keeps showing the mesh as it was")
      .def_property_readonly("faces", &PyMesh::faces, "(M, 3) uint32 vertex indices over the mesh's own memory")
      .def("check",
           [](const PyMesh& self) {
             // Only the plain report is made without the GIL; the dict is built after read has
             // taken it back.
             const MeshReport r = self.read([](const MeshStore& s) {
               return check_mesh(s.vertices, s.vertexCount, s.faces, s.faceCount);
             });
             return check_dict(r);
           },
           "The check report: faces, vertices, components, closed, boundary_edges, holes, non_manifold_edges, "
           "non_manifold_vertices, degenerate_faces, winding_conflicts, area, volume.")
      .def("save",
           [](PyMesh& self, const std::string& path, bool ascii) {
             std::string error;
             const bool ok = self.read([&](const MeshStore& s) { return save_object_file(s, path, ascii, error); });
             if (!ok) throw FileError{"save " + path + " failed: " + error};
           },
           py::arg("path"), py::arg("ascii") = false, "Saves in the format of the path's extension.")
      .def("fill_holes",
           [](PyMesh& self) {
             const HoleFilling r = self.change([](MeshStore& s) { return fill_holes(s); });
             py::dict d;
             d["holes"] = r.holes, d["faces_added"] = r.facesAdded, d["vertices_added"] = r.verticesAdded;
             return d;
           },
           "Closes every hole with faces wound like those around it.")
      .def("orient",
           [](PyMesh& self) {
             const Orienting r = self.change(
                 [](MeshStore& s) { return orient_coherently(s.faces, s.faceCount, s.vertices, s.vertexCount); });
             py::dict d;
             d["faces_turned"] = r.facesTurned, d["pieces_turned"] = r.piecesTurned;
             d["conflicts_left"] = r.conflictsLeft;
             return d;
           },
           "Turns faces so that shared edges are walked once each way, closed pieces outwards.")
      .def("make_solid",
           [](PyMesh& self, bool keepPartial) {
             MakeSolidOptions o;
             o.keepPartial = keepPartial;
             const MakeSolidReport r = self.change([&](MeshStore& s) { return make_solid(s, o); });
             py::dict d;
             d["solid"] = r.after.solid, d["changed"] = r.changed, d["already_solid"] = r.alreadySolid;
             d["vertices_welded"] = r.verticesWelded, d["faces_removed"] = r.facesRemoved;
             d["non_manifold_edges_split"] = r.nonManifoldEdges, d["non_manifold_vertices_split"] = r.nonManifoldVertices;
             d["faces_turned"] = r.facesTurned, d["holes_filled"] = r.holesFilled, d["faces_added"] = r.facesAdded;
             d["intersecting_faces_rebuilt"] = r.intersectingFacesRebuilt;
             d["self_intersecting_pairs_left"] = r.after.selfIntersectingPairs;
             d["message"] = make_solid_text(r);
             return d;
           },
           py::arg("keep_partial") = false,
           "Makes the mesh closed, manifold, outward and free of self-intersections; the mesh changes only when the "
           "result is solid (or with keep_partial=True). The dict says what was done and what is left.")
      .def("simplify",
           [](PyMesh& self, double ratio, std::optional<double> error, bool keepVertices) {
             // Written as a negated range so that NaN, for which every comparison is false, is
             // refused too.
             if (!(ratio >= 0 && ratio <= 1)) throw std::invalid_argument("ratio must lie in 0..1");
             if (error && !(*error >= 0)) throw std::invalid_argument("error must be at least 0");
             // -1 stands for no limit given; the check above keeps a caller from passing it.
             const SimplifyOptions o{ratio, error ? *error : -1, keepVertices};
             const Simplifying r = self.change([&](MeshStore& s) { return simplify_mesh(s, o); });
             py::dict d;
             d["faces_before"] = r.facesBefore, d["faces_after"] = r.facesAfter, d["error"] = r.error;
             return d;
           },
           py::arg("ratio"), py::arg("error") = py::none(), py::arg("keep_vertices") = false,
           "Keeps about ratio of the faces, fewer collapses where the error (over the bounding-box diagonal) would "
           "pass `error`; borders stay, a closed manifold mesh stays closed and manifold.")
      .def("remove_dead_faces",
           [](PyMesh& self) {
             return self.change([](MeshStore& s) {
               const uint32_t before = s.faceCount;
               remove_dead_faces(s);
               return before - s.faceCount;
             });
           },
           "Drops faces with a repeated corner; returns how many.")
      .def("remove_unused_vertices",
           [](PyMesh& self) {
             return self.change([](MeshStore& s) {
               const uint32_t before = s.vertexCount;
               remove_unused_vertices(s);
               return before - s.vertexCount;
             });
           },
           "Drops vertices no face uses, renumbering the rest in order; returns how many.")
      .def("weld",
           [](PyMesh& self, float tolerance) {
             if (!(tolerance >= 0)) throw std::invalid_argument("tolerance must be at least 0");
             return self.change([&](MeshStore& s) {
               prepare_derived(s);
               // Counted after prepare_derived, so vertices dropped there as unused are not
               // reported as merged.
               const uint32_t before = s.vertexCount;
               // Also guards the read of vertex 0 below when no vertex is left.
               if (!s.screenVertices || before == 0) return 0u;
               // Welding works on screen positions: here the positions themselves, every axis.
               float lo[2] = {s.vertices[0].x, s.vertices[0].y}, hi[2] = {lo[0], lo[1]};
               for (uint32_t i = 0; i < before; ++i) {
                 s.screenVertices[i] = s.vertices[i];
                 // fmin and fmax pass over a NaN when the other value is a number, so one bad
                 // coordinate does not spoil the bounds.
                 lo[0] = std::fmin(lo[0], s.vertices[i].x), hi[0] = std::fmax(hi[0], s.vertices[i].x);
                 lo[1] = std::fmin(lo[1], s.vertices[i].y), hi[1] = std::fmax(hi[1], s.vertices[i].y);
               }
               // The window must hold every vertex with room to spare. For x in 0..10, y in 0..4
               // and tolerance 0.5 the pad is 11.5, giving x -11.5..21.5 and y -11.5..15.5. The 1
               // keeps the window open when all points coincide.
               const float pad = tolerance + 1 + std::fmax(hi[0] - lo[0], hi[1] - lo[1]);
               const float tmin[2] = {lo[0] - pad, lo[1] - pad}, tmax[2] = {hi[0] + pad, hi[1] + pad};
               weld_vertices(s, tolerance, kWeldXYZ, tmin, tmax);
               // Merging two corners of one face leaves it with a repeated corner.
               remove_dead_faces(s);
               return before - s.vertexCount;
             });
           },
           py::arg("tolerance"),
           "Merges vertices closer than tolerance on every axis; returns the vertices merged away.")
      .def("chunks",
           [](PyMesh& self) {
             std::vector<uint32_t> chunkOf;
             self.read([&](const MeshStore& s) { return face_chunks(s.faces, s.faceCount, s.vertexCount, chunkOf); });
             py::array_t<uint32_t> out(ssize_t(chunkOf.size()));
             std::copy(chunkOf.begin(), chunkOf.end(), out.mutable_data());
             return out;
           },
           "The chunk of every face (faces sharing a vertex belong together), numbered from 0 in order of their "
           "lowest face.")
      .def("collided_edges",
           [](PyMesh& self) {
             std::vector<Edge> hit = self.change([](MeshStore& s) {
               std::vector<Edge> out;
               prepare_derived(s);
               if (!s.edges) return out;
               // One bit an edge, with spare bytes that also cover the rounding down: 100 edges
               // need 13 bytes and get 12 + 32 = 44.
               s.collidedEdges = alloc_array<uint8_t>(s.edgeCount / 8 + 32);
               if (!s.collidedEdges) {
                 // Goes through the store's reporter so that change raises MemoryFail; the empty
                 // list alone would read as no collisions.
                 report_memory_fail(*s.reporter);
                 return out;
               }
               detect_collided_edges(s);
               for (uint32_t e = 0; e < s.edgeCount; ++e)
                 if (bit_test(s.collidedEdges, e)) out.push_back(s.edges[e]);
               return out;
             });
             py::array_t<uint32_t> out({ssize_t(hit.size()), ssize_t(2)});
             // Relies on Edge being two packed 32-bit indices, one row of the array.
             std::memcpy(out.mutable_data(), hit.data(), hit.size() * sizeof(Edge));
             return out;
           },
           "The edges (vertex pairs) that pass through a face not holding either end. Dead faces and unused "
           "vertices are removed first.")
      .def("subdivide",
           [](PyMesh& self) {
             return self.change([](MeshStore& s) {
               prepare_derived(s);
               if (!s.edges) return s.faceCount;
               TriangulationView identity;
               identity.viewMatrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
               const TriangulatedMesh t = triangulate(s, identity, TriangulationForm::Plain);
               // Without a result the mesh stays as prepare_derived left it.
               if (t.faces)
                 install_base_arrays(s, t.vertices, t.vertexCapacity, t.vertexCount, t.faces, t.faceCapacity,
                                     t.faceCount);
               return s.faceCount;
             });
           },
           "Splits every face into four at the midpoints of its sides; returns the face count.");
}
