// The mesh check: one pass over the grouped half-edges gives the edge figures, disjoint sets
// over face corners give the fans around each vertex, and the chunks their closedness and
// volume.
#include "mesh/mesh_check.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>

#include "core/parallel.h"
#include "mesh/topology.h"

namespace tv {

// Length of the cross product of two edges. The floats are widened before subtracting, so little
// is lost on small faces far from the origin. Corners (0,0,0), (3,0,0), (0,4,0) give 12, twice the
// area of 6.
double doubled_area(const Vec3& a, const Vec3& b, const Vec3& c) {
  const double ux = double(b.x) - a.x, uy = double(b.y) - a.y, uz = double(b.z) - a.z;
  const double vx = double(c.x) - a.x, vy = double(c.y) - a.y, vz = double(c.z) - a.z;
  const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
  return std::sqrt(cx * cx + cy * cy + cz * cz);
}

namespace {

// is_degenerate for a face whose doubled area is known.
bool degenerate_with_area(const Vec3* v, const Face& f, double area2) {
  if (f.a == f.b || f.b == f.c || f.a == f.c) return true;
  auto len2 = [](const Vec3& p, const Vec3& q) {
    const double x = double(p.x) - q.x, y = double(p.y) - q.y, z = double(p.z) - q.z;
    return x * x + y * y + z * z;
  };
  const double longest = std::max({len2(v[f.a], v[f.b]), len2(v[f.b], v[f.c]), len2(v[f.c], v[f.a])});
  // Relative to the face's own size, so a tiny but proper face of a fine scan is not flagged.
  return !(area2 > 1e-12 * longest);
}

}  // namespace

bool is_degenerate(const Vec3* v, const Face& f) {
  return degenerate_with_area(v, f, doubled_area(v[f.a], v[f.b], v[f.c]));
}

// The scalar triple product a · (b x c). Reversing the winding flips its sign, and summed over a
// closed, consistently wound surface the choice of origin cancels out. Corners (1,0,0), (0,1,0),
// (0,0,1) give 1, a volume of 1/6.
double signed_volume6(const Vec3& a, const Vec3& b, const Vec3& c) {
  return double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) -
         double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
         double(a.z) * (double(b.x) * c.y - double(b.y) * c.x);
}

