// Reading, checking and writing one file for the batch subcommands.
#include "app/batch_mesh.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <cctype>
#include <cstdio>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "app/batch_sha256.h"
#include <boost/multiprecision/cpp_int.hpp>

#include "core/parallel.h"
#include "files/asc.h"
#include "files/mesh_formats.h"
#include "files/object_files.h"
#include "files/save_file.h"
#include "files/three_ds.h"
#include "files/three_mf.h"
#include "mesh/face_bvh.h"

namespace tv {
namespace {

bool has_extension(const std::string& path, const char* ext) {
  const size_t n = std::strlen(ext);
  if (path.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(path[path.size() - n + i])) != ext[i]) return false;
  return true;
}

bool install(MeshStore& store, const Vec3* v, uint32_t nv, const Face* f, uint32_t nf) {
  store.vertexCount = nv;
  store.faceCount = nf;
  if (!mesh_allocation(store, AllocMode::BaseOnly)) return false;
  std::copy(v, v + nv, store.vertices);
  std::copy(f, f + nf, store.faces);
  return true;
}

// The file's triangles through the reader its bytes and name call for.
bool read_triangles(const std::string& path, const ByteBlock& bytes, std::vector<Vec3>& v, std::vector<Face>& f,
                    std::string& error) {
  const MeshFormat format = format_of_path(path);
  if (has_extension(path, ".3mf")) return read_3mf(bytes.data, bytes.size, v, f, error);
  if (bytes.size >= 2 && bytes.data[0] == 0x4D && bytes.data[1] == 0x4D) {
    const ObjectCounts c = count_3ds(bytes.data, bytes.size);
    v.resize(c.vertexCount);
    f.resize(c.faceCount);
    const ObjectCounts got = load_3ds(bytes.data, bytes.size, v.data(), f.data());
    v.resize(got.vertexCount);
    f.resize(got.faceCount);
    return true;
  }
  if (is_foreign(format)) {
    ForeignMesh m = read_foreign_mesh(path, bytes.data, bytes.size, format);
    if (!m.ok) {
      error = m.error.empty() ? "the mesh library cannot read it" : m.error;
      return false;
    }
    v = std::move(m.vertices);
    f = std::move(m.faces);
    return true;
  }
  if (format == MeshFormat::Asc) {
    const AscCounts c = count_asc(bytes.data, bytes.size);
    v.resize(c.vertexCount);
    f.resize(c.faceCount);
    const AscCounts got = parse_asc(bytes.data, bytes.size, c, v.data(), f.data());
    v.resize(got.vertexCount);
    f.resize(got.faceCount);
    return true;
  }
  error = "not a mesh file this program reads";
  return false;
}

}  // namespace

LoadStatus load_mesh_file(const std::string& path, MeshStore& store, std::string& sha256, std::string& error) {
  ByteBlock bytes;
  const ReadResult r = read_whole_file(path, bytes);
  if (r == ReadResult::NoFile) {
    error = access(path.c_str(), F_OK) != 0 ? "no such file" : "cannot read it";
    return LoadStatus::Missing;
  }
  if (r == ReadResult::NoMemory) {
    error = "not enough memory to read it";
    return LoadStatus::Unreadable;
  }
  sha256 = sha256_hex(bytes.data, bytes.size);
  std::vector<Vec3> v;
  std::vector<Face> f;
  if (!read_triangles(path, bytes, v, f, error)) return LoadStatus::Unreadable;
  bytes = ByteBlock();  // the triangles are all that is read from here on
  if (f.empty()) {
    error = "no face could be read";
    return LoadStatus::Unreadable;
  }
  if (!install(store, v.data(), uint32_t(v.size()), f.data(), uint32_t(f.size()))) {
    error = "not enough memory";
    return LoadStatus::Unreadable;
  }
  return LoadStatus::Ok;
}

bool can_write_format(const std::string& path) {
  return has_extension(path, ".3mf") || format_of_path(path) != MeshFormat::Unknown;
}

bool save_mesh_file(const MeshStore& store, const std::string& path, std::string& error) {
  if (has_extension(path, ".3mf")) return write_3mf(path, store.vertices, store.vertexCount, store.faces, store.faceCount, error);
  return save_object_file(store, path, false, error);
}

