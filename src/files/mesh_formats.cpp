// Reading and writing the common mesh formats: STL, PLY, OFF and OBJ read here, the rest through
// the mesh-library module (files/mesh_library.h).
#include "files/mesh_formats.h"

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <array>
#include <charconv>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "files/foreign_checks.h"
#include "files/mesh_library.h"
#include "files/polygon_readers.h"
#include "files/save_file.h"
#include "files/stl_reader.h"
#include "platform/shared_library.h"

// Address and thread sanitizers reserve terabytes of address space: an address-space limit
// would stop them, so under them only the resident size is watched.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TV_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TV_SANITIZED 1
#endif
#endif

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

uint32_t bits_of(float f) {
  if (f == 0.0f) f = 0.0f;  // -0 is the same point as 0
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// Joins one mesh's corners into the output's vertices by the bits of their position and keeps
// its faces that have an area to draw: a face whose corners join into fewer than three
// vertices, or with a corner that is not a number, is counted and left out. The index is an
// open-addressed table holding each position's bits beside its vertex number, so that a probe
// touches one cache line; a million-face STL makes three million look-ups, and `corners`
// fetches the slots of the corners a little ahead while it joins the current one.
class MeshJoiner {
 public:
  MeshJoiner(ForeignMesh& out, size_t corners) : out_(out), first_(uint32_t(out.vertices.size())) {
    // A closed mesh has about a sixth as many vertices as corners; the table grows past that.
    size_t slots = 1024;
    while (slots < corners / 3) slots *= 2;
    resize(slots);
    out_.vertices.reserve(out_.vertices.size() + std::min<size_t>(corners, corners / 4 + 1024));
  }
  uint32_t corner(const Vec3& v) { return join(key_of(v), v); }
  // Joins the `n` corners `at(0)`.. `at(n - 1)` in turn, handing each one's vertex to `use`.
  template <class At, class Use>
  void corners(size_t n, const At& at, const Use& use) {
    constexpr size_t kAhead = 16;
    for (size_t i = 0; i < n; ++i) {
      if (i + kAhead < n) __builtin_prefetch(&slots_[home(key_of(at(i + kAhead)))]);
      const Vec3 v = at(i);
      use(i, join(key_of(v), v));
    }
  }
  // Every three corners a face.
  template <class At>
  void triangles(size_t n, const At& at) {
    uint32_t f[3];
    corners(n, at, [&](size_t i, uint32_t vertex) {
      f[i % 3] = vertex;
      if (i % 3 == 2) face(f[0], f[1], f[2]);
    });
  }
  void face(uint32_t a, uint32_t b, uint32_t c) {
    if (a == b || a == c || b == c || (notNumbers_ && (!finite(a) || !finite(b) || !finite(c)))) {
      ++out_.facesDropped;
      return;
    }
    out_.faces.push_back({a, b, c});
    ++triangles_;
  }
  ~MeshJoiner() {
    if (triangles_) ++out_.meshes;
  }

 private:
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
  struct Slot {
    uint32_t x, y, z, index;
  };
  static Slot key_of(const Vec3& v) { return {bits_of(v.x), bits_of(v.y), bits_of(v.z), 0}; }
  // The table's slot for a position: a multiply and the product's top bits, which depend on
  // every bit of the position.
  size_t home(const Slot& k) const {
    uint64_t h = (uint64_t(k.x) | uint64_t(k.y) << 32) * 0x9E3779B97F4A7C15ull;
    h = (h ^ (h >> 32) ^ k.z) * 0xBF58476D1CE4E5B9ull;
    return size_t(h >> shift_);
  }
  uint32_t join(Slot key, const Vec3& v) {
    const size_t mask = count_ - 1;
    size_t i = home(key);
    for (; slots_[i].index != kEmpty; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.x == key.x && s.y == key.y && s.z == key.z) {
        ++out_.cornersJoined;
        return s.index;
      }
    }
    key.index = uint32_t(out_.vertices.size());
    out_.vertices.push_back(v);
    if (!finite(key.index)) ++notNumbers_;
    if (++held_ * 2 > count_) grow();
    else slots_[i] = key;
    return key.index;
  }
  void place(const Slot& key) {
    const size_t mask = count_ - 1;
    size_t i = home(key);
    while (slots_[i].index != kEmpty) i = (i + 1) & mask;
    slots_[i] = key;
  }
  // Twice the slots, every vertex of this mesh placed again (the one just added among them).
  void resize(size_t slots) {
    // Large pages where the system gives them: every probe lands on a page of its own, and a
    // table of 4 KiB pages costs a page-table walk on most of them.
    const size_t bytes = slots * sizeof(Slot);
    Slot* table = static_cast<Slot*>(std::aligned_alloc(kLargePage, (bytes + kLargePage - 1) / kLargePage * kLargePage));
    if (!table) throw std::bad_alloc();
    if (bytes >= kLargePage) madvise(table, bytes, MADV_HUGEPAGE);
    std::fill(table, table + slots, Slot{0, 0, 0, kEmpty});
    slots_.reset(table);
    count_ = slots;
    shift_ = 64 - unsigned(__builtin_ctzll(slots));
  }
  void grow() {
    resize(count_ * 2);
    for (uint32_t i = first_; i < out_.vertices.size(); ++i) {
      Slot key = key_of(out_.vertices[i]);
      key.index = i;
      place(key);
    }
  }
  bool finite(uint32_t i) const {
    const Vec3& p = out_.vertices[i];
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
  }
  ForeignMesh& out_;
  const uint32_t first_;  // this mesh's first vertex: the earlier meshes' are never joined with
  static constexpr size_t kLargePage = size_t(2) << 20;
  struct Free {
    void operator()(Slot* p) const { std::free(p); }
  };
  std::unique_ptr<Slot[], Free> slots_;
  size_t count_ = 0;  // a power of two
  unsigned shift_ = 0;
  size_t held_ = 0;
  uint32_t notNumbers_ = 0;  // vertices with a coordinate that is no finite number: faces on them are dropped
  uint32_t triangles_ = 0;
};