namespace {

// The check over a topology of exactly these faces.
MeshReport check_with(const EdgeTopology& topo, const Vec3* vertices, uint32_t nv, const Face* faces, uint32_t nf,
                      double lengthScale, ReportOverlay::Marks* marks = nullptr) {
  MeshReport r;
  r.faces = nf;
  r.vertices = nv;
  if (!vertices || !faces) nf = 0;
  // Three walks that read only the faces and the topology and write only their own figures:
  // the chunks, the edges with the fans round each vertex, and the boundary loops. On large
  // meshes the loops run beside the other two (see below).
  std::vector<uint32_t> chunkOf;
  auto find_chunks = [&] { r.chunks = face_chunks(faces, nf, nv, chunkOf); };
  auto edges_and_fans = [&] {
    // Corners of faces meeting at an edge lie in one fan of their vertex. Large meshes take
    // ranges of edges on workers; each range counts and marks its own edges, added up in order.
    DisjointSets corners(nf * 3);
    const uint32_t parts = mesh_parts(nf);
    struct EdgeFigures {
      uint32_t boundary = 0, nonManifold = 0, conflicts = 0;
      ReportOverlay::Marks marks;
    };
    std::vector<EdgeFigures> figures(parts);
    parallel_for(parts, [&](uint32_t p) {
      EdgeFigures& out = figures[p];
      const Slice range = part_slice(parts, topo.edge_count(), p);
      for (uint32_t e = range.begin; e < range.end; ++e) {
        const uint32_t b = topo.first[e], n = topo.uses(e);
        const HalfEdge h0 = topo.half[b];
        const uint32_t from0 = h0.from(faces);
        auto mark = [&](std::vector<uint32_t> ReportOverlay::Marks::*set) {
          if (marks) (out.marks.*set).insert((out.marks.*set).end(), {from0, h0.to(faces)});
        };
        if (n == 1) {
          ++out.boundary;
          mark(&ReportOverlay::Marks::boundaryEdges);
          continue;
        }
        if (n >= 3) {
          ++out.nonManifold;
          mark(&ReportOverlay::Marks::nonManifoldEdges);
        }
        if (n == 2 && topo.half[b + 1].from(faces) == from0) {
          ++out.conflicts;
          mark(&ReportOverlay::Marks::windingConflicts);
        }
        for (uint32_t i = b + 1; i < b + n; ++i) {
          // The corners of h0's ends and those of h's at the same vertices: h walks the edge
          // the same way as h0, or the other way.
          const HalfEdge h = topo.half[i];
          const bool same = h.from(faces) == from0;
          const uint32_t from = same ? h.corner : h.to_corner(), to = same ? h.to_corner() : h.corner;
          if (parts == 1) {
            corners.unite(h0.corner, from);
            corners.unite(h0.to_corner(), to);
          } else {
            corners.unite_shared(h0.corner, from);
            corners.unite_shared(h0.to_corner(), to);
          }
        }
      }
    });
    for (EdgeFigures& f : figures) {
      r.boundaryEdges += f.boundary;
      r.nonManifoldEdges += f.nonManifold;
      r.windingConflicts += f.conflicts;
      if (!marks) continue;
      auto append = [&](std::vector<uint32_t> ReportOverlay::Marks::*set) {
        (marks->*set).insert((marks->*set).end(), (f.marks.*set).begin(), (f.marks.*set).end());
      };
      append(&ReportOverlay::Marks::boundaryEdges);
      append(&ReportOverlay::Marks::nonManifoldEdges);
      append(&ReportOverlay::Marks::windingConflicts);
    }
    // A corner that is its set's root (its least member) starts one fan of its vertex: a bit
    // for the vertices with a fan, and one for those with a second.
    const size_t words = size_t(nv) / 64 + 1;
    std::vector<uint64_t> oneFan(words, 0), twoFans(words, 0);
    parallel_for(parts, [&](uint32_t p) {
      const Slice range = part_slice(parts, nf, p);
      for (uint32_t f = range.begin; f < range.end; ++f) {
        const Face& fc = faces[f];
        if (!has_edges(fc, nv)) continue;
        for (int k = 0; k < 3; ++k) {
          if (corners.parent[3 * f + k] != 3 * f + uint32_t(k)) continue;
          const uint32_t v = fc[k];
          const uint64_t bit = uint64_t(1) << (v % 64);
          if (parts == 1) {
            if (oneFan[v / 64] & bit) twoFans[v / 64] |= bit;
            oneFan[v / 64] |= bit;
          } else if (std::atomic_ref<uint64_t>(oneFan[v / 64]).fetch_or(bit, std::memory_order_relaxed) & bit) {
            std::atomic_ref<uint64_t>(twoFans[v / 64]).fetch_or(bit, std::memory_order_relaxed);
          }
        }
      }
    });
    for (size_t w = 0; w < words; ++w) {
      r.nonManifoldVertices += uint32_t(std::popcount(twoFans[w]));
      if (marks)
        for (uint64_t bits = twoFans[w]; bits; bits &= bits - 1)
          marks->nonManifoldVertices.push_back(uint32_t(w * 64 + uint32_t(std::countr_zero(bits))));
    }
  };
  auto find_loops = [&] { r.boundaryLoops = uint32_t(boundary_loops(topo, faces, nv).size()); };
  if (mesh_parts(nf) > 1) {
    // The fans and the chunks share out their unions on workers of their own; the loops,
    // one walk, go beside them. The corner sets are gone before the chunk numbers come.
    parallel_for(2, [&](uint32_t k) {
      if (k == 1) return find_loops();
      edges_and_fans();
      find_chunks();
    });
  } else {
    edges_and_fans();
    find_chunks();
    find_loops();
  }
  // A chunk with an edge that one face, or three and more, use is open.
  std::vector<uint8_t> chunkOpen(r.chunks, 0);
  for (uint32_t e = 0; e < topo.edge_count(); ++e)
    if (topo.uses(e) != 2) chunkOpen[chunkOf[topo.half[topo.first[e]].face()]] = 1;

  // Each face's doubled area and six times its signed volume, worked out in parts on large
  // meshes and then summed in face order, so the sums are those of one pass; a block of faces
  // at a time, so the figures held at once stay few.
  constexpr uint32_t kBlock = 1u << 18;
  const uint32_t blockFaces = nf < kBlock ? nf : kBlock;
  std::vector<double> faceArea2(blockFaces), faceVolume6(blockFaces);
  std::vector<uint8_t> shapeless(blockFaces);  // 1: degenerate; 2: names a missing vertex
  std::vector<double> chunkVolume(r.chunks, 0.0);
  double area2 = 0;
  const uint32_t parts = mesh_parts(nf);
  for (uint32_t first = 0; first < nf; first += kBlock) {
    const uint32_t n = nf - first < kBlock ? nf - first : kBlock;
    parallel_for(parts, [&](uint32_t k) {
      const Slice range = part_slice(parts, n, k);
      for (uint32_t i = range.begin; i < range.end; ++i) {
        const Face& fc = faces[first + i];
        if (fc.a >= nv || fc.b >= nv || fc.c >= nv) {
          shapeless[i] = 2;
          continue;
        }
        const Vec3 &a = vertices[fc.a], &b = vertices[fc.b], &c = vertices[fc.c];
        faceArea2[i] = doubled_area(a, b, c);
        faceVolume6[i] = signed_volume6(a, b, c);
        shapeless[i] = degenerate_with_area(vertices, fc, faceArea2[i]);
      }
    });
    for (uint32_t i = 0; i < n; ++i) {
      r.degenerateFaces += shapeless[i] != 0;  // a face naming a missing vertex has no shape at all
      if (marks && shapeless[i] == 1) marks->degenerateFaces.push_back(first + i);
      if (shapeless[i] == 2) continue;
      area2 += faceArea2[i];
      chunkVolume[chunkOf[first + i]] += faceVolume6[i];
    }
  }
  r.chunkClosed.resize(r.chunks);
  double volume6 = 0;
  for (uint32_t c = 0; c < r.chunks; ++c) {
    r.chunkClosed[c] = !chunkOpen[c];
    if (chunkOpen[c]) continue;
    ++r.closedChunks;
    volume6 += chunkVolume[c];
  }
  r.area = area2 / 2 * lengthScale * lengthScale;
  r.volume = volume6 / 6 * lengthScale * lengthScale * lengthScale;
  return r;
}

}  // namespace