namespace {

// The sign of the volume a, b, c span with d (positive when d lies below the plane a, b, c
// turns counterclockwise over), decided exactly: in double precision when the result is
// farther from zero than its rounding error can reach, else in integers. Every float is an
// integer times a power of two, so the twelve coordinates scaled to their smallest unit are
// integers and the determinant is exact.
int exact_orientation(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d) {
  using boost::multiprecision::cpp_int;
  const float* in[4] = {&a.x, &b.x, &c.x, &d.x};
  int64_t mant[4][3];
  int expo[4][3], lowest = INT32_MAX;
  for (int p = 0; p < 4; ++p)
    for (int k = 0; k < 3; ++k) {
      int e = 0;
      const double f = std::frexp(double(in[p][k]), &e);
      mant[p][k] = int64_t(std::ldexp(f, 24));  // exact: a float has 24 bits
      expo[p][k] = e - 24;
      if (mant[p][k] != 0) lowest = std::min(lowest, expo[p][k]);
    }
  cpp_int v[4][3];
  for (int p = 0; p < 4; ++p)
    for (int k = 0; k < 3; ++k) v[p][k] = mant[p][k] == 0 ? cpp_int(0) : cpp_int(mant[p][k]) << (expo[p][k] - lowest);
  cpp_int m[3][3];
  for (int p = 0; p < 3; ++p)
    for (int k = 0; k < 3; ++k) m[p][k] = v[p][k] - v[3][k];
  const cpp_int det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) + m[1][0] * (m[2][1] * m[0][2] - m[2][2] * m[0][1]) +
                      m[2][0] * (m[0][1] * m[1][2] - m[0][2] * m[1][1]);
  return det > 0 ? 1 : det < 0 ? -1 : 0;
}

int orientation(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d) {
  const double adx = double(a.x) - d.x, bdx = double(b.x) - d.x, cdx = double(c.x) - d.x;
  const double ady = double(a.y) - d.y, bdy = double(b.y) - d.y, cdy = double(c.y) - d.y;
  const double adz = double(a.z) - d.z, bdz = double(b.z) - d.z, cdz = double(c.z) - d.z;
  const double det = adx * (bdy * cdz - bdz * cdy) + bdx * (cdy * adz - cdz * ady) + cdx * (ady * bdz - adz * bdy);
  const double permanent = (std::fabs(bdy * cdz) + std::fabs(bdz * cdy)) * std::fabs(adx) +
                           (std::fabs(cdy * adz) + std::fabs(cdz * ady)) * std::fabs(bdx) +
                           (std::fabs(ady * bdz) + std::fabs(adz * bdy)) * std::fabs(cdx);
  const double bound = 7.771561172376103e-16 * permanent;  // (7 + 56 eps) eps, eps = 2^-53
  if (det > bound) return 1;
  if (-det > bound) return -1;
  return exact_orientation(a, b, c, d);
}

// Whether the line through p and q meets the triangle (a, b, c), its sides included.
bool line_meets(const Vec3& p, const Vec3& q, const Vec3& a, const Vec3& b, const Vec3& c) {
  const int s0 = orientation(p, q, a, b), s1 = orientation(p, q, b, c), s2 = orientation(p, q, c, a);
  return !((s0 > 0 || s1 > 0 || s2 > 0) && (s0 < 0 || s1 < 0 || s2 < 0));
}

bool shares_vertex(const Face& f, const Face& g) {
  for (int i = 0; i < 3; ++i)
    if (f[i] == g.a || f[i] == g.b || f[i] == g.c) return true;
  return false;
}

// Whether an edge of one triangle meets the other (touching counts), either way round. `side`
// holds the sides of the other's plane the corners lie on.
bool edges_meet(const Vec3 (&t)[3], const int (&side)[3], const Vec3 (&other)[3]) {
  for (int k = 0; k < 3; ++k) {
    const int n = (k + 1) % 3;
    if (side[k] == 0 && side[n] == 0) continue;  // in the plane: coplanar contact is not counted
    if (side[k] * side[n] > 0) continue;         // both on one side
    if (line_meets(t[k], t[n], other[0], other[1], other[2])) return true;
  }
  return false;
}

bool faces_cross(const Vec3* v, const Face& f, const Face& g) {
  const Vec3 p[3] = {v[f.a], v[f.b], v[f.c]}, q[3] = {v[g.a], v[g.b], v[g.c]};
  int sq[3], sp[3];
  for (int k = 0; k < 3; ++k) sq[k] = orientation(p[0], p[1], p[2], q[k]);
  if (sq[0] == sq[1] && sq[1] == sq[2]) return false;  // wholly on one side, or coplanar
  for (int k = 0; k < 3; ++k) sp[k] = orientation(q[0], q[1], q[2], p[k]);
  if (sp[0] == sp[1] && sp[1] == sp[2]) return false;
  return edges_meet(q, sq, p) || edges_meet(p, sp, q);
}

