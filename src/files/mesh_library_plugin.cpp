// The mesh-library module: assimp's importer and exporters behind the plain calls of
// files/mesh_library.h. Nothing else of the program links assimp.
#include <assimp/DefaultIOSystem.h>
#include <assimp/Exporter.hpp>
#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "files/mesh_library.h"

namespace {

static_assert(sizeof(aiVector3D) == 3 * sizeof(float), "the vertices go out as they are: three floats each");

// The exporters' files, kept in memory by name until every one is whole.
class MemoryFile : public Assimp::IOStream {
 public:
  explicit MemoryFile(std::string& bytes) : bytes_(bytes) {}
  size_t Read(void*, size_t, size_t) override { return 0; }
  size_t Write(const void* data, size_t size, size_t count) override {
    const size_t n = size * count;
    if (pos_ + n > bytes_.size()) bytes_.resize(pos_ + n);
    std::memcpy(bytes_.data() + pos_, data, n);
    pos_ += n;
    return count;
  }
  aiReturn Seek(size_t offset, aiOrigin origin) override {
    // The binary glTF writer seeks past the end to leave room for a chunk header it writes
    // later; the gap reads as zeros.
    const size_t base = origin == aiOrigin_SET ? 0 : origin == aiOrigin_CUR ? pos_ : bytes_.size();
    pos_ = base + offset;
    return aiReturn_SUCCESS;
  }
  size_t Tell() const override { return pos_; }
  size_t FileSize() const override { return bytes_.size(); }
  void Flush() override {}

 private:
  std::string& bytes_;
  size_t pos_ = 0;
};

class MemoryFolder : public Assimp::IOSystem {
 public:
  std::map<std::string, std::string> files;
  bool Exists(const char* name) const override { return files.count(name) != 0; }
  char getOsSeparator() const override { return '/'; }
  Assimp::IOStream* Open(const char* name, const char* mode) override {
    if (!std::strchr(mode, 'w')) return nullptr;
    std::string& bytes = files[name];
    bytes.clear();
    return new MemoryFile(bytes);
  }
  void Close(Assimp::IOStream* file) override { delete file; }
};

// Opens only regular files for the library: a material file or buffer named by the mesh
// file may be a folder or a named pipe, which would fail the read or block it.
class RegularFilesOnly : public Assimp::DefaultIOSystem {
 public:
  bool Exists(const char* name) const override { return regular(name) && DefaultIOSystem::Exists(name); }
  Assimp::IOStream* Open(const char* name, const char* mode) override {
    if (!regular(name)) return nullptr;
    return DefaultIOSystem::Open(name, mode);
  }

 private:
  static bool regular(const char* name) {
    struct stat st {};
    return stat(name, &st) == 0 && S_ISREG(st.st_mode);
  }
};

// The scene holding one mesh of the given triangles, as the exporters take it. The scene's
// destructor frees everything made here.
void fill_scene(aiScene& scene, const float* xyz, uint32_t nv, const uint32_t* corners, uint32_t nf) {
  scene.mRootNode = new aiNode();
  scene.mRootNode->mMeshes = new unsigned[1]{0};
  scene.mRootNode->mNumMeshes = 1;
  scene.mMaterials = new aiMaterial*[1]{new aiMaterial()};
  scene.mNumMaterials = 1;
  aiMesh* mesh = new aiMesh();
  scene.mMeshes = new aiMesh*[1]{mesh};
  scene.mNumMeshes = 1;
  mesh->mMaterialIndex = 0;
  mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
  mesh->mNumVertices = nv;
  mesh->mVertices = new aiVector3D[nv ? nv : 1];
  for (uint32_t i = 0; i < nv; ++i) mesh->mVertices[i] = aiVector3D(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]);
  mesh->mNumFaces = nf;
  mesh->mFaces = new aiFace[nf ? nf : 1];
  for (uint32_t i = 0; i < nf; ++i) {
    aiFace& f = mesh->mFaces[i];
    f.mNumIndices = 3;
    f.mIndices = new unsigned[3]{corners[3 * i], corners[3 * i + 1], corners[3 * i + 2]};
  }
}

