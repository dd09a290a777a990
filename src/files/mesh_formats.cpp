// Reading and writing the common mesh formats through assimp.
#include "files/mesh_formats.h"

#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "files/save_file.h"

namespace tv {
namespace {

// A dot counts only after the last slash, so "x/Mesh.OBJ" gives "obj" while "a.b/mesh" gives an
// empty string, as does a name that ends in its dot.
std::string lower_extension(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  std::string ext(path.substr(dot + 1));
  // The cast matters because tolower is undefined for negative values, which bytes above 127 would
  // be where char is signed.
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// Corners are joined by the bits of their position, with -0 taken as 0 (the same point).
struct PositionKey {
  uint32_t x, y, z;
  bool operator==(const PositionKey& o) const { return x == o.x && y == o.y && z == o.z; }
};
// Equal keys hash alike, and operator== settles collisions. The last step folds the high half into
// the low half, so the multiplications' upper bits also count if size_t or the bucket choice uses
// only low bits.
struct PositionHash {
  size_t operator()(const PositionKey& k) const {
    uint64_t h = k.x * 0x9E3779B97F4A7C15ull;
    h ^= (h >> 29) + k.y * 0xBF58476D1CE4E5B9ull;
    h ^= (h >> 31) + k.z * 0x94D049BB133111EBull;
    return size_t(h ^ (h >> 32));
  }
};
// -0 compares equal to 0 and is replaced by it, so the bit patterns 0x80000000 and 0 both give 0.
// All other values keep their own bits, so positions that differ in the last bit stay apart.
uint32_t bits_of(float f) {
  if (f == 0.0f) f = 0.0f;
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// Appends one mesh to out. The index lives for this call only, so corners join within a mesh,
// while two meshes that touch keep separate vertices.
void add_mesh(const aiMesh& m, ForeignMesh& out) {
  std::unordered_map<PositionKey, uint32_t, PositionHash> index;
  index.reserve(m.mNumVertices);
  std::vector<uint32_t> remap(m.mNumVertices);
  for (unsigned i = 0; i < m.mNumVertices; ++i) {
    const aiVector3D& p = m.mVertices[i];
    const Vec3 v{float(p.x), float(p.y), float(p.z)};
    // The size before the push is the index a new vertex will get; for a known position
    // try_emplace keeps the earlier index. With 10 vertices already in out, corners A, B, A map to
    // 10, 11, 10 and one corner is counted as joined.
    const auto [it, fresh] = index.try_emplace({bits_of(v.x), bits_of(v.y), bits_of(v.z)}, uint32_t(out.vertices.size()));
    if (fresh) out.vertices.push_back(v);
    else ++out.cornersJoined;
    remap[i] = it->second;
  }
  uint32_t triangles = 0;
  for (unsigned f = 0; f < m.mNumFaces; ++f) {
    const aiFace& face = m.mFaces[f];
    if (face.mNumIndices != 3) continue;  // lines and points
    // The indices are tested against this mesh's vertex count before they are used to read remap;
    // one bad index drops the whole face.
    bool inside = true;
    for (int k = 0; k < 3; ++k) inside = inside && face.mIndices[k] < m.mNumVertices;
    if (!inside) continue;
    // A triangle whose corners were joined is still kept, even if two of its indices are now
    // equal.
    out.faces.push_back({remap[face.mIndices[0]], remap[face.mIndices[1]], remap[face.mIndices[2]]});
    ++triangles;
  }
  if (triangles) ++out.meshes;
}

// Gives null for the formats not exported through the library, Off among them, so the caller must
// test the result. The ascii flag changes only STL and PLY.
const char* exporter_id(MeshFormat f, bool ascii) {
  switch (f) {
    case MeshFormat::Obj: return "obj";
    case MeshFormat::Stl: return ascii ? "stl" : "stlb";
    case MeshFormat::Ply: return ascii ? "ply" : "plyb";
    case MeshFormat::Gltf: return "gltf2";
    case MeshFormat::Glb: return "glb2";
    default: return nullptr;
  }
}

// The scene holding one mesh of the given triangles, as assimp's exporters take it. The
// scene's destructor frees everything made here.
void fill_scene(aiScene& scene, const Vec3* vertices, uint32_t nv, const Face* faces, uint32_t nf) {
  // Everything is made with new or new[] to match the deletes in the scene's destructor; memory
  // from another allocator must not be put here. The root node refers to mesh 0, which ties the
  // mesh into the node tree.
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
  for (uint32_t i = 0; i < nv; ++i) mesh->mVertices[i] = aiVector3D(vertices[i].x, vertices[i].y, vertices[i].z);
  mesh->mNumFaces = nf;
  mesh->mFaces = new aiFace[nf ? nf : 1];
  for (uint32_t i = 0; i < nf; ++i) {
    aiFace& f = mesh->mFaces[i];
    f.mNumIndices = 3;
    f.mIndices = new unsigned[3]{faces[i].a, faces[i].b, faces[i].c};
  }
}

// Removes the scratch folder and whatever is left in it.
void remove_folder(const std::string& dir) {
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) unlink((dir + "/" + e->d_name).c_str());
    closedir(d);
  }
  rmdir(dir.c_str());
}

// OFF has no exporter in the mesh library as Debian builds it, and is simple enough to write
// here: the header, the counts, one point a line, one "3 a b c" face a line.
bool write_off(const std::string& path, const Vec3* v, uint32_t nv, const Face* f, uint32_t nf, std::string& error) {
  std::string text = "OFF\n" + std::to_string(nv) + " " + std::to_string(nf) + " 0\n";
  text.reserve(text.size() + size_t(nv) * 40 + size_t(nf) * 24);
  // Three floats at nine digits take at most 15 characters each, so a line stays below 50 bytes
  // and snprintf's return value is the full length.
  char line[128];
  for (uint32_t i = 0; i < nv; ++i) {
    // Nine significant digits give every float back exactly.
    text.append(line, size_t(std::snprintf(line, sizeof line, "%.9g %.9g %.9g\n", v[i].x, v[i].y, v[i].z)));
  }
  for (uint32_t i = 0; i < nf; ++i)
    text.append(line, size_t(std::snprintf(line, sizeof line, "3 %u %u %u\n", f[i].a, f[i].b, f[i].c)));
  if (write_file_replacing(path, text.data(), text.size())) return true;
  error = "cannot write " + path;
  return false;
}

}  // namespace

MeshFormat format_of_path(std::string_view path) {
  const std::string ext = lower_extension(path);
  if (ext == "3ds") return MeshFormat::ThreeDs;
  if (ext == "asc") return MeshFormat::Asc;
  if (ext == "obj") return MeshFormat::Obj;
  if (ext == "stl") return MeshFormat::Stl;
  if (ext == "ply") return MeshFormat::Ply;
  if (ext == "off") return MeshFormat::Off;
  if (ext == "gltf") return MeshFormat::Gltf;
  if (ext == "glb") return MeshFormat::Glb;
  return MeshFormat::Unknown;
}

namespace {

// Runs in the child process. The importer owns the scene and frees it on return, so add_mesh
// copies what is needed into out first.
ForeignMesh read_in_this_process(const std::string& path, const uint8_t* bytes, size_t size, MeshFormat format) {
  ForeignMesh out;
  Assimp::Importer importer;
  // Points and lines are sorted out of the triangle meshes, then dropped.
  importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
  // The structure check runs before the other steps, so a damaged file never reaches them.
  const unsigned flags =
      aiProcess_ValidateDataStructure | aiProcess_Triangulate | aiProcess_PreTransformVertices | aiProcess_SortByPType;
  const aiScene* scene = nullptr;
  if (format == MeshFormat::Gltf || !bytes) {
    scene = importer.ReadFile(path, flags);
  } else {
    // Bytes in memory have no file name, so the extension is passed as the hint for choosing the
    // format's reader.
    scene = importer.ReadFileFromMemory(bytes, size, flags, lower_extension(path).c_str());
  }
  if (!scene || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE)) {
    out.error = importer.GetErrorString();
    return out;
  }
  // The node transforms are already applied to the vertices by the pre-transform step, so the
  // meshes are taken straight from the list without walking the nodes.
  for (unsigned i = 0; i < scene->mNumMeshes; ++i)
    if (scene->mMeshes[i] && scene->mMeshes[i]->mVertices) add_mesh(*scene->mMeshes[i], out);
  out.ok = true;
  return out;
}

// What the reading process sends back: the header, then the vertices, the faces and the
// error text, each of the length the header gives.
struct ReadHeader {
  // Sent as raw bytes, which works because the child is a fork of the same program and shares its
  // layout.
  uint64_t vertexCount, faceCount, errorLength;
  uint32_t meshes, cornersJoined, ok;
};

// A pipe may take fewer bytes than offered, so the rest is offered again until n is 0. An empty
// block succeeds at once.
bool write_all(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n) {
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

}  // namespace

ForeignMesh read_foreign_mesh(const std::string& path, const uint8_t* bytes, size_t size, MeshFormat format,
                              int seconds) {
  // The library crashes on some damaged files (found by fuzzing), so it reads in a child
  // process: a crash or a hang there costs the read, never the program or its object.
  ForeignMesh out;
  int fds[2];
  if (pipe(fds) != 0) {
    out.error = "cannot start the reader";
    return out;
  }
  // Output still buffered at the fork would exist in both processes and could appear twice.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    out.error = "cannot start the reader";
    return out;
  }
  if (pid == 0) {
    close(fds[0]);
    const ForeignMesh m = read_in_this_process(path, bytes, size, format);
    const ReadHeader h{m.vertices.size(), m.faces.size(), m.error.size(), m.meshes, m.cornersJoined, m.ok ? 1u : 0u};
    const bool sent = write_all(fds[1], &h, sizeof h) &&
                      write_all(fds[1], m.vertices.data(), m.vertices.size() * sizeof(Vec3)) &&
                      write_all(fds[1], m.faces.data(), m.faces.size() * sizeof(Face)) &&
                      write_all(fds[1], m.error.data(), m.error.size());
    // _exit skips the exit handlers and static destructors, which belong to the parent's run. A
    // nonzero code tells the parent that the data is incomplete.
    _exit(sent ? 0 : 1);
  }
  // The parent must give up its own write end: while it is open, read would not report the end of
  // the data after the child has finished.
  close(fds[1]);
  // The pipe is drained before waitpid, because a child with more data than the pipe holds blocks
  // in write until someone reads.
  std::string data;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  bool timedOut = false;
  for (char buf[1 << 16];;) {
    // The time left is worked out anew each round, so the limit covers the whole read and not each
    // wait. Less than one millisecond rounds down to 0 and counts as timed out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fds[0], POLLIN, 0};
    const int ready = left.count() > 0 ? poll(&p, 1, int(std::min<int64_t>(left.count(), 1 << 30))) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      timedOut = true;
      break;
    }
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the write end is closed, by a finished child or a crashed one; the exit status
    // tells them apart below.
    if (n <= 0) break;
    data.append(buf, size_t(n));
  }
  close(fds[0]);
  // The kill comes before the wait, which would otherwise last as long as a hung child does.
  if (timedOut) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ReadHeader h{};
  const bool exited = WIFEXITED(status) && WEXITSTATUS(status) == 0 && data.size() >= sizeof h;
  if (exited) std::memcpy(&h, data.data(), sizeof h);
  // The length must match exactly before anything is copied: 8 vertices and 12 faces of 12 bytes
  // each add 96 + 144 bytes to the header. A file the library merely rejects passes this test too,
  // and brings ok = 0 and its own error text.
  const size_t expected = sizeof h + h.vertexCount * sizeof(Vec3) + h.faceCount * sizeof(Face) + h.errorLength;
  if (!exited || data.size() != expected) {
    out.error = timedOut ? "the mesh library took too long on this file" : "the mesh library failed on this file";
    return out;
  }
  const char* p = data.data() + sizeof h;
  out.vertices.resize(h.vertexCount);
  if (h.vertexCount) std::memcpy(out.vertices.data(), p, h.vertexCount * sizeof(Vec3));
  p += h.vertexCount * sizeof(Vec3);
  out.faces.resize(h.faceCount);
  if (h.faceCount) std::memcpy(out.faces.data(), p, h.faceCount * sizeof(Face));
  p += h.faceCount * sizeof(Face);
  out.error.assign(p, h.errorLength);
  out.meshes = h.meshes;
  out.cornersJoined = h.cornersJoined;
  out.ok = h.ok != 0;
  return out;
}

