// Mouse state of the window procedure and the values shared by the command handlers.
// Packed pairs are window, view or picture points compared and subtracted per 16-bit half.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/types.h"

namespace tv {

// Knob positions of the next-mesh control picture: knob 1 x, y; knob 2 y; a word nothing
// reads; knob 3 y; knob 4 x, y; knob 5 x, y; knobs 6 to 9 x, y each.
using NextMeshControls = std::array<uint16_t, 17>;
constexpr NextMeshControls kNextMeshDefaults = {200, 200, 200, 0,   200, 390, 20,  212, 200,
                                                12,  200, 188, 200, 224, 200, 376, 200};
// Indices into NextMeshControls.
namespace knob {
constexpr int K1x = 0, K1y = 1, K2y = 2, K3y = 4, K4x = 5, K4y = 6, K5x = 7, K5y = 8;
constexpr int profileX(int k) { return 9 + 2 * (k - 6); }  // knobs 6..9
constexpr int profileY(int k) { return 10 + 2 * (k - 6); }
}  // namespace knob

struct PointerState {
  PackedPoint rotationDragOrigin{};  // a drag is active while its x is not 0
  PackedPoint dragOffset{};          // pointer less rotationDragOrigin; kept after the drag
  // The element held for editing: vertex or edge number + 1 (also a pipe point), a face by its
  // own number once the press has finished; -1 for none.
  int32_t editedElementIndex = -1;
  uint16_t controlPointIndex = 2;  // lattice point picked for dragging, 0xFFFF for none
  uint16_t controlDrag = 0;        // 1 from a left press until its release
  PackedPoint controlDragStart{}, controlDragPoint{};  // window points
  PackedPoint editDragStart{}, editDragPoint{};        // view points
  uint8_t areaCornerDrag = 0;  // 1: targetAreaMax corner, 2: targetAreaMin corner
  uint16_t heldKnob = 0;       // next-mesh knob being dragged, 1..9; 0 for none
  uint8_t rightDrag = 0;
  PackedPoint rightDragPrevious{};
  uint8_t pendingBake = 0;  // the next frame bakes the screen positions into the object
  // The mouse-tool drags in the view: 1 orbit, 2 pan, 0 none; and the pointer's last point.
  uint8_t navigation = 0;
  PackedPoint navigationPrevious{};
  NextMeshControls nextMeshControls = kNextMeshDefaults;
};

// A text block shown over the view (the check report) until the next click or key.
struct ReportOverlay {
  std::vector<std::string> lines;
  // What the report counts, marked in the view while it shows (K): edges as vertex pairs
  // (lo, hi), vertices and faces by number; for the object of these counts only.
  struct Marks {
    std::vector<uint32_t> boundaryEdges, nonManifoldEdges, windingConflicts;
    std::vector<uint32_t> nonManifoldVertices, degenerateFaces;
    uint32_t vertexCount = 0, faceCount = 0;
    bool empty() const {
      return boundaryEdges.empty() && nonManifoldEdges.empty() && windingConflicts.empty() &&
             nonManifoldVertices.empty() && degenerateFaces.empty();
    }
  } marks;
};

// Values the command handlers set and other operations read.
struct SharedValues {
  uint32_t targetColour = 0xFFFFFF;  // displacement leaves texels of this colour alone
  int32_t displacementFactor = 5800;
  uint32_t pipeSegments = 4;  // start-up sets 8
  uint32_t pipeSteps = 12;    // steps per pipe segment
  // The 80 sampled profile points of knobs 6..9, fitted into the unit cube.
  std::array<Vec3, 80> profile{};
};

}  // namespace tv
