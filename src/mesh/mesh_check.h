// The mesh check report: is the object closed, manifold and consistently wound, how many holes
// does it have, its area and enclosed volume.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/mesh_store.h"
#include "core/ui_state.h"

namespace tv {

struct MeshReport {
  uint32_t faces = 0, vertices = 0;
  uint32_t chunks = 0;           // faces sharing a vertex belong to one chunk
  uint32_t closedChunks = 0;     // chunks whose every edge two faces use
  std::vector<bool> chunkClosed; // per chunk, in order of the chunk's lowest face
  uint32_t boundaryEdges = 0;    // edges one face uses
  uint32_t boundaryLoops = 0;    // holes: simple loops of boundary edges
  uint32_t nonManifoldEdges = 0; // edges three or more faces use
  uint32_t nonManifoldVertices = 0;  // vertices whose faces form more than one fan
  uint32_t degenerateFaces = 0;  // a repeated corner, or no area
  uint32_t windingConflicts = 0; // two-face edges both faces walk the same way
  double area = 0;               // scaled by the check's length scale
  double volume = 0;             // enclosed by the closed chunks
  bool fileUnits = false;        // area and volume are in the loaded file's units
};

// Checks `faces` over `vertices`. `lengthScale` multiplies lengths (areas by its square,
// volumes by its cube), so the figures can be given in another unit system.
MeshReport check_mesh(const Vec3* vertices, uint32_t nv, const Face* faces, uint32_t nf, double lengthScale = 1.0);
// The same for the store's mesh, over the topology it shares (mesh/topology.h). With `marks`,
// also where the problems it counts lie (the view marks them).
MeshReport check_mesh(const MeshStore& store, double lengthScale = 1.0, ReportOverlay::Marks* marks = nullptr);

// The report as lines "Name: value", in a fixed order (the script prints them one per line).
std::vector<std::string> report_lines(const MeshReport& r);

// Twice the area of face (a, b, c) in double precision, and whether the face counts as
// degenerate: a repeated corner, or an area below 1e-12 of its longest edge squared.
double doubled_area(const Vec3& a, const Vec3& b, const Vec3& c);
bool is_degenerate(const Vec3* vertices, const Face& f);

// Six times the signed volume the triangle (a, b, c) spans with the origin.
double signed_volume6(const Vec3& a, const Vec3& b, const Vec3& c);

}  // namespace tv