// The crossing pairs whose lower face is in [begin, end). Each face is looked up once, with
// the box of its three edges' padded boxes, against the faces after it, so every pair is met
// once and only counted.
uint32_t crossing_pairs(const FaceBvh& bvh, const Vec3* v, const Face* faces, uint32_t begin, uint32_t end) {
  uint32_t stack[96], pairs = 0;
  for (uint32_t f = begin; f < end; ++f) {
    const Face& F = faces[f];
    if (F.a == F.b || F.b == F.c || F.c == F.a) continue;  // no edges of its own
    SegmentBox box = segment_box(v[F.a], v[F.b]);
    for (const SegmentBox& e : {segment_box(v[F.b], v[F.c]), segment_box(v[F.c], v[F.a])})
      for (int a = 0; a < 3; ++a) box.lo[a] = std::min(box.lo[a], e.lo[a]), box.hi[a] = std::max(box.hi[a], e.hi[a]);
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
      const BvhNode& n = bvh.nodes[stack[--top]];
      for (int c = 0; c < 4; ++c) {
        bool meets = true;  // a lane of non-numbers meets nothing
        for (int a = 0; a < 3 && meets; ++a) meets = n.lo[a][c] <= box.hi[a] && n.hi[a][c] >= box.lo[a];
        if (!meets) continue;
        const uint32_t link = n.link[c];
        if (!(link & kBvhLeaf)) {
          stack[top++] = link;
          continue;
        }
        const uint32_t leaf = link & ~kBvhLeaf;
        for (uint32_t lane = 0; lane < 4; ++lane) {
          if (bvh.leaves[leaf].a[lane] == UINT32_MAX) continue;
          const uint32_t g = bvh.faceAt[4 * leaf + lane];
          if (g <= f || shares_vertex(F, faces[g])) continue;
          const Face& G = faces[g];
          if (G.a == G.b || G.b == G.c || G.c == G.a) continue;
          if (faces_cross(v, F, G)) ++pairs;
        }
      }
    }
  }
  return pairs;
}

uint32_t count_self_intersections(const MeshStore& s, uint32_t threads) {
  // The hierarchy's padding is only sound for faces whose corners all exist.
  for (uint32_t i = 0; i < s.faceCount; ++i)
    if (s.faces[i].a >= s.vertexCount || s.faces[i].b >= s.vertexCount || s.faces[i].c >= s.vertexCount) return 0;
  FaceBvh bvh;
  if (s.faceCount == 0 || !build_face_bvh(s.vertices, s.faces, s.faceCount, bvh)) return 0;
  // More parts than threads even out the uneven parts (a dense corner of the mesh).
  const uint32_t parts = std::max(1u, std::min(4 * threads, s.faceCount / 4096));
  std::vector<uint32_t> found(parts);
  std::atomic<uint32_t> next{0};
  parallel_for(std::min(threads, parts), [&](uint32_t) {
    for (uint32_t k; (k = next.fetch_add(1)) < parts;) {
      const Slice sl = part_slice(parts, s.faceCount, k);
      found[k] = crossing_pairs(bvh, s.vertices, s.faces, sl.begin, sl.end);
    }
  });
  uint32_t total = 0;
  for (uint32_t n : found) total += n;
  return total;
}

// Undirected edges of the faces with three distinct corners.
uint32_t count_edges(const Face* faces, uint32_t nf) {
  std::vector<uint64_t> keys;
  keys.reserve(size_t(nf) * 3);
  for (uint32_t i = 0; i < nf; ++i) {
    const Face& t = faces[i];
    if (t.a == t.b || t.b == t.c || t.c == t.a) continue;
    for (int k = 0; k < 3; ++k) {
      const uint32_t a = t[k], b = t[(k + 1) % 3];
      keys.push_back(uint64_t(std::min(a, b)) << 32 | std::max(a, b));
    }
  }
  std::sort(keys.begin(), keys.end());
  return uint32_t(std::unique(keys.begin(), keys.end()) - keys.begin());
}

uint32_t count_duplicate_faces(const Face* faces, uint32_t nf) {
  std::vector<std::array<uint32_t, 3>> keys(nf);
  for (uint32_t i = 0; i < nf; ++i) {
    keys[i] = {faces[i].a, faces[i].b, faces[i].c};
    std::sort(keys[i].begin(), keys[i].end());
  }
  std::sort(keys.begin(), keys.end());
  return nf - uint32_t(std::unique(keys.begin(), keys.end()) - keys.begin());
}

}  // namespace

FileCheck check_store_unsearched(const MeshStore& s) {
  FileCheck c;
  c.report = check_mesh(s.vertices, s.vertexCount, s.faces, s.faceCount);
  c.edges = count_edges(s.faces, s.faceCount);
  c.duplicateFaces = count_duplicate_faces(s.faces, s.faceCount);
  const MeshReport& r = c.report;
  c.euler = int64_t(r.vertices) - int64_t(c.edges) + int64_t(r.faces);
  c.oriented = r.windingConflicts == 0;
  take_pairs(c, 0);
  return c;
}

