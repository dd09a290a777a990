// Command feedback, pointer rests and the strip's choice of text.
#include "ui/feedback.h"

#include <cstring>

#include "ui/button_help.h"
#include "ui/commands.h"
#include "ui/next_mesh_picture.h"

namespace tv {
namespace {

// Without a platform the clock stands at 0, so elapsed times come out as 0 and a note on show does
// not run out.
uint64_t now_ms(const Program& program) { return program.platform ? program.platform->ticks_ms() : 0; }

// The 64-bit finalizer of MurmurHash3. Each shift-xor and each odd multiplication can be undone,
// so two different inputs cannot give the same result; 0 stays 0.
uint64_t mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  return x ^ (x >> 33);
}

std::string label_of(const CommandTable& t, uint16_t id) { return std::string(t[Id(id)].text()); }

std::string plural(uint32_t n, const char* one, const char* many) { return grouped(n) + " " + (n == 1 ? one : many); }

// The line after a command whose counts did not change, or "" for no line.
std::string unchanged_text(const Program& p, const CommandRow& row, const CommandSnapshot& b) {
  // Readiness is judged on the snapshot from before the command, since the command may since have
  // changed what it depended on.
  if (row.ready && !row.ready(b)) return row.needs;
  // The trait is tested first because take_snapshot leaves geometryHash at 0 for other commands,
  // and a comparison with that would report a change.
  const bool inPlace = has(row, trait::MovesVertices) && geometry_hash(p.mesh) != b.geometryHash;
  const char* line = inPlace ? row.changedInPlace : row.unchanged;
  // A row may hold a null line; it becomes "" here, because a std::string must not be built from
  // null.
  return line ? line : "";
}

}  // namespace

std::string grouped(uint32_t value) {
  std::string digits = std::to_string(value), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits still to come are a multiple of three: for 21548 that is at
    // i = 2, giving "21,548". The test i > 0 keeps 548 from becoming ",548".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Hashes the raw bytes in storage order, so reordering faces changes the result even if the shape
// looks the same, and 0.0 differs from -0.0. The whole mesh is read, so the cost grows with its
// size.
uint64_t geometry_hash(const MeshStore& m) {
  uint64_t h = mix(uint64_t(m.vertexCount) << 32 | m.faceCount);
  auto add = [&h](const void* data, size_t bytes) {
    const uint8_t* b = static_cast<const uint8_t*>(data);
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
      // Copied with memcpy because the arrays need not be aligned for 8-byte reads.
      uint64_t w;
      std::memcpy(&w, b + i, 8);
      h = mix(h ^ w) + i;
    }
    // The last 0 to 7 bytes are padded with zeros. Mixing in the length keeps a padded tail apart
    // from data that really ends in zeros.
    uint64_t tail = 0;
    std::memcpy(&tail, b + i, bytes - i);
    h = mix(h ^ tail ^ bytes);
  };
  if (m.vertices) add(m.vertices, size_t(m.vertexCount) * sizeof(Vec3));
  if (m.faces) add(m.faces, size_t(m.faceCount) * sizeof(Face));
  return h;
}

// Must run before the command: note_command later compares these values with the mesh as it then
// is. The note serial is kept so that a note posted in between can be noticed.
CommandSnapshot take_snapshot(const Program& p, uint16_t id) {
  CommandSnapshot s;
  const MeshStore& m = p.mesh;
  s.id = id;
  s.noteSerial = p.notes.serial;
  s.vertexCount = m.vertexCount;
  s.faceCount = m.faceCount;
  const CommandRow& row = command_row(id);
  // Hashing reads the whole mesh, so only commands whose line depends on it pay for it.
  if (has(row, trait::MovesVertices)) s.geometryHash = geometry_hash(m);
  s.collidedEdges = m.collidedEdges != nullptr;
  s.insideVertices = m.insideVertices != nullptr;
  s.resultOptionsOn = p.table.on(Id::MarkCollidedEdges) && p.table.on(Id::MarkInsideVertices);
  return s;
}

std::string counts_change_text(const std::string& what, const CommandSnapshot& b, const MeshStore& m) {
  const std::string faces = grouped(b.faceCount) + " -> " + grouped(m.faceCount) + " faces";
  const std::string both = what + ": " + grouped(b.vertexCount) + " -> " + grouped(m.vertexCount) + " vertices, " + faces;
  // Where both counts do not fit the strip, the faces alone say what happened.
  return both.size() <= kStripChars ? both : what + ": " + faces;
}

void note_command(Program& p, const CommandSnapshot& b) {
  // A changed serial means the command already posted its own, more exact line. Id 0 and ids above
  // kButtonCount have no button to name.
  if (p.notes.serial != b.noteSerial || b.id == 0 || b.id > kButtonCount) return;
  const CommandRow& row = command_row(b.id);
  // A row's own note function replaces the general lines entirely, even when it decides to post
  // nothing.
  if (row.note) {
    row.note(p, b);
    return;
  }
  const MeshStore& m = p.mesh;
  const std::string label = label_of(p.table, b.id);
  if (m.vertexCount != b.vertexCount || m.faceCount != b.faceCount) {
    post_note(p.notes, counts_change_text(label, b, m));
    return;
  }
  const std::string text = unchanged_text(p, row, b);
  if (!text.empty()) post_note(p.notes, label + ": " + text);  // else a setting: the panel shows it
}