// One mesh of the library's read: its vertices joined into the output's, then its triangles.
void add_mesh(const float* xyz, uint32_t nv, const uint32_t* corners, uint32_t nt, ForeignMesh& out) {
  MeshJoiner join(out, nv);
  std::vector<uint32_t> remap(nv);
  for (uint32_t i = 0; i < nv; ++i) remap[i] = join.corner({xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]});
  for (const uint32_t* c = corners; c < corners + 3 * size_t(nt); c += 3)
    join.face(remap[c[0]], remap[c[1]], remap[c[2]]);
}

// The vertices (or the corners) of a PLY, OFF or OBJ file joined by position, its triangles on
// the joined vertices.
ForeignMesh join_polygon_mesh(const PolygonMesh& m) {
  ForeignMesh out;
  {
    MeshJoiner join(out, m.vertices.size());
    out.faces.reserve(m.triangles.size());
    std::vector<uint32_t> index(m.corners.empty() ? m.vertices.size() : m.corners.size());
    if (m.corners.empty()) {
      join.corners(index.size(), [&](size_t i) { return m.vertices[i]; }, [&](size_t i, uint32_t v) { index[i] = v; });
    } else {
      join.corners(index.size(), [&](size_t i) { return m.vertices[m.corners[i]]; }, [&](size_t i, uint32_t v) { index[i] = v; });
    }
    for (const Face& f : m.triangles) join.face(index[f.a], index[f.b], index[f.c]);
  }
  out.ok = true;
  return out;
}

ForeignMesh read_stl_mesh(const uint8_t* bytes, size_t size, bool spendBytes) {
  ForeignMesh out;
  const uint64_t facets = stl_binary_facets(bytes, size);
  std::vector<Vec3> corners;
  if (!facets && !read_stl(bytes, size, corners, out.error)) return out;
  {
    const size_t n = facets ? size_t(facets) * 3 : corners.size();
    MeshJoiner join(out, n);
    out.faces.reserve(n / 3);
    if (facets) {
      // Straight from the file's facet records: the three corners follow each normal. In
      // blocks, so that the pages of a block read can go back before the next.
      constexpr size_t kBlockFacets = size_t(1) << 16;
      for (size_t first = 0; first < size_t(facets); first += kBlockFacets) {
        const size_t count = std::min(kBlockFacets, size_t(facets) - first);
        const uint8_t* block = bytes + 84 + first * 50;
        join.triangles(count * 3, [block](size_t i) {
          Vec3 v;
          std::memcpy(&v, block + (i / 3) * 50 + 12 + (i % 3) * 12, sizeof v);
          return v;
        });
        if (spendBytes) give_back_pages(block, count * 50);
      }
    } else {
      join.triangles(n, [&](size_t i) { return corners[i]; });
    }
  }
  out.ok = true;
  return out;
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


// A save's text made in one buffer: numbers by std::to_chars, which writes what printf's
// "%.9g" and "%u" would, at a fraction of the cost. Nine significant digits give every float
// back exactly.
class TextBuffer {
 public:
  explicit TextBuffer(size_t expected) { text_.reserve(expected); }
  void put(std::string_view s) { text_.append(s); }
  void put(char c) { text_.push_back(c); }
  void put(float f) { number(f); }
  void put(uint32_t u) { number(u); }
  const std::string& text() const { return text_; }

 private:
  template <class T>
  void number(T value) {
    char buf[32];
    std::to_chars_result r;
    if constexpr (std::is_floating_point_v<T>) r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 9);
    else r = std::to_chars(buf, buf + sizeof buf, value);
    text_.append(buf, size_t(r.ptr - buf));
  }
  std::string text_;
};