MeshReport check_mesh(const Vec3* vertices, uint32_t nv, const Face* faces, uint32_t nf, double lengthScale) {
  const EdgeTopology topo = build_edge_topology(faces, vertices ? nf : 0, nv);
  return check_with(topo, vertices, nv, faces, nf, lengthScale);
}

MeshReport check_mesh(const MeshStore& s, double lengthScale, ReportOverlay::Marks* marks) {
  const std::shared_ptr<const EdgeTopology> topo = shared_edge_topology(s);
  if (marks) {
    *marks = {};
    marks->vertexCount = s.vertexCount;
    marks->faceCount = s.faceCount;
  }
  return check_with(*topo, s.vertices, s.vertexCount, s.faces, s.faceCount, lengthScale, marks);
}

std::vector<std::string> report_lines(const MeshReport& r) {
  std::vector<std::string> out;
  auto add = [&](const char* name, const std::string& value) { out.push_back(std::string(name) + ": " + value); };
  auto num = [](double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return std::string(buf);
  };
  add("Faces", std::to_string(r.faces));
  add("Vertices", std::to_string(r.vertices));
  add("Chunks", std::to_string(r.chunks));
  add("Closed chunks", std::to_string(r.closedChunks));
  if (r.closedChunks < r.chunks) {
    // The count first, so that closed and open add up to the chunks; then which ones.
    const uint32_t openCount = r.chunks - r.closedChunks;
    std::string open = std::to_string(openCount) + (openCount == 1 ? " (chunk " : " (chunks ");
    uint32_t listed = 0;
    for (uint32_t c = 0; c < r.chunks && listed < 20; ++c)
      if (!r.chunkClosed[c]) open += (listed++ ? ", " : "") + std::to_string(c + 1);
    if (listed < openCount) open += ", ...";
    add("Open chunks", open + ")");
  }
  add("Boundary edges", std::to_string(r.boundaryEdges));
  add("Holes", std::to_string(r.boundaryLoops));
  add("Non-manifold edges", std::to_string(r.nonManifoldEdges));
  add("Non-manifold vertices", std::to_string(r.nonManifoldVertices));
  add("Degenerate faces", std::to_string(r.degenerateFaces));
  add("Winding conflicts", std::to_string(r.windingConflicts));
  const char* units = r.fileUnits ? " (file units)" : " (view units)";
  add("Surface area", num(r.area) + units);
  add("Volume", num(r.volume) + units);
  const bool closed = r.chunks > 0 && r.closedChunks == r.chunks && r.nonManifoldEdges == 0;
  const bool consistent = r.windingConflicts == 0;
  add("Verdict", std::string(closed ? "closed" : "open") + (consistent ? ", consistently wound" : ", inconsistent winding") +
                     (r.nonManifoldEdges || r.nonManifoldVertices ? ", non-manifold" : ", manifold"));
  return out;
}

}  // namespace tv
