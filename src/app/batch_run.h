// The batch subcommands: `torvane check`, `torvane repair` and `torvane convert`. They use
// the mesh store, the readers and writers and the mesh operations only: no window surface,
// no frame buffers, no frames drawn.
#pragma once

namespace tv {

// True when argv[1] names a subcommand; `exitCode` then holds the run's exit code.
bool run_subcommand(int argc, const char* const* argv, int& exitCode);

}  // namespace tv