// How often a writer looks at the progress: a few hundred times for a million faces.
constexpr uint32_t kReportEvery = 1u << 14;

// Reports `done` of `total` elements now and then; false when the save must stop. The
// building of the text counts for nine tenths, the writing of the file for the rest.
bool goes_on(Progress* progress, uint32_t done, uint64_t total) {
  if (!progress || (done % kReportEvery) != 0) return true;
  return progress->at(uint64_t(done) * 9, total * 10);
}

constexpr const char kCancelled[] = "cancelled";

// Writes each named file as write_file_replacing does, the companions before the main one so
// that the main file never names one that is not there yet. A stop is heeded until the first
// file is in place; from then on the save finishes, so that no half of it is left.
bool write_files(const std::vector<std::pair<std::string, const std::string*>>& files, Progress* progress,
                 std::string& error) {
  if (progress && !progress->go_on()) return (error = kCancelled), false;
  for (size_t i = 0; i < files.size(); ++i) {
    const auto& [name, bytes] = files[i];
    Progress* told = i == 0 ? progress : nullptr;
    if (!write_file_replacing(name, bytes->data(), bytes->size(), &error, told)) {
      if (told && told->cancelled()) error = kCancelled;
      else error = "cannot write " + name + ": " + error;
      return false;
    }
  }
  return true;
}

// OFF has no exporter in the mesh library as Debian builds it, and is simple enough to write
// here: the header, the counts, one point a line, one "3 a b c" face a line.
bool write_off(const std::string& path, const Vec3* v, uint32_t nv, const Face* f, uint32_t nf, Progress* progress,
               std::string& error) {
  TextBuffer out(32 + size_t(nv) * 40 + size_t(nf) * 24);
  out.put("OFF\n"), out.put(nv), out.put(' '), out.put(nf), out.put(" 0\n");
  const uint64_t total = uint64_t(nv) + nf;
  for (uint32_t i = 0; i < nv; ++i) {
    if (!goes_on(progress, i, total)) return (error = kCancelled), false;
    out.put(v[i].x), out.put(' '), out.put(v[i].y), out.put(' '), out.put(v[i].z), out.put('\n');
  }
  for (uint32_t i = 0; i < nf; ++i) {
    if (!goes_on(progress, nv + i, total)) return (error = kCancelled), false;
    out.put("3 "), out.put(f[i].a), out.put(' '), out.put(f[i].b), out.put(' '), out.put(f[i].c), out.put('\n');
  }
  return write_files({{path, &out.text()}}, progress, error);
}

// `n` at length one (a zero or not-a-number length leaves it as it is), as the saved files'
// normals have always been rounded.
Vec3 normalised(Vec3 n) {
  const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  if (length > 0) {
    const float inverse = 1.0f / length;
    n = {n.x * inverse, n.y * inverse, n.z * inverse};
  }
  return n;
}

// Each vertex's normal as the saved files take it: that of the last face through it.
std::vector<Vec3> last_face_normals(const Vec3* v, uint32_t nv, const Face* f, uint32_t nf) {
  std::vector<Vec3> face(nv, Vec3{0, 0, 0});
  for (uint32_t i = 0; i < nf; ++i) {
    const Vec3 p = v[f[i].a], q = v[f[i].b], r = v[f[i].c];
    const Vec3 e1{q.x - p.x, q.y - p.y, q.z - p.z}, e2{r.x - p.x, r.y - p.y, r.z - p.z};
    const Vec3 n = normalised({e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x});
    face[f[i].a] = face[f[i].b] = face[f[i].c] = n;
  }
  return face;
}

