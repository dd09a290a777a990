// The desktop's file chooser through zenity or kdialog, started directly with an argument
// vector (no shell, so a path never becomes a command), with the program's filter lists.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/dialog_filters.h"
#include "platform/platform.h"

// Asks the user for a file by running an external chooser and reading the path it prints.
// run_chooser looks for zenity first and kdialog second through find_program, builds the argument
// list that program expects, and hands it to run_capture. The caller's path is written only after
// the chooser exits with 0 and prints something, so a cancelled dialog leaves it as it was.
extern char** environ;

namespace tv {
namespace {

// Walks PATH entry by entry and skips empty ones. For "/usr/bin:/bin" the entries start at 0 and
// 9, and start = 14 then passes the length 13 and ends the loop. `full` is set only on success.
bool find_program(const std::string& name, std::string& full) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) {
      full = candidate;
      return true;
    }
    start = end + 1;
  }
  return false;
}

// Runs argv, collects its standard output; true when it exited with 0.
bool run_capture(const std::vector<std::string>& args, std::string& out) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  // The pointers lead into the strings of `args`, which must stay unchanged until the spawn; the
  // list has to end with a null.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so argv[0] must already be the full path.
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end must go, or the read loop would never see end of file.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return false;
  }
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  // Waiting comes after the output is drained, since a child blocked on a full pipe would never
  // exit; it also reaps the child.
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool desktop_chooser_installed() {
  std::string exe;
  return find_program("zenity", exe) || find_program("kdialog", exe);
}

namespace {

// zenity's or kdialog's open or save chooser with the filters of `kind`.
bool run_chooser(DialogKind kind, bool save, std::string& path, bool* unavailable) {
  if (unavailable) *unavailable = false;
  std::string exe;
  std::vector<std::string> args;
  if (find_program("zenity", exe)) {
    args = {exe, "--file-selection"};
    if (save) args.insert(args.end(), {"--save", "--confirm-overwrite"});
    for (const DialogFilter& f : dialog_filters(kind))
      args.push_back("--file-filter=" + std::string(f.name) + " | " + std::string(f.pattern));
  } else if (find_program("kdialog", exe)) {
    // kdialog takes one string with a line per filter, pattern first, such as "*.raw|raw file
    // 512X512 (*.raw)"; zenity takes an argument each, name first.
    std::string filters;
    for (const DialogFilter& f : dialog_filters(kind))
    {
      if (!filters.empty()) filters += '\n';
      filters.append(f.pattern).append("|").append(f.name);
    }
    args = {exe, save ? "--getsavefilename" : "--getopenfilename", ".", filters};
  } else {
    std::fputs("torvane: no file chooser (zenity or kdialog) is installed; pass the object FILE on the command line.\n",
               stderr);
    if (unavailable) *unavailable = true;
    return false;
  }
  std::string out;
  if (!run_capture(args, out)) return false;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  if (out.empty()) return false;
  path = out;
  return true;
}

}  // namespace

bool desktop_file_dialog(DialogKind kind, std::string& path, bool* unavailable) {
  return run_chooser(kind, false, path, unavailable);
}

// Passes no `unavailable` flag, so a missing chooser looks like a cancel to the caller.
bool desktop_save_dialog(std::string& path) { return run_chooser(DialogKind::Object, true, path, nullptr); }

}  // namespace tv