void note_built_object(Program& p, const CommandSnapshot&) {
  const MeshStore& m = p.mesh;
  const CommandTable& t = p.table;
  const char* names[] = {"the file", "heart", "tetrahedron"};
  const std::string file = file_name_of(p.editor.objectFilePath);
  // Option 0 shows the file's name, or "the file" when no path is set. The remainder keeps the
  // index inside the three names.
  const std::string what = t.option(Id::BuildObject) == 0 && !file.empty() ? file : names[t.option(Id::BuildObject) % 3];
  if (t.option(Id::BuildObject) == 0 && m.faceCount == 0) {
    post_note(p.notes, no_face_text(p.editor.objectFilePath), kLongNoteMs);
    return;
  }
  post_note(p.notes, "built " + what + ": " + plural(m.vertexCount, "vertex", "vertices") + ", " +
                         plural(m.faceCount, "face", "faces"));
}

void note_long_pipe(Program& p, const CommandSnapshot& b) {
  // In edit mode the handler only fits the pipe's controls, so there is no change of counts to
  // tell.
  if (p.table.mode<LongPipeMode>(Id::LongPipe) == LongPipeMode::Edit) return;
  post_note(p.notes, counts_change_text(label_of(p.table, b.id), b, p.mesh));
}

void note_collided_edges(Program& p, const CommandSnapshot&) {
  const MeshStore& m = p.mesh;
  if (!p.table.on(Id::MarkCollidedEdges)) return;
  post_note(p.notes, m.collidedEdgeCount ? plural(m.collidedEdgeCount, "collided edge", "collided edges") + " found"
                                         : "no collided edges found");
}

void note_inside_vertices(Program& p, const CommandSnapshot&) {
  const MeshStore& m = p.mesh;
  if (!p.table.on(Id::MarkInsideVertices)) return;
  post_note(p.notes, m.insideVertexCount ? plural(m.insideVertexCount, "inside vertex", "inside vertices") + " found"
                                         : "no inside vertices found");
}

void note_chunks_found(Program& p, const CommandSnapshot&) {
  const MeshStore& m = p.mesh;
  // chunkCount is trusted only while the chunk ids exist; without them the line says 0.
  post_note(p.notes, plural(m.faceChunkIds ? m.chunkCount : 0, "separate chunk", "separate chunks") + " found");
}

void note_chunks_sorted(Program& p, const CommandSnapshot&) {
  post_note(p.notes, "faces sorted into " + plural(p.mesh.chunkCount, "chunk", "chunks"));
}

void note_edits_submitted(Program& p, const CommandSnapshot&) { post_note(p.notes, "the edits go into the object"); }

void note_lattice_reset(Program& p, const CommandSnapshot&) {
  post_note(p.notes, "lattice and next-mesh knobs back at rest");
}

// Only deletion changes the counts, so its line compares them with the snapshot; the other two
// just name the chunk. Any other button posts nothing.
void note_chunk_edit(Program& p, const CommandSnapshot& b, uint32_t chunk) {
  const std::string label = label_of(p.table, b.id), which = "chunk " + grouped(chunk);
  switch (Id(b.id)) {
    case Id::DeleteChunk: post_note(p.notes, counts_change_text(label + " " + grouped(chunk), b, p.mesh)); break;
    case Id::MirrorChunk: post_note(p.notes, label + ": " + which + " mirrored"); break;
    case Id::InvertChunk: post_note(p.notes, label + ": " + which + " turned round"); break;
    default: break;
  }
}

void show_object_in_title(Program& p) {
  if (!p.platform) return;
  const std::string name = file_name_of(p.editor.objectFilePath);
  p.platform->set_title(name.empty() ? "Torvane" : ("Torvane - " + name).c_str());
}

void note_pointer_event(Program& p, const Event& e) {
  StripNotes& n = p.notes;
  switch (e.kind) {
    case EventKind::MouseMove:
      // A repeated move event at the same point must not restart the clock, or the help line might
      // never come up.
      if (n.resting && n.restX == e.x && n.restY == e.y) return;  // still where it was
      n.restX = e.x;
      n.restY = e.y;
      n.restSince = now_ms(p);
      n.resting = true;
      break;
    case EventKind::LButtonDown:
    case EventKind::LButtonUp:
    case EventKind::RButtonDown:
    case EventKind::RButtonUp:
    case EventKind::KeyDown:
    // The rest stays ended until the next move event, which starts a new one even at the same
    // point.
    case EventKind::MouseWheel: n.resting = false; break;
    default: break;
  }
}

// Not a pure query: it starts a note's clock and drops the note when its time is up.
std::string strip_text(Program& p, const char* modelName) {
  StripNotes& n = p.notes;
  const uint64_t now = now_ms(p);
  // Help is for the panel, which begins at viewWidth; find_at therefore takes x relative to that
  // edge.
  if (n.resting && now - n.restSince >= kHelpRestMs && n.restX >= p.layout.viewWidth) {
    if (const Button* b = find_at(p.table, n.restX - p.layout.viewWidth, n.restY))
      return button_help_line(p.table, Id(b->id));
    if (std::string knob = knob_help_line(p, n.restX, n.restY); !knob.empty()) return knob;
  }
  if (!n.text.empty()) {
    // The clock starts here and not on posting, so a note first hidden by help still gets its full
    // time. Once started, it also runs while help covers the note.
    if (!n.shown) {
      n.shown = true;
      n.shownAt = now;
    }
    // With shownAt 1000 and a duration of 3000, the note is returned up to 3999 and cleared at
    // 4000.
    if (now - n.shownAt < n.durationMs) return n.text;
    n.text.clear();
  }
  return modelName;
}

}  // namespace tv