// The normal each vertex gets in an OBJ file, as the files this program wrote before always
// had them: every corner takes the normal of the last face through it, and corners closer
// than a ten-thousandth of the bounding box's diagonal share the normalised sum of theirs.
std::vector<Vec3> obj_vertex_normals(const Vec3* v, uint32_t nv, const Face* f, uint32_t nf) {
  const std::vector<Vec3> face = last_face_normals(v, nv, f, nf);
  Vec3 lo{1e10f, 1e10f, 1e10f}, hi{-1e10f, -1e10f, -1e10f};
  for (uint32_t i = 0; i < nv; ++i) {
    lo = {std::min(lo.x, v[i].x), std::min(lo.y, v[i].y), std::min(lo.z, v[i].z)};
    hi = {std::max(hi.x, v[i].x), std::max(hi.y, v[i].y), std::max(hi.z, v[i].z)};
  }
  const Vec3 d{hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
  const float eps = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) * 1e-4f;
  std::vector<Vec3> out(nv, Vec3{0, 0, 0});
  if (!(eps > 0) || !std::isfinite(eps)) {
    // No sharing distance: a vertex closer than nothing to itself keeps no normal.
    if (std::isfinite(eps)) return out;
    for (uint32_t i = 0; i < nv; ++i) out[i] = std::isnan(face[i].x) ? Vec3{0, 0, 0} : normalised(face[i]);
    return out;
  }
  // Vertices by the cube of side 4 eps they fall in, sorted by cube: the near ones of a
  // vertex lie in the one to eight cubes its own box of side 2 eps touches. A cube's number
  // packs its three places (at most 2501 along a side) into one integer.
  const float side = 4 * eps;
  auto place = [&](float c, float low) { return uint64_t(std::max(0.0f, std::floor((c - low) / side))); };
  auto cube = [](uint64_t x, uint64_t y, uint64_t z) { return x << 42 | y << 21 | z; };
  auto finite_at = [&](uint32_t i) { return std::isfinite(v[i].x) && std::isfinite(v[i].y) && std::isfinite(v[i].z); };
  std::vector<std::pair<uint64_t, uint32_t>> sorted;
  sorted.reserve(nv);
  for (uint32_t i = 0; i < nv; ++i)
    if (finite_at(i)) sorted.emplace_back(cube(place(v[i].x, lo.x), place(v[i].y, lo.y), place(v[i].z, lo.z)), i);
  std::sort(sorted.begin(), sorted.end());
  std::unordered_map<uint64_t, uint32_t> firstOf;  // a cube's first place in `sorted`
  firstOf.reserve(sorted.size());
  for (uint32_t k = 0; k < sorted.size(); ++k)
    if (k == 0 || sorted[k].first != sorted[k - 1].first) firstOf.emplace(sorted[k].first, k);
  std::vector<uint8_t> had(nv, 0);
  std::vector<uint32_t> found;
  const float squareEps = eps * eps;
  for (uint32_t i = 0; i < nv; ++i) {
    if (had[i] || !finite_at(i)) continue;
    found.clear();
    const Vec3 p = v[i];
    const uint64_t x0 = place(p.x - eps, lo.x), x1 = place(p.x + eps, lo.x);
    const uint64_t y0 = place(p.y - eps, lo.y), y1 = place(p.y + eps, lo.y);
    const uint64_t z0 = place(p.z - eps, lo.z), z1 = place(p.z + eps, lo.z);
    for (uint64_t x = x0; x <= x1; ++x)
      for (uint64_t y = y0; y <= y1; ++y)
        for (uint64_t z = z0; z <= z1; ++z) {
          const uint64_t key = cube(x, y, z);
          const auto it = firstOf.find(key);
          if (it == firstOf.end()) continue;
          for (uint32_t k = it->second; k < sorted.size() && sorted[k].first == key; ++k) {
            const uint32_t j = sorted[k].second;
            const Vec3 e{v[j].x - p.x, v[j].y - p.y, v[j].z - p.z};
            if (e.x * e.x + e.y * e.y + e.z * e.z < squareEps) found.push_back(j);
          }
        }
    // The vertices are met in the order the sort gives, which the sum must not depend on.
    std::sort(found.begin(), found.end());
    Vec3 sum{0, 0, 0};
    for (uint32_t j : found)
      if (!std::isnan(face[j].x)) sum = {sum.x + face[j].x, sum.y + face[j].y, sum.z + face[j].z};
    sum = normalised(sum);
    for (uint32_t j : found) out[j] = sum, had[j] = 1;
  }
  return out;
}

