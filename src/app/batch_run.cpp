// The batch subcommands. Every file runs in a child process of its own (its own process
// group), so that a time limit ends it cleanly and a file that brings a reader down fails
// alone; the child sends its progress and its record back through a pipe. Records are
// given out in the order of the inputs, so the output does not depend on -j or --threads.
#include "app/batch_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/batch_mesh.h"
#include "app/batch_options.h"
#include "app/batch_steps.h"
#include "app/startup.h"
#include "files/save_file.h"

namespace tv {
namespace {

constexpr const char kVersion[] = "1.0";

enum class Status { Ok, Skipped, NotSolid, TimeLimit, FaceLimit, Unreadable, Missing, CannotWrite, Crashed };

const char* status_name(Status s) {
  static const char* const kNames[] = {"ok",        "skipped", "not-solid", "time-limit", "face-limit",
                                       "unreadable", "missing", "cannot-write", "crashed"};
  return kNames[int(s)];
}

int exit_code_of(Status s) {
  switch (s) {
    case Status::Ok:
    case Status::Skipped: return kExitOk;
    case Status::NotSolid: return kExitNotSolid;
    case Status::TimeLimit:
    case Status::FaceLimit: return kExitLimit;
    case Status::Unreadable: return kExitData;
    case Status::Missing: return kExitNoInput;
    case Status::CannotWrite: return kExitCannotCreate;
    case Status::Crashed: return kExitSoftware;
  }
  return kExitSoftware;
}

// How bad a status is, for the run's exit code: the worst file's decides.
int severity(Status s) {
  static const int kRank[] = {0, 0, 1, 2, 2, 3, 4, 5, 6};
  return kRank[int(s)];
}

double now_seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

std::string file_name_of_path(const std::string& p) { return std::filesystem::path(p).filename().string(); }

// One file's job: its input, where its result goes, and what came back.
struct Job {
  std::string input, output;
  pid_t pid = 0;
  int fd = -1;
  double started = 0;
  std::string buffer;  // bytes from the child not yet split into lines
  std::string record;
  std::vector<std::string> text;  // the check's lines, for the text form
  std::vector<std::string> notes; // messages for standard error
  std::string step;               // the step running now, for the progress line
  std::string percent;            // how far that step is, as the child last said
  Status status = Status::Ok;
  bool done = false;
};

// The folder a child writes into before its files are moved into place: in the output's
// own folder (one file system, so the moves are renames), named after the child.
std::string part_folder(const std::string& output, pid_t pid) {
  std::filesystem::path dir = std::filesystem::path(output).parent_path();
  if (dir.empty()) dir = ".";
  return (dir / (".torvane-part-" + std::to_string(pid))).string();
}

// --- the child's side ------------------------------------------------------------------

struct ChildChannel {
  int fd;
  void line(const std::string& kind, const std::string& text) const {
    std::string l = kind + ' ' + text + '\n';
    const char* p = l.data();
    size_t left = l.size();
    while (left) {
      const ssize_t n = write(fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      p += n, left -= size_t(n);
    }
  }
};

// Sends the running pass's percentage now and then, for the parent's progress line.
class PercentSender {
 public:
  PercentSender(const Progress& progress, const ChildChannel& channel)
      : thread_([this, &progress, &channel] {
          unsigned sent = ~0u;
          std::unique_lock<std::mutex> lock(mutex_);
          while (!done_) {
            wake_.wait_for(lock, std::chrono::milliseconds(100));
            const unsigned p = progress.percent();
            // Passes that do not report stay at 0: nothing is said of them.
            if (p != sent && p != 0 && !done_) channel.line("percent", std::to_string(sent = p));
          }
        }) {}
  ~PercentSender() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

std::string record_head(const Job& job, const std::string& sha256) {
  std::string r = "{\"path\":" + json_string(job.input);
  if (!job.output.empty()) r += ",\"output\":" + json_string(job.output);
  r += ",\"sha256\":" + (sha256.empty() ? std::string("null") : json_string(sha256));
  r += ",\"version\":" + json_string(kVersion);
  return r;
}

std::string seconds_text(double seconds) { return json_number(std::round(seconds * 1e4) / 1e4); }

std::string record_tail(Status status, const std::string& error, double seconds) {
  std::string r = ",\"status\":" + json_string(status_name(status));
  if (!error.empty()) r += ",\"error\":" + json_string(error);
  r += ",\"time\":" + seconds_text(seconds) + "}";
  return r;
}

Status load_status(LoadStatus s) {
  return s == LoadStatus::Missing ? Status::Missing : s == LoadStatus::Unreadable ? Status::Unreadable : Status::Ok;
}

// Writes the store into the part folder, then moves every file written there (a glTF's .bin,
// an OBJ's .mtl) beside the output, the output itself last.
bool write_output(const MeshStore& store, const std::string& output, std::string& error) {
  namespace fs = std::filesystem;
  const std::string part = part_folder(output, getpid());
  std::error_code ec;
  fs::create_directories(part, ec);
  if (ec) {
    error = "cannot make a folder beside " + output + ": " + ec.message();
    return false;
  }
  const fs::path inPart = fs::path(part) / fs::path(output).filename();
  bool ok = save_mesh_file(store, inPart.string(), error);
  if (ok) {
    std::vector<fs::path> files;
    for (const fs::directory_entry& e : fs::directory_iterator(part, ec))
      if (e.path() != inPart) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    files.push_back(inPart);
    const fs::path dir = fs::path(output).parent_path();
    for (const fs::path& f : files) {
      fs::rename(f, dir / f.filename(), ec);
      if (ec) {
        error = "cannot move the file into place: " + ec.message();
        ok = false;
        break;
      }
    }
  }
  fs::remove_all(part, ec);
  return ok;
}

void run_child(const BatchOptions& o, const Job& job, const ChildChannel& ch, uint32_t threads) {
  const double t0 = now_seconds();
  MeshStore store;
  std::string sha, error;
  const Status loaded = load_status(load_mesh_file(job.input, store, sha, error));
  std::string r = record_head(job, sha);
  auto finish = [&](Status s) {
    if (!error.empty()) ch.line("note", job.input + ": " + error);
    ch.line("record", r + record_tail(s, error, now_seconds() - t0));
  };
  if (loaded != Status::Ok) return finish(loaded);
  if (o.maxFaces && store.faceCount > o.maxFaces) {
    error = std::to_string(store.faceCount) + " faces, more than --max-faces " + std::to_string(o.maxFaces);
    return finish(Status::FaceLimit);
  }
  if (o.command == BatchCommand::Convert) {
    r += ",\"faces\":" + std::to_string(store.faceCount) + ",\"vertices\":" + std::to_string(store.vertexCount);
    ch.line("step", "write 1/1");
    return finish(write_output(store, job.output, error) ? Status::Ok : Status::CannotWrite);
  }
  std::vector<const RepairStep*> steps;
  if (o.command == BatchCommand::Repair) parse_step_list(o.steps.empty() ? kDefaultRepairSteps : o.steps, steps, error);
  // The passes of this file, for the progress line: the checks, the steps and the write.
  const size_t passes = o.command == BatchCommand::Check ? 1 : steps.size() + 3;
  size_t pass = 0;
  Progress progress;
  auto next_pass = [&](const std::string& name) {
    progress.start();
    ch.line("step", name + " " + std::to_string(++pass) + "/" + std::to_string(passes));
  };
  PercentSender sender(progress, ch);
  // Make solid alone searches the crossing pairs of the input and of its result for its
  // verdicts: the checks take the count from there where it is the same.
  const bool solidOnly = steps.size() == 1 && std::string(steps[0]->name) == "make-solid";
  next_pass("check");
  FileCheck before = solidOnly ? check_store_unsearched(store) : check_store(store, threads);
  if (o.command == BatchCommand::Check) {
    r += ',' + check_json_fields(before);
    for (const std::string& l : check_text_lines(before)) ch.line("text", l);
    return finish(before.solid ? Status::Ok : Status::NotSolid);
  }
  // The input as read, should its pairs have to be searched after make solid replaced it.
  MeshStore input;
  bool beforeSearched = !solidOnly;
  if (solidOnly) copy_store_base(store, input);
  if (!beforeSearched && !input.faces) {
    take_pairs(before, self_intersecting_pairs(store, threads));
    beforeSearched = true;
  }
  StepSettings settings;
  settings.weldTolerance = o.weldTolerance;
  settings.simplify.ratio = o.simplifyRatio;
  settings.simplify.targetError = o.simplifyError;
  settings.threads = threads;
  settings.progress = &progress;
  std::string stepsJson;
  MakeSolidReport solid;
  for (size_t i = 0; i < steps.size(); ++i) {
    next_pass(steps[i]->name);
    const double stepStart = now_seconds();
    const StepOutcome out = solidOnly ? run_make_solid_step(store, settings, solid) : steps[i]->run(store, settings);
    stepsJson += std::string(i ? "," : "") + "{\"step\":" + json_string(steps[i]->name);
    for (const StepCount& c : out.counts) stepsJson += ",\"" + std::string(c.name) + "\":" + std::to_string(c.value);
    stepsJson += std::string(",\"done\":") + (out.ok ? "true" : "false") + ",\"time\":" + seconds_text(now_seconds() - stepStart) + "}";
  }
  next_pass("check");
  FileCheck after;
  if (solidOnly) {
    uint32_t pairs = 0;
    const bool verdicts = !solid.memoryFailed && !solid.cancelled;
    if (!beforeSearched)
      take_pairs(before, verdicts && pairs_from_verdict(input, solid.before, pairs) ? pairs
                                                                                   : self_intersecting_pairs(input, threads));
    if (!solid.changed) {
      after = before;  // the store is still the input
    } else {
      after = check_store_unsearched(store);
      take_pairs(after, pairs_from_verdict(store, solid.after, pairs) ? pairs : self_intersecting_pairs(store, threads));
    }
  } else {
    after = check_store(store, threads);
  }
  r += ",\"before\":{" + check_json_fields(before) + "},\"steps\":[" + stepsJson + "]";
  r += ",\"after\":{" + check_json_fields(after) + "}";
  next_pass("write");
  if (!write_output(store, job.output, error)) return finish(Status::CannotWrite);
  finish(after.solid ? Status::Ok : Status::NotSolid);
}

// --- the parent's side -----------------------------------------------------------------

volatile sig_atomic_t gStopSignal = 0;
void on_stop_signal(int s) { gStopSignal = s; }

class Runner {
 public:
  Runner(const BatchOptions& o, std::vector<Job>& jobs) : o_(o), jobs_(jobs) {
    threads_ = o.threads ? o.threads : o.jobs == 1 ? std::max(1u, std::thread::hardware_concurrency()) : 1u;
    progress_ = !o.quiet && isatty(STDERR_FILENO);
  }