// Each mesh's triangles whose corners it has, in file order.
void send_mesh(const aiMesh& m, std::vector<uint32_t>& corners, const TvMeshSink& sink) {
  corners.clear();
  for (unsigned f = 0; f < m.mNumFaces; ++f) {
    const aiFace& face = m.mFaces[f];
    if (face.mNumIndices != 3) continue;  // lines and points
    bool inside = true;
    for (int k = 0; k < 3; ++k) inside = inside && face.mIndices[k] < m.mNumVertices;
    if (inside) corners.insert(corners.end(), face.mIndices, face.mIndices + 3);
  }
  sink.mesh(sink.context, &m.mVertices[0].x, m.mNumVertices, corners.data(), uint32_t(corners.size() / 3));
}

int read_scene(const char* path, const uint8_t* bytes, size_t size, const char* extension, bool fromPath,
               const TvMeshSink& sink) {
  Assimp::Importer importer;
  importer.SetIOHandler(new RegularFilesOnly);
  // Points and lines are sorted out of the triangle meshes, then dropped.
  importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
  // The structure check runs before the other steps, so a damaged file never reaches them.
  const unsigned flags =
      aiProcess_ValidateDataStructure | aiProcess_Triangulate | aiProcess_PreTransformVertices | aiProcess_SortByPType;
  const aiScene* scene =
      fromPath ? importer.ReadFile(path, flags) : importer.ReadFileFromMemory(bytes, size, flags, extension);
  if (!scene || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE)) {
    sink.error(sink.context, importer.GetErrorString());
    return kTvMeshFailed;
  }
  std::vector<uint32_t> corners;
  for (unsigned i = 0; i < scene->mNumMeshes; ++i)
    if (scene->mMeshes[i] && scene->mMeshes[i]->mVertices) send_mesh(*scene->mMeshes[i], corners, sink);
  return kTvMeshOk;
}

int write_scene(const char* id, const char* path, const float* xyz, uint32_t nv, const uint32_t* corners, uint32_t nf,
                const TvMeshSink& sink) {
  aiScene scene;
  fill_scene(scene, xyz, nv, corners, nf);
  Assimp::Exporter exporter;
  auto* memory = new MemoryFolder;  // the exporter owns it
  exporter.SetIOHandler(memory);
  if (exporter.Export(&scene, id, path) != aiReturn_SUCCESS) {
    sink.error(sink.context, exporter.GetErrorString());
    return kTvMeshFailed;
  }
  for (const auto& [name, bytes] : memory->files) sink.file(sink.context, name.c_str(), bytes.data(), bytes.size());
  return kTvMeshOk;
}

// No exception crosses into the program: one that escapes the library is a failed call.
template <class F>
int guarded(const TvMeshSink* sink, const F& call) {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    sink->error(sink->context, "std::bad_alloc");
  } catch (const std::exception& e) {
    sink->error(sink->context, e.what());
  } catch (...) {
    sink->error(sink->context, "unknown exception");
  }
  return kTvMeshThrew;
}

int read_call(const char* path, const uint8_t* bytes, size_t size, const char* extension, int fromPath,
              const TvMeshSink* sink) {
  return guarded(sink, [&] { return read_scene(path, bytes, size, extension, fromPath != 0, *sink); });
}

int write_call(const char* id, const char* path, const float* xyz, uint32_t nv, const uint32_t* corners, uint32_t nf,
               const TvMeshSink* sink) {
  return guarded(sink, [&] { return write_scene(id, path, xyz, nv, corners, nf, *sink); });
}

constexpr TvMeshLibrary kCalls = {kTvMeshLibraryVersion, read_call, write_call};

}  // namespace

extern "C" __attribute__((visibility("default"))) const TvMeshLibrary* torvane_mesh_library(void) { return &kCalls; }
