// Undo and redo: which commands and events are steps, the capture of the state before them,
// the step made from what changed, and the exchange that undoes and redoes a step.
//
// Sections: the arrays of the store; values; capture and commit; exchange; names and keys.
#include "ui/undo.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "ui/commands.h"
#include "ui/handlers.h"
#include "ui/mesh_tools.h"
#include "ui/simplify_tool.h"
#include "ui/panel.h"
#include "ui/statistics.h"

namespace tv {
namespace {

// Page diffs compare and keep the base arrays in pages of this size.
constexpr size_t kPage = 4096;

constexpr uint8_t bit(UndoGroup g) { return uint8_t(1u << unsigned(g)); }

UndoGroup group_of(int a) {
  switch (UndoArray(a)) {
    case UndoArray::Vertices:
    case UndoArray::Faces: return UndoGroup::Base;
    case UndoArray::FaceNormals:
    case UndoArray::VertexNormals:
    case UndoArray::TexelCoords:
    case UndoArray::TexCoords: return UndoGroup::Derived;
    case UndoArray::Edges:
    case UndoArray::SingleUseEdges: return UndoGroup::Edges;
    case UndoArray::FaceChunkIds:
    case UndoArray::ChunkRanges: return UndoGroup::Chunks;
    case UndoArray::CollidedEdges: return UndoGroup::Collided;
    case UndoArray::InsideVertices: return UndoGroup::Inside;
    case UndoArray::ViewFaceNormals:  // the per-frame arrays: never part of a step
    case UndoArray::ViewVertexNormals:
    case UndoArray::ScreenVertices: break;
  }
  return UndoGroup::Base;
}

// --- the arrays of the store -------------------------------------------------------------

uint8_t* array_of(const MeshStore& m, int a) { return kStoreArrayInfo[a].data(m); }

void set_array(MeshStore& m, int a, uint8_t* p) { kStoreArrayInfo[a].set(m, p); }

// The bytes of array `a` that hold the state with values `v` (the rest is capacity).
size_t used_bytes(int a, const ObjectValues& v) { return kStoreArrayInfo[a].used_bytes(store_counts(v)); }

// The size the store allocates array `a` with for values `v` (capacity and slack included),
// so a block handed back to the store is as large as the store's own would be.
size_t block_bytes(int a, const ObjectValues& v) {
  const StoreCounts c = store_counts(v);
  return std::max(kStoreArrayInfo[a].block_bytes(c), kStoreArrayInfo[a].used_bytes(c));
}

// The bytes of the store's array `a` at `p` that hold the state: a result set made before
// the edge count changed is shorter than the count says, and is read only as far as it goes.
size_t held_bytes(int a, const ObjectValues& v, const uint8_t* p) {
  return p ? std::min(used_bytes(a, v), block_capacity(p)) : 0;
}

// --- values ------------------------------------------------------------------------------

ObjectValues read_values(const Program& p) {
  const MeshStore& m = p.mesh;
  ObjectValues v;
  v.vertexCount = m.vertexCount;
  v.faceCount = m.faceCount;
  v.vertexCapacity = m.vertexCapacity;
  v.faceCapacity = m.faceCapacity;
  v.units = m.units;
  v.nextMeshVertexCount = p.editor.nextMeshVertexCount;
  v.nextMeshFaceCount = p.editor.nextMeshFaceCount;
  v.editParticle = m.editParticle;
  v.derivedVertexCapacity = m.derivedVertexCapacity;
  v.derivedFaceCapacity = m.derivedFaceCapacity;
  v.edgeCount = m.edgeCount;
  v.edgeCapacity = m.edgeCapacity;
  v.edgeSurplus = m.edgeSurplus;
  v.chunkCount = m.chunkCount;
  v.collidedEdgeCount = m.collidedEdgeCount;
  v.maCollEd = p.table.option(Id::MarkCollidedEdges);
  v.insideVertexCount = m.insideVertexCount;
  v.markInVr = p.table.option(Id::MarkInsideVertices);
  v.lattice = p.lattice.points;
  return v;
}

void write_values(Program& p, const ObjectValues& v, uint8_t groups) {
  MeshStore& m = p.mesh;
  if (groups & bit(UndoGroup::Base)) {
    m.vertexCount = v.vertexCount;
    m.faceCount = v.faceCount;
    m.vertexCapacity = v.vertexCapacity;
    m.faceCapacity = v.faceCapacity;
    m.units = v.units;
    p.editor.nextMeshVertexCount = v.nextMeshVertexCount;
    p.editor.nextMeshFaceCount = v.nextMeshFaceCount;
    m.editParticle = v.editParticle;
  }
  if (groups & bit(UndoGroup::Derived)) {
    m.derivedVertexCapacity = v.derivedVertexCapacity;
    m.derivedFaceCapacity = v.derivedFaceCapacity;
  }
  if (groups & bit(UndoGroup::Edges)) {
    m.edgeCount = v.edgeCount;
    m.edgeCapacity = v.edgeCapacity;
    m.edgeSurplus = v.edgeSurplus;
  }
  if (groups & bit(UndoGroup::Chunks)) m.chunkCount = v.chunkCount;
  if (groups & bit(UndoGroup::Collided)) {
    m.collidedEdgeCount = v.collidedEdgeCount;
    p.table[Id::MarkCollidedEdges].current = v.maCollEd;
  }
  if (groups & bit(UndoGroup::Inside)) {
    m.insideVertexCount = v.insideVertexCount;
    p.table[Id::MarkInsideVertices].current = v.markInVr;
  }
  if (groups & bit(UndoGroup::Lattice)) p.lattice.points = v.lattice;
}

bool same_units(const FileUnits& a, const FileUnits& b) {
  return a.known == b.known && std::memcmp(&a.scale, &b.scale, sizeof a.scale) == 0 &&
         std::memcmp(a.offset, b.offset, sizeof a.offset) == 0;
}

bool same_values(const ObjectValues& a, const ObjectValues& b, UndoGroup g) {
  switch (g) {
    case UndoGroup::Base:
      return a.vertexCount == b.vertexCount && a.faceCount == b.faceCount && a.vertexCapacity == b.vertexCapacity &&
             a.faceCapacity == b.faceCapacity && same_units(a.units, b.units) &&
             a.nextMeshVertexCount == b.nextMeshVertexCount && a.nextMeshFaceCount == b.nextMeshFaceCount &&
             a.editParticle == b.editParticle;
    case UndoGroup::Derived:
      return a.derivedVertexCapacity == b.derivedVertexCapacity && a.derivedFaceCapacity == b.derivedFaceCapacity;
    case UndoGroup::Edges:
      return a.edgeCount == b.edgeCount && a.edgeCapacity == b.edgeCapacity && a.edgeSurplus == b.edgeSurplus;
    case UndoGroup::Chunks: return a.chunkCount == b.chunkCount;
    case UndoGroup::Collided: return a.collidedEdgeCount == b.collidedEdgeCount && a.maCollEd == b.maCollEd;
    case UndoGroup::Inside: return a.insideVertexCount == b.insideVertexCount && a.markInVr == b.markInVr;
    case UndoGroup::Lattice: return std::memcmp(a.lattice.data(), b.lattice.data(), sizeof a.lattice) == 0;
  }
  return true;
}

// The sizes a step's exchange relies on: when the store's differ from those the step left,
// the object has changed outside the history and the step no longer fits it.
bool same_shape(const ObjectValues& a, const ObjectValues& b) {
  return a.vertexCount == b.vertexCount && a.faceCount == b.faceCount && a.vertexCapacity == b.vertexCapacity &&
         a.faceCapacity == b.faceCapacity && a.derivedVertexCapacity == b.derivedVertexCapacity &&
         a.derivedFaceCapacity == b.derivedFaceCapacity && a.edgeCount == b.edgeCount &&
         a.edgeCapacity == b.edgeCapacity;
}

size_t step_bytes(const UndoStep& s) {
  size_t n = sizeof(UndoStep);
  for (const UndoArrayCopy& c : s.arrays) n += c.blockBytes + size_t(c.pageCount) * sizeof(uint32_t);
  return n;
}

// The strip note of an undo or redo, shown as long as any command's note.
void say(Program& p, const std::string& text) { post_note(p.notes, text); }

// --- capture and commit ------------------------------------------------------------------

bool bake_pending(const Program& p) { return p.pointer.pendingBake != 0 || p.table.option(Id::SubmitEdits) != 0; }

// Copies every array and value of the object into the history's capture.
bool take_capture(Program& p) {
  UndoStep& c = p.undo.capture;
  c = UndoStep{};
  c.other = read_values(p);
  for (int a = 0; a < kUndoArrays; ++a) {
    const uint8_t* src = array_of(p.mesh, a);
    UndoArrayCopy& copy = c.arrays[size_t(a)];
    copy.present = src != nullptr;
    if (!src) continue;
    const size_t n = held_bytes(a, c.other, src);
    copy.data.reset(static_cast<uint8_t*>(alloc_block(n)));
    if (!copy.data) {
      c = UndoStep{};
      return false;
    }
    copy.length = copy.blockBytes = n;
    std::memcpy(copy.data.get(), src, n);
  }
  return true;
}

bool array_changed(const UndoArrayCopy& before, const ObjectValues& bv, const MeshStore& m, int a,
                   const ObjectValues& av) {
  const uint8_t* now = array_of(m, a);
  if (before.present != (now != nullptr)) return true;
  if (!now) return false;
  if (before.length != held_bytes(a, av, now) || block_bytes(a, bv) != block_bytes(a, av)) return true;
  return std::memcmp(before.data.get(), now, before.length) != 0;
}

// Keeps only the pages of `c` (a whole copy of `n` bytes) that differ from `now`, when they
// are less than half of it; otherwise, or without memory for the diff, the copy stays whole.
void make_page_diff(UndoArrayCopy& c, const uint8_t* now, size_t n) {
  const size_t total = (n + kPage - 1) / kPage;
  UndoBlock list(static_cast<uint8_t*>(alloc_block(total * sizeof(uint32_t))));
  if (!list) return;
  uint32_t* pages = reinterpret_cast<uint32_t*>(list.get());
  uint32_t count = 0;
  for (size_t i = 0; i < total; ++i) {
    const size_t at = i * kPage, len = std::min(kPage, n - at);
    if (std::memcmp(c.data.get() + at, now + at, len) != 0) pages[count++] = uint32_t(i);
  }
  if (size_t(count) * kPage * 2 > n) return;
  UndoBlock data;
  if (count) {
    data.reset(static_cast<uint8_t*>(alloc_block(size_t(count) * kPage)));
    if (!data) return;
    for (uint32_t k = 0; k < count; ++k) {
      const size_t at = size_t(pages[k]) * kPage;
      std::memcpy(data.get() + size_t(k) * kPage, c.data.get() + at, std::min(kPage, n - at));
    }
  }
  c.data = std::move(data);
  c.blockBytes = size_t(count) * kPage;
  c.pages = std::move(list);
  c.pageCount = count;
  c.diff = true;
}

void enforce_bounds(UndoHistory& h) {
  // The newest step stays even when it alone is over the budget: it is the one most wanted.
  while (h.done.size() > h.maxSteps || (h.bytes > h.maxBytes && h.done.size() > 1)) {
    h.bytes -= h.done.front().bytes;
    h.done.pop_front();
  }
}

void drop_redo(UndoHistory& h) {
  for (const UndoStep& s : h.undone) h.bytes -= s.bytes;
  h.undone.clear();
}

// Turns the capture into a step holding what the command changed; nothing changed, no step.
void commit_capture(Program& p) {
  UndoHistory& h = p.undo;
  h.capturing = h.waitingForBake = false;
  UndoStep step = std::move(h.capture);
  h.capture = UndoStep{};
  const ObjectValues after = read_values(p);
  uint8_t changed = 0;
  for (int g = 0; g < kUndoGroups; ++g)
    if (!same_values(step.other, after, UndoGroup(g))) changed |= uint8_t(1u << g);
  for (int a = 0; a < kUndoArrays; ++a) {
    const uint8_t gb = bit(group_of(a));
    if (!(changed & gb) && array_changed(step.arrays[size_t(a)], step.other, p.mesh, a, after)) changed |= gb;
  }
  if (!changed) return;
  // Everything else is derived from the base: a step that changes the base holds all of it,
  // so its undo gives back the normals, edges, chunks and result sets that went with it.
  if (changed & bit(UndoGroup::Base)) changed |= kAllUndoGroups & ~bit(UndoGroup::Lattice);
  for (int a = 0; a < kUndoArrays; ++a) {
    UndoArrayCopy& c = step.arrays[size_t(a)];
    if (!(changed & bit(group_of(a)))) {
      c = UndoArrayCopy{};
      continue;
    }
    const uint8_t* now = array_of(p.mesh, a);
    if (!c.present || !now || c.length != held_bytes(a, after, now) ||
        block_bytes(a, step.other) != block_bytes(a, after))
      continue;  // kept whole
    if (group_of(a) == UndoGroup::Base) {
      make_page_diff(c, now, c.length);
    } else if (std::memcmp(c.data.get(), now, c.length) == 0) {
      // Unchanged beside a changed base (a drag moves vertices only): nothing to keep.
      c.data.reset();
      c.blockBytes = 0;
      c.diff = true;
    }
  }
  // A derived group that came out the same on both sides does nothing in an exchange but write
  // its values, which a later command outside the history may have made right for the store's
  // arrays: it is left out. (Absent on both sides stays in: its absence goes with the base.)
  for (int g = int(UndoGroup::Derived); g < kUndoGroups; ++g) {
    if (!(changed & (1u << g)) || !same_values(step.other, after, UndoGroup(g))) continue;
    bool unchanged = true, any = false;
    for (int a = 0; a < kUndoArrays; ++a) {
      if (int(group_of(a)) != g) continue;
      any = true;
      const UndoArrayCopy& c = step.arrays[size_t(a)];
      unchanged = unchanged && c.diff && c.pageCount == 0;
    }
    if (any && unchanged) changed &= uint8_t(~(1u << g));
  }
  step.groups = changed;
  step.current = after;
  step.bytes = step_bytes(step);
  drop_redo(h);
  h.bytes += step.bytes;
  h.done.push_back(std::move(step));
  enforce_bounds(h);
}

void finish_waiting_capture(Program& p) {
  if (p.undo.capturing && p.undo.waitingForBake) commit_capture(p);
}

// --- exchange ----------------------------------------------------------------------------

enum class Exchange { Done, Stale, NoMemory };

// Puts the side the step holds into the store and the store's side into the step.
Exchange exchange(Program& p, UndoStep& s) {
  MeshStore& m = p.mesh;
  const ObjectValues now = read_values(p);
  if (!same_shape(now, s.current)) return Exchange::Stale;

  // Every block the store takes is made first, so a failure leaves store and step as they were.
  std::array<UndoBlock, kUndoArrays> incoming;
  for (int a = 0; a < kUndoArrays; ++a) {
    const UndoArrayCopy& c = s.arrays[size_t(a)];
    if (!(s.groups & bit(group_of(a))) || c.diff || !c.present || c.storeShaped) continue;
    incoming[size_t(a)].reset(static_cast<uint8_t*>(alloc_block(block_bytes(a, s.other))));
    if (!incoming[size_t(a)]) return Exchange::NoMemory;
    std::memcpy(incoming[size_t(a)].get(), c.data.get(), c.length);
  }
  // The per-frame arrays follow the derived capacities; their contents are the next frame's.
  const bool frameArrays = (s.groups & bit(UndoGroup::Derived)) &&
                           (s.other.derivedVertexCapacity != now.derivedVertexCapacity ||
                            s.other.derivedFaceCapacity != now.derivedFaceCapacity);
  UndoBlock viewVertexNormals, screenVertices, viewFaceNormals;
  if (frameArrays) {
    const StoreCounts c = store_counts(s.other);
    const size_t vb = store_array(StoreArray::ViewVertexNormals).block_bytes(c);
    const size_t fb = store_array(StoreArray::ViewFaceNormals).block_bytes(c);
    viewVertexNormals.reset(static_cast<uint8_t*>(alloc_block(vb)));
    screenVertices.reset(viewVertexNormals ? static_cast<uint8_t*>(alloc_block(vb)) : nullptr);
    viewFaceNormals.reset(screenVertices ? static_cast<uint8_t*>(alloc_block(fb)) : nullptr);
    if (!viewFaceNormals) return Exchange::NoMemory;
  }

  for (int a = 0; a < kUndoArrays; ++a) {
    UndoArrayCopy& c = s.arrays[size_t(a)];
    if (!(s.groups & bit(group_of(a)))) continue;
    if (c.diff) {
      uint8_t* store = array_of(m, a);
      const size_t n = std::min(c.length, held_bytes(a, now, store));
      const uint32_t* pages = reinterpret_cast<const uint32_t*>(c.pages.get());
      for (uint32_t k = 0; k < c.pageCount; ++k) {
        const size_t at = size_t(pages[k]) * kPage;
        if (at >= n) break;
        std::swap_ranges(store + at, store + at + std::min(kPage, n - at), c.data.get() + size_t(k) * kPage);
      }
      continue;
    }
    uint8_t* in = !c.present ? nullptr : c.storeShaped ? c.data.release() : incoming[size_t(a)].release();
    uint8_t* out = array_of(m, a);
    c.data.reset(out);
    c.present = out != nullptr;
    c.storeShaped = true;
    c.length = held_bytes(a, now, out);
    c.blockBytes = block_capacity(out);
    set_array(m, a, in);
  }
  if (frameArrays) {
    release_block(m.viewVertexNormals);
    release_block(m.screenVertices);
    release_block(m.viewFaceNormals);
    m.viewVertexNormals = reinterpret_cast<Vec3*>(viewVertexNormals.release());
    m.screenVertices = reinterpret_cast<Vec3*>(screenVertices.release());
    m.viewFaceNormals = reinterpret_cast<Vec3*>(viewFaceNormals.release());
  }
  write_values(p, s.other, s.groups);
  s.other = now;
  s.current = read_values(p);
  p.undo.bytes -= s.bytes;
  s.bytes = step_bytes(s);
  p.undo.bytes += s.bytes;
  return Exchange::Done;
}

// Moves the last step of `from` to `to` through the exchange.
bool move_step(Program& p, std::deque<UndoStep>& from, std::deque<UndoStep>& to, const char* verb,
               const char* nothing) {
  finish_waiting_capture(p);
  UndoHistory& h = p.undo;
  if (from.empty()) {
    say(p, nothing);
    return false;
  }
  switch (exchange(p, from.back())) {
    case Exchange::Stale:
      clear_history(h);
      say(p, nothing);
      return false;
    case Exchange::NoMemory:
      report_memory_fail(*p.mesh.reporter);
      return false;
    case Exchange::Done: break;
  }
  const std::string text = std::string(verb) + from.back().name;
  to.push_back(std::move(from.back()));
  from.pop_back();
  redraw_statistics(p);
  redraw_panel(p, false);
  say(p, text);
  return true;
}

}  // namespace

// --- scope -----------------------------------------------------------------------------------

UndoScope::UndoScope(Program& program, const std::string& name) : program_(program) {
  UndoHistory& h = program.undo;
  if (name.empty() || !h.enabled) return;
  finish_waiting_capture(program);
  if (h.capturing) return;  // inside another scope: that one takes the step
  bool ok = take_capture(program);
  if (!ok && (!h.done.empty() || !h.undone.empty())) {
    // Older steps are worth less than this one: make room and try once more.
    clear_history(h);
    ok = take_capture(program);
  }
  if (!ok) {
    // The change will happen without a step, so the steps before it no longer lead back.
    clear_history(h);
    failed_ = true;
    return;
  }
  h.capture.name = name;
  h.capturing = true;
  open_ = true;
}

UndoScope::~UndoScope() {
  if (failed_) say(program_, "No memory for undo: this change cannot be undone");
  if (!open_) return;
  if (bake_pending(program_)) {
    program_.undo.waitingForBake = true;
    return;
  }
  commit_capture(program_);
}

void settle_pending_step(Program& program) {
  if (!program.undo.capturing || !program.undo.waitingForBake || bake_pending(program)) return;
  // A baked drag or "Submit obj" moved vertices after its change closed: the result sets found
  // on the geometry before go now, so that the step holds the object without them.
  const UndoStep& c = program.undo.capture;
  const ObjectValues now = read_values(program);
  bool moved = !same_values(c.other, now, UndoGroup::Base);
  for (UndoArray a : {UndoArray::Vertices, UndoArray::Faces})
    moved = moved || array_changed(c.arrays[size_t(a)], c.other, program.mesh, int(a), now);
  if (moved && (program.mesh.collidedEdges || program.mesh.insideVertices || c.other.maCollEd || c.other.markInVr)) {
    clear_results(program);
    redraw_statistics(program);
    redraw_panel(program, false);
  }
  commit_capture(program);
}

bool undo_step(Program& program) {
  return move_step(program, program.undo.done, program.undo.undone, "Undo: ", "Nothing to undo");
}

bool redo_step(Program& program) {
  return move_step(program, program.undo.undone, program.undo.done, "Redo: ", "Nothing to redo");
}

bool handle_undo_key(Program& program, uint16_t key, uint8_t modifiers) {
  if (!(modifiers & keymod::Ctrl)) return false;
  const bool shift = (modifiers & keymod::Shift) != 0;
  if (key == 'Z' && !shift) {
    undo_step(program);
    return true;
  }
  if (key == 'Y' || key == 'Z') {
    redo_step(program);
    return true;
  }
  return false;
}

void clear_history(UndoHistory& h) {
  h.done.clear();
  h.undone.clear();
  h.bytes = 0;
  h.capturing = h.waitingForBake = false;
  h.capture = UndoStep{};
}

// --- names -----------------------------------------------------------------------------------

bool is_object_command(uint16_t id) { return has(command_row(id), trait::ChangesObject); }

std::string command_step_name(const Program& program, uint16_t id) { return step_name(program.table, command_row(id)); }

std::string drag_step_name(const Program& program) {
  const PointerState& ps = program.pointer;
  const bool lattice = ps.controlDrag == 1 && program.table.mode<LatticeMode>(Id::Lattice) != LatticeMode::Off;
  return ps.editedElementIndex != -1 || lattice ? "drag" : "";
}

}  // namespace tv
