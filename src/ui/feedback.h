// Feedback in the message strip: after a command that changes the object, one line of what
// it did, worked out from the object before and after the command (so every handler gets it);
// the help line of the button the pointer rests on; and the choice of what the strip shows in
// a frame: help, the latest note, or the draw-model name.
#pragma once
#include <cstdint>
#include <string>

#include "ui/program.h"
#include "platform/platform.h"

namespace tv {

// What the strip's feedback compares: counts and, for the commands that move vertices, a
// fingerprint of the geometry (nothing is allocated, so memory-failure tests see no extra block).
struct CommandSnapshot {
  uint16_t id = 0;
  uint32_t noteSerial = 0;
  uint32_t vertexCount = 0, faceCount = 0;
  uint64_t geometryHash = 0;  // the commands that move vertices only
  bool collidedEdges = false, insideVertices = false;
  bool resultOptionsOn = false;  // "Ma Coll Ed" and "Mark in vr" both "on  "
};

CommandSnapshot take_snapshot(const Program& program, uint16_t id);
// A fingerprint of the vertex positions and the faces in their order, with the counts: equal
// fingerprints mean (but for hash collisions) the same geometry.
uint64_t geometry_hash(const MeshStore& mesh);
// Posts the line for command `before.id`, unless the command posted a note of its own.
void note_command(Program& program, const CommandSnapshot& before);
// The lines of the commands that say something of their own: what was built, the pipe's
// counts, the result sets found, the chunks found and sorted, the edits submitted, the
// lattice reset.
void note_built_object(Program& program, const CommandSnapshot& before);
void note_long_pipe(Program& program, const CommandSnapshot& before);
void note_collided_edges(Program& program, const CommandSnapshot& before);
void note_inside_vertices(Program& program, const CommandSnapshot& before);
void note_chunks_found(Program& program, const CommandSnapshot& before);
void note_chunks_sorted(Program& program, const CommandSnapshot& before);
void note_edits_submitted(Program& program, const CommandSnapshot& before);
void note_lattice_reset(Program& program, const CommandSnapshot& before);
// The line after a click on a chunk mirrored, deleted or turned it round (before.id names
// the button that made the click do it).
void note_chunk_edit(Program& program, const CommandSnapshot& before, uint32_t chunk);
// "LABEL: 21,548 -> 13,252 vertices, 43,070 -> 26,441 faces"
std::string counts_change_text(const std::string& what, const CommandSnapshot& before, const MeshStore& after);
// 21548 -> "21,548"
std::string grouped(uint32_t value);

// The window's caption: the program's name and the object file's name.
void show_object_in_title(Program& program);

// Pointer moves start a rest; presses, releases, keys and the wheel end it.
void note_pointer_event(Program& program, const Event& event);
// The text the strip shows this frame: the help line of the button under a resting pointer,
// else a note still in its time (its time starts with the first frame that shows it), else
// `modelName`.
std::string strip_text(Program& program, const char* modelName);

}  // namespace tv
