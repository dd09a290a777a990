// Parsing of the batch subcommands' options.
#include "app/batch_options.h"

#include <charconv>
#include <cstring>
#include <fstream>

#include "app/batch_steps.h"

namespace tv {

// Turns the command line of a batch subcommand into a BatchOptions and holds the usage text
// printed for help and after a bad command line. Parsing runs in a fixed order: the arguments are
// read one by one, then the list files are appended to the inputs, then the shard's share is
// picked, and the checks that depend on the final inputs come last. The first failure stops it
// with a message in `error`, leaving the options partly filled.
const char kBatchUsage[] =
    "torvane check FILE... [--json] [options]\n"
    "torvane repair IN... -o OUT|DIR [--steps LIST] [--report FILE.jsonl] [--skip-existing] [options]\n"
    "torvane convert IN -o OUT [options]\n"
    "  check           the check report of each file; --json: one JSON object per line\n"
    "  repair          runs the steps on each file and writes the result to OUT (one input)\n"
    "                  or to DIR under the input's name, in the format of the name's extension\n"
    "  convert         writes IN in the format of OUT's extension\n"
    "  --steps LIST    comma-separated repair steps (default make-solid): weld, dead-faces,\n"
    "                  unused-vertices, cracks, inside-faces, fill-holes, orient, make-solid,\n"
    "                  simplify, or the window's command labels\n"
    "  --ratio R       the simplify step keeps about R (0..1) of the faces (default 0.5)\n"
    "  --max-error E   the simplify step's error bound, a share of the box's diagonal\n"
    "  --weld-tolerance T  weld vertices closer than T times the box's largest side (default 0:\n"
    "                  equal positions only)\n"
    "  --report FILE   the JSON Lines records written to FILE (- for standard output)\n"
    "  --json          the JSON Lines records on standard output\n"
    "  --skip-existing leave inputs whose output file is there already\n"
    "  --files-from F  inputs read from F, one path per line, after those given\n"
    "  --shard I/N     only inputs I, I+N, I+2N, ... of the list (I from 0)\n"
    "  -j N            files processed at once (default 1)\n"
    "  --threads N     threads for one file's passes (default: all cores with -j 1, else 1)\n"
    "  --time-limit S  end a file that takes longer than S seconds (status time-limit)\n"
    "  --max-faces N   end a file of more than N faces (status face-limit)\n"
    "  --quiet         no progress line and no messages on standard error\n"
    "exit codes (several files: the worst, in the order 0, 1, 75, 65, 66, 73, 70):\n"
    "  0 success   1 written or checked, but not solid   64 usage   65 unreadable or invalid data\n"
    "  66 input missing   70 a file's run ended abnormally   73 cannot write output\n"
    "  75 time or size limit reached\n";

namespace {

// The whole text must be one number: from_chars skips no blanks and takes no plus sign, and the
// end test turns down "8x". A value too large for T comes back as an error code, not wrapped.
template <class T>
bool parse_number(const char* text, T& out) {
  const char* end = text + std::strlen(text);
  const auto r = std::from_chars(text, end, out);
  return r.ec == std::errc() && r.ptr == end;
}

// Unlike parse_number, this writes `out` even when it fails. The range test also turns down
// infinity and NaN, which strtod accepts.
bool parse_seconds(const char* text, double& out) {
  char* end = nullptr;
  out = std::strtod(text, &end);
  return end && *end == 0 && end != text && out > 0 && out < 1e9;
}

}  // namespace

// Expects `o` to hold its defaults, since only options that are given overwrite fields; a repeated
// option keeps its last value, while inputs and lists add up.
bool parse_batch_options(int argc, const char* const* argv, BatchCommand command, BatchOptions& o, std::string& error) {
  o.command = command;
  std::vector<std::string> lists;
  // argv[1] is the subcommand's name, so options start at 2.
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument whatever it looks like, so "--report -" works; moving `i` on keeps
    // the loop from reading the value again as an input.
    auto value = [&](const char*& v) {
      if (i + 1 >= argc) {
        error = a + " needs a value";
        return false;
      }
      v = argv[++i];
      return true;
    };
    const char* v = nullptr;
    bool bad = false;
    if (a == "--help" || a == "-h") o.help = true;
    else if (a == "--json") o.json = true;
    else if (a == "--quiet" || a == "-q") o.quiet = true;
    else if (a == "--skip-existing") o.skipExisting = true;
    else if (a == "-o" || a == "--output") {
      if (!value(v)) return false;
      o.output = v;
    } else if (a == "--steps") {
      if (!value(v)) return false;
      o.steps = v;
    } else if (a == "--report") {
      if (!value(v)) return false;
      o.report = v;
    } else if (a == "--files-from") {
      if (!value(v)) return false;
      lists.push_back(v);
    } else if (a == "--threads") {
      if (!value(v)) return false;
      // Zero is refused because the field uses it for "not given".
      bad = !parse_number(v, o.threads) || o.threads == 0 || o.threads > 1024;
    } else if (a == "-j" || a == "--jobs") {
      if (!value(v)) return false;
      // With zero jobs the runner's loop would never start a child.
      bad = !parse_number(v, o.jobs) || o.jobs == 0 || o.jobs > 1024;
    } else if (a == "--time-limit") {
      if (!value(v)) return false;
      bad = !parse_seconds(v, o.timeLimit);
    } else if (a == "--max-faces") {
      if (!value(v)) return false;
      bad = !parse_number(v, o.maxFaces) || o.maxFaces == 0;
    } else if (a == "--ratio" || a == "--max-error") {
      if (!value(v)) return false;
      char* end = nullptr;
      double& x = a == "--ratio" ? o.simplifyRatio : o.simplifyError;
      x = std::strtod(v, &end);
      // The range test is negated so that NaN, which fails every comparison, is refused too. A
      // ratio of 1.5 is bad, but an error bound of 1.5 passes.
      bad = !end || *end || end == v || !(x >= 0 && (a == "--max-error" || x <= 1));
    } else if (a == "--weld-tolerance") {
      if (!value(v)) return false;
      char* end = nullptr;
      o.weldTolerance = std::strtod(v, &end);
      bad = !end || *end || end == v || !(o.weldTolerance >= 0 && o.weldTolerance < 1);
    } else if (a == "--shard") {
      if (!value(v)) return false;
      const char* slash = std::strchr(v, '/');
      // "1/3" splits into index 1 and count 3; "3/3" is refused, as indexes run from 0 to count -
      // 1.
      bad = !slash || !parse_number(std::string(v, slash).c_str(), o.shardIndex) ||
            !parse_number(slash + 1, o.shardCount) || o.shardCount == 0 || o.shardIndex >= o.shardCount;
    } else if (a.size() > 1 && a[0] == '-') {
      error = "unknown option " + a;
      return false;
    } else {
      o.inputs.push_back(a);
    }
    if (bad) {
      error = "bad value for " + a + ": " + v;
      return false;
    }
  }
  // Help needs no inputs or output, so it returns before those checks; a bad option anywhere on
  // the line still fails first.
  if (o.help) return true;
  for (const std::string& l : lists) {
    std::ifstream in(l);
    if (!in) {
      error = "cannot read the list " + l;
      return false;
    }
    // Lines are taken as they stand, without trimming, and one starting with "-" is still a path.
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) o.inputs.push_back(line);
  }
  // A share may be empty without an error, as when there are more shards than inputs. With seven
  // inputs, shard 1/3 keeps those at 1 and 4.
  if (o.shardCount > 1) {
    std::vector<std::string> mine;
    for (size_t i = o.shardIndex; i < o.inputs.size(); i += o.shardCount) mine.push_back(o.inputs[i]);
    o.inputs.swap(mine);
  } else if (o.inputs.empty()) {
    error = "no input file";
    return false;
  }
  if (command != BatchCommand::Check && o.output.empty()) {
    error = "-o OUT|DIR is needed";
    return false;
  }
  if (command == BatchCommand::Convert && o.inputs.size() > 1) {
    error = "convert takes one input";
    return false;
  }
  if (command == BatchCommand::Repair) {
    // The parsed steps are dropped: this only reports a bad list before any file is started, and
    // each child parses the list again.
    std::vector<const RepairStep*> steps;
    if (!parse_step_list(o.steps.empty() ? kDefaultRepairSteps : o.steps, steps, error)) return false;
  }
  return true;
}

}  // namespace tv