// Numbers of distinct values in order of first use, as an OBJ file lists its positions and
// normals: equal values (0 and -0 among them) share one line.
class FirstUse {
 public:
  explicit FirstUse(size_t expected) {
    size_t n = 1024;
    while (n < expected * 2) n *= 2;
    slots_.assign(n, Slot{});
  }
  uint32_t count() const { return held_; }
  // The 1-based number of `p`, and whether it is new.
  std::pair<uint32_t, bool> number(Vec3 p) {
    // Adding zero turns -0 into 0.
    p = {p.x + 0.0f, p.y + 0.0f, p.z + 0.0f};
    Slot key{};
    std::memcpy(key.bits, &p, sizeof key.bits);
    const size_t mask = slots_.size() - 1;
    for (size_t i = home(key);; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.number == 0) {
        key.number = ++held_;
        s = key;
        if (held_ * 2 > slots_.size()) grow();
        return {key.number, true};
      }
      if (std::memcmp(s.bits, key.bits, sizeof key.bits) == 0) return {s.number, false};
    }
  }

 private:
  struct Slot {
    uint32_t bits[3];
    uint32_t number = 0;  // 0: empty
  };
  void grow() {
    std::vector<Slot> old(slots_.size() * 2, Slot{});
    old.swap(slots_);
    const uint32_t held = held_;
    held_ = 0;
    for (const Slot& s : old)
      if (s.number) place(s);
    held_ = held;
  }
  size_t home(const Slot& s) const {
    uint64_t h = (uint64_t(s.bits[0]) | uint64_t(s.bits[1]) << 32) * 0x9E3779B97F4A7C15ull;
    h = (h ^ (h >> 32) ^ s.bits[2]) * 0xBF58476D1CE4E5B9ull;
    return size_t(h >> 20) & (slots_.size() - 1);
  }
  void place(const Slot& s) {
    const size_t mask = slots_.size() - 1;
    size_t i = home(s);
    while (slots_[i].number) i = (i + 1) & mask;
    slots_[i] = s;
  }
  std::vector<Slot> slots_;
  uint32_t held_ = 0;
};

// Binary STL: an 80-byte header, the count, and per face its normal (the normalised sum of its
// corners' normals, as the files this program wrote before had it), its three corners and
// two zero bytes.
bool write_binary_stl(const std::string& path, const Vec3* v, uint32_t nv, const Face* f, uint32_t nf,
                      Progress* progress, std::string& error) {
  const std::vector<Vec3> corner = last_face_normals(v, nv, f, nf);
  std::string out(84 + size_t(nf) * 50, '\0');
  std::memcpy(out.data(), "Torvane", 7);
  std::memcpy(out.data() + 80, &nf, 4);
  char* p = out.data() + 84;
  for (uint32_t i = 0; i < nf; ++i, p += 50) {
    if (!goes_on(progress, i, nf)) return (error = kCancelled), false;
    const Vec3 &a = corner[f[i].a], &b = corner[f[i].b], &c = corner[f[i].c];
    const Vec3 n = normalised({0.0f + a.x + b.x + c.x, 0.0f + a.y + b.y + c.y, 0.0f + a.z + b.z + c.z});
    std::memcpy(p, &n, 12);
    for (int k = 0; k < 3; ++k) std::memcpy(p + 12 + 12 * k, &v[f[i][k]], 12);
  }
  return write_files({{path, &out}}, progress, error);
}

