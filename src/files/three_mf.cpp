// 3MF through lib3mf's C interface: handles are released by one guard each.
#include "files/three_mf.h"

#include <Model/COM/NMR_DLLInterfaces.h>

#include "files/save_file.h"
#include "platform/shared_library.h"

namespace tv {
namespace {

using namespace NMR;
// Reads and writes 3MF meshes by calling lib3mf through function pointers that are filled when
// first needed. Both entry points load the library before any other call, since the pointers are
// null until then. Reading walks the build items, combines their transforms with those of
// components, and appends every mesh it reaches to one shared vertex and face list. Writing builds
// a model in memory, gives it repeatable UUIDs, serialises it to a buffer and only then touches
// the disk.
constexpr LIB3MFRESULT kOk = 0;  // every call returns 0 on success

// The library is opened by the first 3MF read or write: it and the compression and crypto
// libraries it brings would otherwise cost every start of the program their loading time.
// The calls are typed from the library's own declarations.
#define TV_3MF_CALLS(X) \
  X(builditem_getobjectresource) \
  X(builditem_getobjecttransform) \
  X(builditem_hasobjecttransform) \
  X(builditem_setuuidutf8) \
  X(builditemiterator_getcurrent) \
  X(builditemiterator_movenext) \
  X(component_getobjectresource) \
  X(component_gettransform) \
  X(component_hastransform) \
  X(componentsobject_getcomponent) \
  X(componentsobject_getcomponentcount) \
  X(createmodel) \
  X(meshobject_gettrianglecount) \
  X(meshobject_gettriangleindices) \
  X(meshobject_getvertexcount) \
  X(meshobject_getvertices) \
  X(meshobject_setgeometry) \
  X(model_addbuilditem) \
  X(model_addmeshobject) \
  X(model_getbuilditems) \
  X(model_queryreader) \
  X(model_querywriter) \
  X(model_setbuilduuidutf8) \
  X(model_setunit) \
  X(object_iscomponentsobject) \
  X(object_ismeshobject) \
  X(object_setuuidutf8) \
  X(reader_readfrombuffer) \
  X(release) \
  X(writer_getstreamsize) \
  X(writer_writetobuffer)

// One typed pointer per entry of TV_3MF_CALLS. The same list generates the lookup table in
// load_lib3mf, so a call added there gets both its field and its symbol name.
struct Lib3mfCalls {
#define TV_3MF_FIELD(name) decltype(&NMR::lib3mf_##name) name = nullptr;
  TV_3MF_CALLS(TV_3MF_FIELD)
#undef TV_3MF_FIELD
};

Lib3mfCalls lib3mf;

// Opens the library once; false with `error` set when it or one of its calls is missing.
bool load_lib3mf(std::string& error) {
  static std::string why;
  // The static initialiser runs once, so a failed load is not retried: later calls return false
  // again with the text kept in `why`.
  static const bool loaded = [] {
#define TV_3MF_ENTRY(name) LibraryCall{"lib3mf_" #name, call_slot(lib3mf.name)},
    return open_library("lib3MF.so.1", {TV_3MF_CALLS(TV_3MF_ENTRY)}, why);
#undef TV_3MF_ENTRY
  }();
  if (!loaded) error = "the 3MF library cannot start: " + why;
  return loaded;
}


// Owns one library reference. Calls fill `p` through its address; copying is disabled because two
// owners would release the same object twice. An unfilled handle releases nothing.
struct Handle {
  PLib3MFBase* p = nullptr;
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (p) lib3mf.release(p);
  }
};

constexpr float kIdentity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};

struct Transform {
  float m[3][4];
};

// Gives the transform that applies `inner` first and `outer` second. The fourth column is the
// translation, so only there is the outer offset added: an outer shift of 5 in x and an inner
// shift of 2 give 5 + 1 * 2 = 7.
Transform compose(const Transform& outer, const MODELTRANSFORM& inner) {
  Transform t{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = j == 3 ? outer.m[i][3] : 0.0f;
      for (int k = 0; k < 3; ++k) s += outer.m[i][k] * inner.m_fFields[k][j];
      t.m[i][j] = s;
    }
  return t;
}

