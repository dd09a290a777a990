// One run of the built program from a test: the executable started in a folder with the given
// arguments, its standard input empty and its two output streams caught in files there.
#pragma once
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace tv::test {

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct ProgramRun {
  int code = -1;  // the exit status; -1 when the program did not exit by itself
  std::string out, err;
};

// Runs TORVANE_EXE with `args` in `dir` (where "save obj." writes), standard output and error
// in dir/out.txt and dir/err.txt. `prefix` is put before the program's name in the shell line
// (a limit, another user, another environment).
inline ProgramRun run_program(const std::string& dir, const std::string& args, const std::string& prefix = "") {
  const std::string cmd = "cd '" + dir + "' && " + prefix + std::string(TORVANE_EXE) + " " + args +
                          " >out.txt 2>err.txt </dev/null";
  const int status = std::system(cmd.c_str());
  ProgramRun r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = slurp(dir + "/out.txt");
  r.err = slurp(dir + "/err.txt");
  return r;
}

}  // namespace tv::test