// OBJ with its .mtl beside it: every position and normal once, in the order the faces first
// use them, one material, "f a//n b//n c//n" faces. The lines are those the program has
// always written, so that other readers see the same file.
bool write_obj(const std::string& path, const Vec3* v, uint32_t nv, const Face* f, uint32_t nf, Progress* progress,
               std::string& error) {
  const std::vector<Vec3> normals = obj_vertex_normals(v, nv, f, nf);
  if (progress && !progress->at(1, 10)) return (error = kCancelled), false;
  // Each vertex's numbers, looked up the first time a face uses it.
  std::vector<uint32_t> position(nv, 0), normal(nv, 0);
  TextBuffer vs(size_t(nv) * 40), ns(size_t(nv) * 36), fs(size_t(nf) * 40);
  FirstUse positions(nv), normalNumbers(nv);
  // The number of `p` among those seen, its line added when it is new.
  auto number = [](FirstUse& seen, TextBuffer& lines, std::string_view lead, Vec3 p) {
    const auto [n, added] = seen.number(p);
    if (added) {
      p = {p.x + 0.0f, p.y + 0.0f, p.z + 0.0f};
      lines.put(lead), lines.put(p.x), lines.put(' '), lines.put(p.y), lines.put(' '), lines.put(p.z), lines.put('\n');
    }
    return n;
  };
  for (uint32_t i = 0; i < nf; ++i) {
    if (!goes_on(progress, i, nf)) return (error = kCancelled), false;
    fs.put("f ");
    for (uint32_t k : {f[i].a, f[i].b, f[i].c}) {
      if (!position[k]) {
        position[k] = number(positions, vs, "v ", v[k]);
        normal[k] = number(normalNumbers, ns, "vn ", normals[k]);
      }
      fs.put(' '), fs.put(position[k]), fs.put("//"), fs.put(normal[k]);
    }
    fs.put('\n');
  }
  const size_t slash = path.find_last_of('/');
  const std::string file = path.substr(slash == std::string::npos ? 0 : slash + 1);
  const std::string mtlName = file.substr(0, file.find_last_of('.')) + ".mtl";
  const std::string mtlPath = path.substr(0, slash == std::string::npos ? 0 : slash + 1) + mtlName;
  TextBuffer out(vs.text().size() + ns.text().size() + fs.text().size() + 256);
  out.put("# Written by Torvane\n\nmtllib "), out.put(mtlName), out.put("\n\n# "), out.put(positions.count());
  out.put(" vertex positions\n"), out.put(vs.text()), out.put("\n# 0 UV coordinates\n\n# "), out.put(normalNumbers.count());
  out.put(" vertex normals\n"), out.put(ns.text()), out.put("\n# Mesh '' with "), out.put(nf);
  out.put(" faces\nusemtl $Material_0\n"), out.put(fs.text()), out.put('\n');
  const std::string mtl = "# Written by Torvane\n\nnewmtl $Material_0\nillum 1\n\n";
  return write_files({{mtlPath, &mtl}, {path, &out.text()}}, progress, error);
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

// The mesh-library module, opened the first time a file needs it (the readers' child
// processes inherit it). Null with `why` set when it cannot be had.
const TvMeshLibrary* mesh_library(std::string& why) {
  static std::string failure;
  static const TvMeshLibrary* const calls = []() -> const TvMeshLibrary* {
    const TvMeshLibrary* (*entry)() = nullptr;
    if (!open_own_library(TV_MESH_LIBRARY_FILE, reinterpret_cast<const void*>(&mesh_library),
                          {{TV_MESH_LIBRARY_ENTRY, call_slot(entry)}}, failure))
      return nullptr;
    const TvMeshLibrary* c = entry();
    if (!c || c->version != kTvMeshLibraryVersion) {
      failure = std::string(TV_MESH_LIBRARY_FILE) + " is from another build";
      return nullptr;
    }
    return c;
  }();
  if (!calls) why = "the mesh library cannot start: " + failure;
  return calls;
}

// What the module's calls hand back, gathered.
struct Gathered {
  ForeignMesh* mesh = nullptr;
  std::map<std::string, std::string>* files = nullptr;
  std::string error;
  TvMeshSink sink() {
    TvMeshSink s{};
    s.context = this;
    s.mesh = [](void* c, const float* xyz, uint32_t nv, const uint32_t* corners, uint32_t nt) {
      add_mesh(xyz, nv, corners, nt, *static_cast<Gathered*>(c)->mesh);
    };
    s.file = [](void* c, const char* name, const char* bytes, size_t size) {
      (*static_cast<Gathered*>(c)->files)[name].assign(bytes, size);
    };
    s.error = [](void* c, const char* text) { static_cast<Gathered*>(c)->error = text ? text : ""; };
    return s;
  }
};

// The library's read, in the reading process. An exception that escaped the library ends
// that process as a crash would.
ForeignMesh read_in_this_process(const TvMeshLibrary& library, const std::string& path, const uint8_t* bytes,
                                 size_t size, MeshFormat format) {
  ForeignMesh out;
  Gathered got;
  got.mesh = &out;
  const TvMeshSink sink = got.sink();
  const int r = library.read(path.c_str(), bytes, size, lower_extension(path).c_str(),
                             format == MeshFormat::Gltf || !bytes, &sink);
  if (r == kTvMeshThrew) _exit(1);
  out.ok = r == kTvMeshOk;
  if (!out.ok) out.error = got.error;
  return out;
}

// What the reading process sends back: the header, then the vertices, the faces and the
// error text, each of the length the header gives.
struct ReadHeader {
  uint64_t vertexCount, faceCount, errorLength;
  uint32_t meshes, cornersJoined, facesDropped, ok;
};

// The child's exit code when an allocation failed.
constexpr int kOutOfMemory = 3;
constexpr const char kTooLarge[] = "too large to read";

// The address space and the resident size of a process ("self" or a number), 0 when unknown.
struct ProcessSize {
  uint64_t address = 0, resident = 0;
};
ProcessSize process_size(const std::string& pid) {
  std::ifstream statm("/proc/" + pid + "/statm");
  uint64_t pages = 0, resident = 0;
  if (!(statm >> pages >> resident)) return {};
  const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
  return {pages * page, resident * page};
}

// The bytes a .gltf file's buffers hold in files beside it (data: addresses are in the file).
uint64_t buffer_file_bytes(const std::string& path, const std::vector<std::string>& uris) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  uint64_t total = 0;
  for (const std::string& uri : uris) {
    struct stat st {};
    if (uri.compare(0, 5, "data:") != 0 && stat((folder + uri).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      total += uint64_t(st.st_size);
  }
  return total;
}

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

namespace {

// The file at `path` into `own`, for a reader given no bytes.
bool read_whole(const std::string& path, ByteBlock& own, const uint8_t*& bytes, size_t& size, std::string& error) {
  if (read_whole_file(path, own, 1, &error) != ReadResult::Ok) return false;
  bytes = own.data;
  size = own.size;
  return true;
}

}  // namespace

uint64_t reader_memory_limit(size_t size) {
  const uint64_t machine = uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE));
  const uint64_t wanted = (uint64_t(1) << 30) + uint64_t(size) * 256;
  return std::min(wanted, machine / 4 * 3);
}