void report_foreign_load(Reporter& reporter, const ForeignMesh& m) {
  const std::string text = "Read " + std::to_string(m.faces.size()) + " faces, " + std::to_string(m.vertices.size()) +
                           " vertices (" + std::to_string(m.cornersJoined) + " corners joined)";
  reporter.show_message(text.c_str());
}

bool write_foreign_mesh(const std::string& path, MeshFormat format, bool ascii, const Vec3* vertices,
                        uint32_t vertexCount, const Face* faces, uint32_t faceCount, std::string& error) {
  if (format == MeshFormat::Off) return write_off(path, vertices, vertexCount, faces, faceCount, error);
  const char* id = exporter_id(format, ascii);
  if (!id) {
    error = "not a format written through the mesh library";
    return false;
  }
  const size_t slash = path.find_last_of('/');
  // "a/b.obj" splits into "a" and "b.obj", and a bare name gets ".". For "/b.obj" the folder is
  // empty, and the slash added later leads back to the root.
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Lying in the target's own folder keeps the later rename on one file system, where it replaces
  // an older file in one step. mkdtemp writes the chosen name over the X's in this string.
  std::string scratch = folder + "/.torvane-save-XXXXXX";
  if (!mkdtemp(scratch.data())) {
    error = "cannot write in " + folder;
    return false;
  }
  aiScene scene;
  fill_scene(scene, vertices, vertexCount, faces, faceCount);
  Assimp::Exporter exporter;
  // The export already uses the final name, so side files named after it, and the references to
  // them, still fit after the move.
  if (exporter.Export(&scene, id, scratch + "/" + name) != aiReturn_SUCCESS) {
    error = exporter.GetErrorString();
    remove_folder(scratch);
    return false;
  }
  // Every file the exporter made (an OBJ's .mtl, a glTF's .bin) moves beside the main one.
  bool moved = true;
  if (DIR* d = opendir(scratch.c_str())) {
    while (dirent* e = readdir(d)) {
      if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
      // One failed rename does not stop the others; the file it leaves behind is deleted with the
      // scratch folder.
      if (std::rename((scratch + "/" + e->d_name).c_str(), (folder + "/" + e->d_name).c_str()) != 0) moved = false;
    }
    closedir(d);
  }
  remove_folder(scratch);
  if (!moved) error = "cannot move the written file into " + folder;
  return moved;
}

}  // namespace tv