  // Runs every job; false when a stop signal ended the run (the children are gone, their
  // part folders removed).
  bool run() {
    size_t next = 0;
    std::vector<size_t> running;
    while (next < jobs_.size() || !running.empty()) {
      while (running.size() < o_.jobs && next < jobs_.size()) {
        if (start(jobs_[next])) running.push_back(next);
        ++next;
        emit_finished();
      }
      if (running.empty()) continue;
      wait_some(running);
      if (gStopSignal) {
        for (size_t i : running) end_child(jobs_[i], true);
        clear_progress();
        return false;
      }
      emit_finished();
    }
    emit_finished();
    clear_progress();
    return true;
  }

  const std::string& records() const { return records_; }

 private:
  // Starts the job's child; false when the job needs none (skipped) or cannot have one.
  bool start(Job& job) {
    if (o_.skipExisting && !job.output.empty() && access(job.output.c_str(), F_OK) == 0) {
      job.record = record_head(job, "") + record_tail(Status::Skipped, "", 0);
      job.status = Status::Skipped;
      job.done = true;
      return false;
    }
    int fds[2];
    if (pipe(fds) != 0) return fail_start(job);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
      close(fds[0]), close(fds[1]);
      return fail_start(job);
    }
    if (pid == 0) {
      close(fds[0]);
      setpgid(0, 0);
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      signal(SIGTERM, SIG_DFL), signal(SIGINT, SIG_DFL), signal(SIGHUP, SIG_DFL);
      run_child(o_, job, ChildChannel{fds[1]}, threads_);
      _exit(0);
    }
    setpgid(pid, pid);
    close(fds[1]);
    job.pid = pid;
    job.fd = fds[0];
    job.started = now_seconds();
    show_progress(job);
    return true;
  }