void take_pairs(FileCheck& c, uint32_t pairs) {
  const MeshReport& r = c.report;
  c.selfIntersectingPairs = pairs;
  const bool closed = r.faces > 0 && r.boundaryEdges == 0 && r.closedChunks == r.chunks;
  const bool manifold = r.nonManifoldEdges == 0 && r.nonManifoldVertices == 0;
  c.solid = closed && manifold && c.oriented && pairs == 0 && r.volume > 0;
}

FileCheck check_store(const MeshStore& s, uint32_t threads) {
  FileCheck c = check_store_unsearched(s);
  take_pairs(c, count_self_intersections(s, threads));
  return c;
}

uint32_t self_intersecting_pairs(const MeshStore& s, uint32_t threads) { return count_self_intersections(s, threads); }

void copy_store_base(const MeshStore& s, MeshStore& copy) {
  if (const BaseCopy c = copy_base_arrays(s.vertices, s.vertexCount, s.faces, s.faceCount)) install_base_copy(copy, c);
}

bool pairs_from_verdict(const MeshStore& s, const SolidVerdict& v, uint32_t& pairs) {
  // The verdict joins corners by position and leaves collinear faces out; the count here goes
  // by vertex numbers and tests those faces too. With no shared position and no such face the
  // two look at the same pairs, and the verdict's test counts every contact the one here does.
  if (v.selfIntersectingPairs != 0 || v.degenerateFaces != 0 || v.nonFiniteVertices != 0 || v.faces != s.faceCount)
    return false;
  const SeamVector<uint32_t> first = join_equal_positions(s.vertices, s.vertexCount);
  for (uint32_t i = 0; i < s.vertexCount; ++i)
    if (first[i] != i) return false;
  pairs = 0;
  return true;
}

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char ch : s) {
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += char(ch);
    } else if (ch < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", ch);
      out += buf;
    } else {
      out += char(ch);
    }
  }
  return out + "\"";
}

std::string json_number(double x) {
  if (!std::isfinite(x)) return "null";
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

namespace {

// The figures in their order: the JSON key and the text line's name.
struct Figure {
  const char* key;
  const char* name;
  double value;
  bool isFlag;
};

std::vector<Figure> figures(const FileCheck& c) {
  const MeshReport& r = c.report;
  const bool closed = r.faces > 0 && r.boundaryEdges == 0 && r.closedChunks == r.chunks;
  return {{"faces", "Faces", double(r.faces), false},
          {"vertices", "Vertices", double(r.vertices), false},
          {"components", "Components", double(r.chunks), false},
          {"closed", "Closed", closed ? 1.0 : 0.0, true},
          {"boundary_edges", "Boundary edges", double(r.boundaryEdges), false},
          {"holes", "Holes", double(r.boundaryLoops), false},
          {"non_manifold_edges", "Non-manifold edges", double(r.nonManifoldEdges), false},
          {"non_manifold_vertices", "Non-manifold vertices", double(r.nonManifoldVertices), false},
          {"degenerate_faces", "Degenerate faces", double(r.degenerateFaces), false},
          {"duplicate_faces", "Duplicate faces", double(c.duplicateFaces), false},
          {"winding_conflicts", "Winding conflicts", double(r.windingConflicts), false},
          {"self_intersecting_pairs", "Self-intersecting pairs", double(c.selfIntersectingPairs), false},
          {"oriented", "Oriented", c.oriented ? 1.0 : 0.0, true},
          {"solid", "Solid", c.solid ? 1.0 : 0.0, true},
          {"area", "Area", r.area, false},
          {"volume", "Volume", r.volume, false},
          {"euler_characteristic", "Euler characteristic", double(c.euler), false}};
}

}  // namespace

std::string check_json_fields(const FileCheck& c) {
  std::string out;
  for (const Figure& f : figures(c)) {
    if (!out.empty()) out += ',';
    out += '"';
    out += f.key;
    out += "\":";
    out += f.isFlag ? (f.value != 0 ? "true" : "false") : json_number(f.value);
  }
  return out;
}

std::vector<std::string> check_text_lines(const FileCheck& c) {
  std::vector<std::string> lines;
  for (const Figure& f : figures(c))
    lines.push_back(std::string(f.name) + ": " + (f.isFlag ? (f.value != 0 ? "yes" : "no") : json_number(f.value)));
  return lines;
}

}  // namespace tv