// Appends one mesh with its vertices transformed by `t`. Both lists are fetched before anything is
// appended, so a failed call here leaves the outputs as they were.
bool append_mesh(PLib3MFModelMeshObject* mesh, const Transform& t, std::vector<Vec3>& vertices,
                 std::vector<Face>& faces) {
  DWORD nv = 0, nf = 0;
  if (lib3mf.meshobject_getvertexcount(mesh, &nv) != kOk || lib3mf.meshobject_gettrianglecount(mesh, &nf) != kOk)
    return false;
  std::vector<MODELMESHVERTEX> v(nv);
  std::vector<MODELMESHTRIANGLE> f(nf);
  if (nv && lib3mf.meshobject_getvertices(mesh, v.data(), nv, nullptr) != kOk) return false;
  if (nf && lib3mf.meshobject_gettriangleindices(mesh, f.data(), nf, nullptr) != kOk) return false;
  // Indices in the file start at 0 for each mesh, so they are shifted by the vertices already
  // collected: with 8 present, index 2 becomes 10.
  const uint32_t base = uint32_t(vertices.size());
  for (const MODELMESHVERTEX& p : v) {
    float q[3];
    for (int i = 0; i < 3; ++i)
      q[i] = t.m[i][0] * p.m_fPosition[0] + t.m[i][1] * p.m_fPosition[1] + t.m[i][2] * p.m_fPosition[2] + t.m[i][3];
    vertices.push_back({q[0], q[1], q[2]});
  }
  for (const MODELMESHTRIANGLE& tri : f) {
    // Checked against this mesh's own count before the shift; afterwards a bad index could land on
    // a vertex of another mesh.
    if (tri.m_nIndices[0] >= nv || tri.m_nIndices[1] >= nv || tri.m_nIndices[2] >= nv) continue;
    faces.push_back({base + tri.m_nIndices[0], base + tri.m_nIndices[1], base + tri.m_nIndices[2]});
  }
  return true;
}

// A mesh object, or a components object's meshes one level down.
bool append_object(PLib3MFModelObjectResource* object, const Transform& t, bool descend, std::vector<Vec3>& vertices,
                   std::vector<Face>& faces) {
  BOOL isMesh = false;
  if (lib3mf.object_ismeshobject(object, &isMesh) != kOk) return false;
  if (isMesh) return append_mesh(object, t, vertices, faces);
  BOOL isComponents = false;
  // An object that is neither a mesh nor a components object to open is skipped as a success, so
  // the rest of the file is still read.
  if (!descend || lib3mf.object_iscomponentsobject(object, &isComponents) != kOk || !isComponents) return true;
  DWORD count = 0;
  if (lib3mf.componentsobject_getcomponentcount(object, &count) != kOk) return false;
  for (DWORD i = 0; i < count; ++i) {
    Handle component, inner;
    if (lib3mf.componentsobject_getcomponent(object, i, &component.p) != kOk) return false;
    if (lib3mf.component_getobjectresource(component.p, &inner.p) != kOk) return false;
    MODELTRANSFORM m{};
    BOOL has = false;
    lib3mf.component_hastransform(component.p, &has);
    // Identity stands in when the component has no transform or it cannot be fetched, which leaves
    // the mesh placed by `t` alone.
    if (!has || lib3mf.component_gettransform(component.p, &m) != kOk)
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) m.m_fFields[r][c] = kIdentity[r][c];
    // Passing false for `descend` ends the recursion here: a component that itself consists of
    // components adds nothing.
    if (!append_object(inner.p, compose(t, m), false, vertices, faces)) return false;
  }
  return true;
}

// A UUID drawn from the triangles themselves (FNV-1a over the arrays, salted per use), so the
// same mesh always gives the same bytes: the library would otherwise draw random ones.
std::string content_uuid(const Vec3* v, uint32_t nv, const Face* f, uint32_t nf, uint64_t salt) {
  // Two 64-bit hashes with different starting values run over the same bytes and together supply
  // the 128 bits of the UUID.
  uint64_t h[2] = {0xcbf29ce484222325ull ^ salt, 0x84222325cbf29ce4ull + salt};
  auto mix = [&h](const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i)
      for (uint64_t& x : h) x = (x ^ p[i]) * 0x100000001b3ull;
    // Multiplication carries changes only towards higher bits, so the high bits are folded back
    // into the low ones after each array.
    for (uint64_t& x : h) x ^= x >> 29;
  };
  mix(v, size_t(nv) * sizeof(Vec3));
  mix(f, size_t(nf) * sizeof(Face));
  uint8_t b[16];
  for (int i = 0; i < 16; ++i) b[i] = uint8_t(h[i / 8] >> (8 * (i % 8)));
  // Sets the version 4 and variant bits of a standard UUID: 0xAB in byte 6 becomes 0x4B, and 0xFF
  // in byte 8 becomes 0xBF.
  b[6] = uint8_t((b[6] & 0x0F) | 0x40), b[8] = uint8_t((b[8] & 0x3F) | 0x80);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    // Dashes before these bytes give the 8-4-4-4-12 grouping, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 15];
  }
  return out;
}

}  // namespace