  bool fail_start(Job& job) {
    job.record = record_head(job, "") + record_tail(Status::Crashed, "cannot start a process for it", 0);
    job.status = Status::Crashed;
    job.done = true;
    return false;
  }

  void wait_some(std::vector<size_t>& running) {
    std::vector<pollfd> fds;
    double soonest = 1e18;
    for (size_t i : running) {
      fds.push_back({jobs_[i].fd, POLLIN, 0});
      if (o_.timeLimit > 0) soonest = std::min(soonest, jobs_[i].started + o_.timeLimit);
    }
    int timeout = -1;
    if (o_.timeLimit > 0) timeout = std::max(0, int(std::ceil((soonest - now_seconds()) * 1000)));
    const int n = poll(fds.data(), fds.size(), timeout);
    if (n < 0) return;  // a signal: the caller looks at it
    std::vector<size_t> still;
    for (size_t k = 0; k < running.size(); ++k) {
      Job& job = jobs_[running[k]];
      bool ended = false;
      if (fds[k].revents) {
        char buf[65536];
        const ssize_t got = read(job.fd, buf, sizeof buf);
        if (got > 0) take_lines(job, std::string(buf, size_t(got)));
        else if (got == 0 || errno != EINTR) ended = true;
      }
      if (!ended && o_.timeLimit > 0 && now_seconds() - job.started >= o_.timeLimit) {
        end_child(job, true);
        job.record = record_head(job, "") + record_tail(Status::TimeLimit, "more than --time-limit seconds", now_seconds() - job.started);
        job.status = Status::TimeLimit;
        job.notes = {job.input + ": more than --time-limit seconds"};
        job.done = true;
        continue;
      }
      if (ended) {
        end_child(job, false);
        continue;
      }
      still.push_back(running[k]);
    }
    running.swap(still);
  }