ForeignMesh read_foreign_mesh(const std::string& path, const uint8_t* bytes, size_t size, MeshFormat format,
                              int seconds, const std::function<bool()>& waiting, bool spendBytes) {
  ForeignMesh out;
  ByteBlock own;
  if (!bytes && !read_whole(path, own, bytes, size, out.error)) return out;
  if (format == MeshFormat::Stl) return read_stl_mesh(bytes, size, spendBytes || own);
  if (format == MeshFormat::Ply || format == MeshFormat::Off || format == MeshFormat::Obj) {
    // A PLY header that ends early or counts more than the file holds is refused in the words
    // the library's path uses.
    if (format == MeshFormat::Ply && !(out.error = check_ply_header(bytes, size)).empty()) return out;
    PolygonMesh m;
    const PolygonRead r = format == MeshFormat::Ply   ? read_ply(bytes, size, m)
                          : format == MeshFormat::Off ? read_off(bytes, size, m) : read_obj(bytes, size, m);
    if (r == PolygonRead::Ok) return join_polygon_mesh(m);
    if (r == PolygonRead::Damaged) {
      out.error = m.error;
      return out;
    }
  }
  return read_through_library(path, bytes, size, format, seconds, waiting);
}

ForeignMesh read_through_library(const std::string& path, const uint8_t* bytes, size_t size, MeshFormat format,
                                 int seconds, const std::function<bool()>& waiting) {
  ForeignMesh out;
  ByteBlock own;
  if (!bytes && !read_whole(path, own, bytes, size, out.error)) return out;
  // Refusals made before the library sees the file. Memory and time scale with what the
  // library reads: the file, and a .gltf file's buffers beside it.
  uint64_t dataSize = size;
  if (format == MeshFormat::Ply) out.error = check_ply_header(bytes, size);
  GltfCheck graph;
  if (format == MeshFormat::Gltf || format == MeshFormat::Glb) {
    graph = check_gltf_graph(bytes, size, format == MeshFormat::Glb);
    out.error = graph.error;
    if (format == MeshFormat::Gltf) dataSize += buffer_file_bytes(path, graph.bufferFiles);
  }
  if (!out.error.empty()) return out;
  const uint64_t memoryLimit = reader_memory_limit(size_t(std::min<uint64_t>(dataSize, SIZE_MAX)));
  // Each face a node places costs the library well over 100 bytes: its corners, its indices,
  // and the copies the node transforms make.
  if (graph.faces > memoryLimit / 128) {
    out.error = kTooLarge;
    return out;
  }
  if (seconds <= 0) seconds = int(std::min<uint64_t>(300, 10 + dataSize / (256 * 1024)));
  const TvMeshLibrary* library = mesh_library(out.error);
  if (!library) return out;

  // The library crashes on some damaged files (found by fuzzing), so it reads in a child
  // process: a crash or a hang there costs the read, never the program or its object.
  int fds[2];
  if (pipe(fds) != 0) {
    out.error = "cannot start the reader";
    return out;
  }
  std::fflush(nullptr);
  // The child starts as a copy of this process: its limits count from this size.
  const ProcessSize atFork = process_size("self");
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    out.error = "cannot start the reader";
    return out;
  }
  if (pid == 0) {
    close(fds[0]);
#ifndef TV_SANITIZED
    const rlimit limit{rlim_t(atFork.address + memoryLimit), rlim_t(atFork.address + memoryLimit)};
    setrlimit(RLIMIT_AS, &limit);
#endif
    std::set_new_handler([] { _exit(kOutOfMemory); });
    const ForeignMesh m = read_in_this_process(*library, path, bytes, size, format);
    const ReadHeader h{m.vertices.size(), m.faces.size(), m.error.size(), m.meshes, m.cornersJoined, m.facesDropped,
                       m.ok ? 1u : 0u};
    const bool sent = write_all(fds[1], &h, sizeof h) &&
                      write_all(fds[1], m.vertices.data(), m.vertices.size() * sizeof(Vec3)) &&
                      write_all(fds[1], m.faces.data(), m.faces.size() * sizeof(Face)) &&
                      write_all(fds[1], m.error.data(), m.error.size());
    _exit(sent ? 0 : 1);
  }
  close(fds[1]);
  std::string data;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  enum class Stop { No, Time, Memory, Cancel } stop = Stop::No;
  for (char buf[1 << 16];;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      stop = Stop::Time;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int ready = poll(&p, 1, int(std::min<int64_t>(left.count(), 50)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      // The address-space limit does not hold under the sanitizers; the resident size does.
      if (process_size(std::to_string(pid)).resident > atFork.resident + memoryLimit) {
        stop = Stop::Memory;
        break;
      }
      if (waiting && !waiting()) {
        stop = Stop::Cancel;
        break;
      }
      continue;
    }
    if (ready < 0) {
      stop = Stop::Time;
      break;
    }
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buf, size_t(n));
  }
  close(fds[0]);
  if (stop != Stop::No) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ReadHeader h{};
  const bool exited = WIFEXITED(status) && WEXITSTATUS(status) == 0 && data.size() >= sizeof h;
  if (exited) std::memcpy(&h, data.data(), sizeof h);
  const size_t expected = sizeof h + h.vertexCount * sizeof(Vec3) + h.faceCount * sizeof(Face) + h.errorLength;
  if (!exited || data.size() != expected) {
    const bool outOfMemory = stop == Stop::Memory || (WIFEXITED(status) && WEXITSTATUS(status) == kOutOfMemory);
    out.error = stop == Stop::Time     ? "the mesh library took longer than " + std::to_string(seconds) + " s on this file"
                : stop == Stop::Cancel ? "cancelled"
                : outOfMemory          ? kTooLarge
                                       : "the mesh library failed on this file";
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
  out.facesDropped = h.facesDropped;
  out.ok = h.ok != 0;
  // The library's own words for an allocation it could not make.
  if (!out.ok && out.error.find("bad_alloc") != std::string::npos) out.error = kTooLarge;
  return out;
}