bool read_3mf(const uint8_t* bytes, size_t size, std::vector<Vec3>& vertices, std::vector<Face>& faces,
              std::string& error) {
  if (!load_lib3mf(error)) return false;
  Handle model, reader, items;
  if (lib3mf.createmodel(&model.p) != kOk || lib3mf.model_queryreader(model.p, "3mf", &reader.p) != kOk) {
    error = "the 3MF library cannot start";
    return false;
  }
  // The reader takes a non-constant pointer but only reads the buffer.
  if (lib3mf.reader_readfrombuffer(reader.p, const_cast<BYTE*>(bytes), size) != kOk) {
    error = "not a readable 3MF file";
    return false;
  }
  if (lib3mf.model_getbuilditems(model.p, &items.p) != kOk) {
    error = "no build items";
    return false;
  }
  BOOL more = false;
  // The iterator starts before the first item, so it must move before each fetch. A build without
  // items succeeds and adds nothing.
  while (lib3mf.builditemiterator_movenext(items.p, &more) == kOk && more) {
    Handle item, object;
    if (lib3mf.builditemiterator_getcurrent(items.p, &item.p) != kOk ||
        lib3mf.builditem_getobjectresource(item.p, &object.p) != kOk)
      continue;
    Transform t{};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) t.m[r][c] = kIdentity[r][c];
    BOOL has = false;
    MODELTRANSFORM m{};
    if (lib3mf.builditem_hasobjecttransform(item.p, &has) == kOk && has &&
        lib3mf.builditem_getobjecttransform(item.p, &m) == kOk)
      t = compose(t, m);
    // Meshes of earlier items stay in the output vectors when a later one fails.
    if (!append_object(object.p, t, true, vertices, faces)) {
      error = "a mesh of the 3MF file cannot be read";
      return false;
    }
  }
  return true;
}

bool write_3mf(const std::string& path, const Vec3* vertices, uint32_t vertexCount, const Face* faces,
               uint32_t faceCount, std::string& error) {
  if (!load_lib3mf(error)) return false;
  Handle model, mesh, item, writer;
  std::vector<MODELMESHVERTEX> v(vertexCount);
  std::vector<MODELMESHTRIANGLE> f(faceCount);
  for (uint32_t i = 0; i < vertexCount; ++i) v[i] = {{vertices[i].x, vertices[i].y, vertices[i].z}};
  for (uint32_t i = 0; i < faceCount; ++i) f[i] = {{faces[i].a, faces[i].b, faces[i].c}};
  ULONG64 size = 0;
  // The calls run left to right and stop at the first failure. Each needs the handles filled
  // before it, and the size is asked last, when the model is complete. Salts 1, 2 and 3 keep the
  // mesh, item and build UUIDs apart although they hash the same arrays.
  if (lib3mf.createmodel(&model.p) != kOk || lib3mf.model_setunit(model.p, MODELUNIT_MILLIMETER) != kOk ||
      lib3mf.model_addmeshobject(model.p, &mesh.p) != kOk ||
      lib3mf.meshobject_setgeometry(mesh.p, v.data(), vertexCount, f.data(), faceCount) != kOk ||
      lib3mf.model_addbuilditem(model.p, mesh.p, nullptr, &item.p) != kOk ||
      lib3mf.object_setuuidutf8(mesh.p, content_uuid(vertices, vertexCount, faces, faceCount, 1).c_str()) != kOk ||
      lib3mf.builditem_setuuidutf8(item.p, content_uuid(vertices, vertexCount, faces, faceCount, 2).c_str()) != kOk ||
      lib3mf.model_setbuilduuidutf8(model.p, content_uuid(vertices, vertexCount, faces, faceCount, 3).c_str()) != kOk ||
      lib3mf.model_querywriter(model.p, "3mf", &writer.p) != kOk ||
      lib3mf.writer_getstreamsize(writer.p, &size) != kOk) {
    error = "the 3MF library cannot build the file";
    return false;
  }
  std::vector<BYTE> bytes(size);
  if (lib3mf.writer_writetobuffer(writer.p, bytes.data(), size) != kOk) {
    error = "the 3MF library cannot build the file";
    return false;
  }
  // Reached only with the whole package in memory, so a library failure never touches the file at
  // `path`.
  if (!write_file_replacing(path, bytes.data(), bytes.size())) {
    error = "cannot write the file";
    return false;
  }
  return true;
}

}  // namespace tv