  void take_lines(Job& job, const std::string& bytes) {
    job.buffer += bytes;
    size_t at;
    while ((at = job.buffer.find('\n')) != std::string::npos) {
      const std::string line = job.buffer.substr(0, at);
      job.buffer.erase(0, at + 1);
      const size_t space = line.find(' ');
      const std::string kind = line.substr(0, space), text = space == std::string::npos ? "" : line.substr(space + 1);
      if (kind == "record") job.record = text;
      else if (kind == "text") job.text.push_back(text);
      else if (kind == "note") job.notes.push_back(text);
      else if (kind == "step") {
        job.step = text;
        job.percent.clear();
        show_progress(job);
      } else if (kind == "percent") {
        job.percent = text;
        show_progress(job);
      }
    }
  }

  // Waits for the child (killing its group first when `kill`), takes the status from its
  // record, and removes what a killed child left half-written.
  void end_child(Job& job, bool kill) {
    if (kill) ::kill(-job.pid, SIGKILL);
    int ws = 0;
    while (waitpid(job.pid, &ws, 0) < 0 && errno == EINTR) {
    }
    close(job.fd);
    job.fd = -1;
    std::error_code ec;
    if (!job.output.empty()) std::filesystem::remove_all(part_folder(job.output, job.pid), ec);
    job.done = true;
    if (kill) return;
    const size_t at = job.record.rfind("\"status\":\"");
    if (job.record.empty() || at == std::string::npos || !(WIFEXITED(ws) && WEXITSTATUS(ws) == 0)) {
      job.record = record_head(job, "") + record_tail(Status::Crashed, "the file's process ended abnormally", now_seconds() - job.started);
      job.status = Status::Crashed;
      job.notes.push_back(job.input + ": the file's process ended abnormally");
      return;
    }
    const std::string name = job.record.substr(at + 10, job.record.find('"', at + 10) - at - 10);
    for (int s = 0; s <= int(Status::Crashed); ++s)
      if (name == status_name(Status(s))) job.status = Status(s);
  }

  // Gives out the records of the finished jobs that follow the ones given out, in input order.
  void emit_finished() {
    while (emitted_ < jobs_.size() && jobs_[emitted_].done) {
      const Job& job = jobs_[emitted_++];
      clear_progress();
      if (!o_.quiet)
        for (const std::string& n : job.notes) std::fprintf(stderr, "torvane: %s\n", n.c_str());
      records_ += job.record + '\n';
      if (o_.json) std::printf("%s\n", job.record.c_str());
      else if (o_.command == BatchCommand::Check) {
        std::printf("%s: %s\n", job.input.c_str(), status_name(job.status));
        for (const std::string& l : job.text) std::printf("  %s\n", l.c_str());
      } else if (!o_.quiet) {
        std::printf("%s -> %s: %s\n", job.input.c_str(), job.output.c_str(), status_name(job.status));
      }
      std::fflush(stdout);
    }
  }