std::string dropped_faces_text(const std::string& name, uint32_t dropped) {
  return name + ": " + std::to_string(dropped) + (dropped == 1 ? " face" : " faces") + " dropped (no area, or not a number)";
}

void report_foreign_load(Reporter& reporter, const ForeignMesh& m) {
  const std::string text = "Read " + std::to_string(m.faces.size()) + " faces, " + std::to_string(m.vertices.size()) +
                           " vertices (" + std::to_string(m.cornersJoined) + " corners joined)";
  reporter.show_message(text.c_str());
}

bool export_through_library(const char* exporterId, const std::string& path, const Vec3* vertices, uint32_t vertexCount,
                            const Face* faces, uint32_t faceCount, std::map<std::string, std::string>& files,
                            std::string& error) {
  const TvMeshLibrary* library = mesh_library(error);
  if (!library) return false;
  Gathered got;
  got.files = &files;
  const TvMeshSink sink = got.sink();
  static_assert(sizeof(Vec3) == 3 * sizeof(float) && sizeof(Face) == 3 * sizeof(uint32_t));
  if (library->write(exporterId, path.c_str(), reinterpret_cast<const float*>(vertices), vertexCount,
                     reinterpret_cast<const uint32_t*>(faces), faceCount, &sink) == kTvMeshOk)
    return true;
  files.clear();
  error = got.error.empty() ? "the mesh library cannot write this object" : got.error;
  return false;
}

bool write_foreign_mesh(const std::string& path, MeshFormat format, bool ascii, const Vec3* vertices,
                        uint32_t vertexCount, const Face* faces, uint32_t faceCount, std::string& error,
                        Progress* progress) {
  if (format == MeshFormat::Off) return write_off(path, vertices, vertexCount, faces, faceCount, progress, error);
  const char* id = exporter_id(format, ascii);
  if (!id) {
    error = "not a format written through the mesh library";
    return false;
  }
  // The library's exporters fail on a mesh without faces, and say nothing about it; the OBJ
  // files written here keep to that.
  if (faceCount == 0) {
    error = "the object has no face to save";
    return false;
  }
  if (format == MeshFormat::Obj) return write_obj(path, vertices, vertexCount, faces, faceCount, progress, error);
  if (format == MeshFormat::Stl && !ascii)
    return write_binary_stl(path, vertices, vertexCount, faces, faceCount, progress, error);
  // The library's exporters cannot be stopped midway: a stop asked for while one runs is
  // seen when it returns, before any file is touched.
  if (progress && !progress->at(0, 10)) return (error = kCancelled), false;
  std::map<std::string, std::string> made;
  if (!export_through_library(id, path, vertices, vertexCount, faces, faceCount, made, error)) return false;
  if (progress && !progress->at(9, 10)) return (error = kCancelled), false;
  const auto main = made.find(path);
  if (main == made.end()) {
    error = "the mesh library wrote no " + path;
    return false;
  }
  std::vector<std::pair<std::string, const std::string*>> files;
  for (const auto& [name, bytes] : made)
    if (name != path) files.emplace_back(name, &bytes);
  files.emplace_back(path, &main->second);
  return write_files(files, progress, error);
}

}  // namespace tv
