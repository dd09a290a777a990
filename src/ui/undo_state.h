// The undo history: the steps that took the object from one state to the next. A step holds
// the parts of the object's state that it changed, as they are on the side that is not in the
// store (the state before the step while it is done, after it while it is undone), so undo
// and redo are one and the same exchange. The operations are in ui/undo.h.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "core/fit.h"
#include "core/memory.h"
#include "core/mesh_store.h"
#include "core/types.h"
#include "objects/lattice_state.h"

namespace tv {

// The arrays of the object's state a step can hold: the store's first kStateArrays, by group the
// base (vertices, faces), the derived arrays (normals, texture coordinates), the edges, the
// chunks and the two result sets. The lattice points are a group of their own, without arrays.
using UndoArray = StoreArray;
constexpr int kUndoArrays = kStateArrays;
enum class UndoGroup : uint8_t { Base, Derived, Edges, Chunks, Collided, Inside, Lattice };
constexpr int kUndoGroups = 7;
constexpr uint8_t kAllUndoGroups = (1u << kUndoGroups) - 1;

// The counts and values of the object's state, with the group each belongs to.
struct ObjectValues {
  // Base: the counts, the base capacities, the file units, the next-mesh counts (they select
  // the part of the arrays the knobs edit) and the picked particle.
  uint32_t vertexCount = 0, faceCount = 0, vertexCapacity = 0, faceCapacity = 0;
  FileUnits units;
  uint32_t nextMeshVertexCount = 0, nextMeshFaceCount = 0;
  int32_t editParticle = -1;
  // Derived: the capacities of every per-vertex and per-face array after the base ones.
  uint32_t derivedVertexCapacity = 0, derivedFaceCapacity = 0;
  // Edges.
  uint32_t edgeCount = 0, edgeCapacity = 0, edgeSurplus = 0;
  // Chunks.
  uint32_t chunkCount = 0;
  // The result sets with the options of the buttons that made them.
  uint32_t collidedEdgeCount = 0;
  uint8_t maCollEd = 0;
  uint32_t insideVertexCount = 0;
  uint8_t markInVr = 0;
  // Lattice.
  std::array<Vec3, kLatticePoints> lattice{};
};

struct BlockRelease {
  void operator()(void* p) const { release_block(p); }
};
using UndoBlock = std::unique_ptr<uint8_t, BlockRelease>;

// One array of one side of a step: either the whole array (its used bytes, or a block the store
// can take back as it is), or the pages in which it differs from the other side.
struct UndoArrayCopy {
  UndoBlock data;             // nullptr: the array is absent on this side (or holds no pages)
  size_t length = 0;          // bytes of the array that hold the state
  size_t blockBytes = 0;      // as allocated, counted against the history's budget
  bool present = false;
  bool storeShaped = false;   // data is sized as the store allocates this array
  bool diff = false;          // data holds only the pages listed in `pages`
  UndoBlock pages;            // uint32_t page numbers of a page diff
  uint32_t pageCount = 0;
};

struct UndoStep {
  std::string name;           // "Rm dead tr", "merge", "drag" ...
  uint8_t groups = 0;         // bit per UndoGroup: the parts the step holds
  ObjectValues other;         // the side not in the store
  ObjectValues current;       // the side in the store, as the step left it
  std::array<UndoArrayCopy, kUndoArrays> arrays;
  size_t bytes = 0;           // memory the step holds
};

struct UndoHistory {
  // The program turns the history on once start-up has built the first object. A Program made
  // elsewhere (a tool, a test of one command) runs without it, so every allocation its
  // commands see is their own.
  bool enabled = false;
  std::deque<UndoStep> done;    // oldest first; back() is undone next
  std::deque<UndoStep> undone;  // back() is redone next
  size_t bytes = 0;             // held by both lists
  size_t maxBytes = size_t(512) << 20;
  size_t maxSteps = 64;

  // The state before a command or a drag that has not finished yet: open from just before
  // the command until it has run (or until the frame that bakes a drag into the object).
  bool capturing = false;
  bool waitingForBake = false;
  UndoStep capture;  // all groups, whole arrays, as they were before
};

}  // namespace tv
