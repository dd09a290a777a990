// The command line of the batch subcommands and the exit codes they end with.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tv {

enum class BatchCommand { Check, Repair, Convert };

struct BatchOptions {
  BatchCommand command = BatchCommand::Check;
  std::vector<std::string> inputs;
  std::string output;      // -o OUT|DIR
  std::string steps;       // --steps LIST; empty: the default list
  std::string report;      // --report FILE.jsonl ("-": standard output)
  bool json = false;       // --json: the records on standard output
  bool skipExisting = false;
  bool quiet = false;
  bool help = false;
  uint32_t threads = 0;    // --threads N; 0: not given
  uint32_t jobs = 1;       // -j N: files at once
  double timeLimit = 0;    // --time-limit S per file; 0: none
  uint64_t maxFaces = 0;   // --max-faces N; 0: none
  double weldTolerance = 0;
  double simplifyRatio = 0.5;   // --ratio R: the simplify step's share of faces to keep
  double simplifyError = -1;    // --max-error E: its bound, over the box's diagonal; < 0: none
  uint32_t shardIndex = 0, shardCount = 1;  // --shard I/N
};

// Exit codes, sysexits.h style; a run over several files ends with its worst file's.
enum ExitCode : int {
  kExitOk = 0,
  kExitNotSolid = 1,   // written (or checked), but the result is not a solid
  kExitUsage = 64,
  kExitData = 65,      // unreadable or invalid data
  kExitNoInput = 66,   // input missing or not readable
  kExitSoftware = 70,  // the file's run ended abnormally
  kExitCannotCreate = 73,
  kExitLimit = 75,     // time or size limit reached
};

// Parses argv[2..] of `command`; false with `error` on a bad command line. --files-from
// lists are read here, then --shard keeps its share of the inputs.
bool parse_batch_options(int argc, const char* const* argv, BatchCommand command, BatchOptions& options,
                         std::string& error);

extern const char kBatchUsage[];

}  // namespace tv
