// The start-up sequence: processor limits, seeding, layout, compaction, buffers, window, and
// the one-time initialisation of every subsystem in its fixed order.
#pragma once
#include "ui/program.h"

namespace tv {

// Runs the start-up sequence after the processor test on `program` (its platform and mesh
// reporter already set): processor limits, seed, layout and buffers, window, lattice, pipe
// path, zoom, shadow plane, the object file and the first object, images and lights, sine
// table, panel.
// hasSse42 is the processor test's result, passed in so that tests can start as if the
// processor lacked SSE4.2. Returns false when the window cannot be created. A failed buffer
// allocation is the fatal memory stop; a cancelled or unreadable object file ends the
// process there. A run that will draw no frame (`drawsFrames` false) gets no pixel buffers.
bool run_startup(Program& program, bool hasSse42, bool drawsFrames = true);

// For a run that builds its arrays once and draws no frame (a batch run, a headless script
// that shows nothing): blocks of 32 KiB and more come straight from the system as fresh
// zeroed pages and go back to it when released, instead of the allocator keeping freed ones
// to hand out again, which it must clear first. Peak memory then holds only the pages in
// use (the tens of kilobytes a small mesh's operations take and release would otherwise stay
// held in the heap). A window keeps the allocator's default, which suits the frames' reused
// scratch.
void allocate_large_blocks_from_the_system();

// The processor limits, seed, processor count, layout, panel compaction and buffers alone (no
// window, no subsystems): what tests of the layout need.
void startup_layout_and_buffers(Program& program, bool hasSse42, bool drawsFrames = true);

}  // namespace tv