  void show_progress(const Job& job) {
    if (!progress_) return;
    const size_t total = jobs_.size();
    const unsigned percent = unsigned(100 * emitted_ / std::max<size_t>(1, total));
    std::string line = "[" + std::to_string(emitted_) + "/" + std::to_string(total) + "] " + std::to_string(percent) +
                       "% " + file_name_of_path(job.input);
    if (!job.step.empty()) line += ": " + job.step;
    if (!job.percent.empty()) line += " " + job.percent + "%";
    if (line.size() > 78) line.resize(78);
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
    shown_ = true;
  }

  void clear_progress() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
  }

  const BatchOptions& o_;
  std::vector<Job>& jobs_;
  uint32_t threads_ = 1;
  bool progress_ = false, shown_ = false;
  size_t emitted_ = 0;
  std::string records_;
};

// Where each input's result goes: OUT itself for one input naming a file, else DIR/name.
bool plan_outputs(const BatchOptions& o, std::vector<Job>& jobs, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const bool toFolder = fs::is_directory(o.output, ec) || o.output.back() == '/' || o.inputs.size() > 1;
  std::map<std::string, std::string> taken;
  for (Job& job : jobs) {
    job.output = toFolder ? (fs::path(o.output) / fs::path(job.input).filename()).string() : o.output;
    if (!can_write_format(job.output)) {
      error = "no format to write " + job.output + " in";
      return false;
    }
    const auto [it, fresh] = taken.emplace(job.output, job.input);
    if (!fresh) {
      error = job.input + " and " + it->second + " would both be written to " + job.output;
      return false;
    }
  }
  if (toFolder) fs::create_directories(o.output, ec);
  return true;
}

}  // namespace

bool run_subcommand(int argc, const char* const* argv, int& exitCode) {
  if (argc < 2) return false;
  const std::string name = argv[1];
  BatchCommand command;
  if (name == "check") command = BatchCommand::Check;
  else if (name == "repair") command = BatchCommand::Repair;
  else if (name == "convert") command = BatchCommand::Convert;
  else return false;
  allocate_large_blocks_from_the_system();  // each file's arrays are built once, no frame drawn

  BatchOptions o;
  std::string error;
  if (!parse_batch_options(argc, argv, command, o, error)) {
    std::fprintf(stderr, "torvane %s: %s\n%s", name.c_str(), error.c_str(), kBatchUsage);
    exitCode = kExitUsage;
    return true;
  }
  if (o.help) {
    std::fputs(kBatchUsage, stdout);
    exitCode = kExitOk;
    return true;
  }
  std::vector<Job> jobs(o.inputs.size());
  for (size_t i = 0; i < jobs.size(); ++i) jobs[i].input = o.inputs[i];
  if (command != BatchCommand::Check && !plan_outputs(o, jobs, error)) {
    std::fprintf(stderr, "torvane %s: %s\n%s", name.c_str(), error.c_str(), kBatchUsage);
    exitCode = kExitUsage;
    return true;
  }
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;  // no SA_RESTART: the wait for the children returns
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &sa, nullptr);

  Runner runner(o, jobs);
  if (!runner.run()) {
    exitCode = 128 + int(gStopSignal);
    return true;
  }
  Status worst = Status::Ok;
  for (const Job& j : jobs)
    if (severity(j.status) > severity(worst)) worst = j.status;
  exitCode = exit_code_of(worst);
  if (!o.report.empty()) {
    if (o.report == "-") std::fputs(runner.records().c_str(), stdout);
    else if (!write_file_replacing(o.report, runner.records().data(), runner.records().size())) {
      if (!o.quiet) std::fprintf(stderr, "torvane %s: cannot write the report %s\n", name.c_str(), o.report.c_str());
      if (exitCode != kExitSoftware) exitCode = kExitCannotCreate;
    }
  }
  return true;
}

}  // namespace tv
