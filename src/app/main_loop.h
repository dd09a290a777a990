// The main loop and the headless script runner that feeds it.
#pragma once
#include <chrono>
#include <string>
#include <vector>

#include "app/script.h"
#include "ui/program.h"

namespace tv {

class HeadlessPlatform;

// Frames rendered and the time they took, for --stats.
struct FrameStats {
  long frames = 0;
  std::chrono::steady_clock::duration busy{};
};
// "frames N seconds S fps F"
std::string stats_line(const FrameStats& stats);

// Runs the script one main-loop turn at a time: at most one event is delivered per turn,
// shots and stats run between them, `frames N` lets N turns pass. Each turn moves the
// headless clock on by kTurnMs (about a frame of the real window); `wait MS` moves it on by
// MS in one turn. After the script come the
// extra turns, then the final shot and stats, then an Escape key.
constexpr uint64_t kTurnMs = 10;

class ScriptRunner {
 public:
  ScriptRunner(HeadlessPlatform& platform, std::vector<ScriptStep> steps, long extraFrames, std::string finalShot,
               bool finalStats);
  // Whether the run can show a picture: else the main loop's turns draw no frame.
  bool draws_frames() const { return drawing; }
  // Called once per turn before the event poll. False when a shot could not be written
  // (the run then fails).
  bool turn(Program& program, const FrameStats& stats);
  bool failed() const { return failedRun; }

 private:
  bool take_shot(const std::string& path);
  HeadlessPlatform& platform;
  std::vector<ScriptStep> steps;
  size_t next = 0;
  long wait = 0;
  long extra;
  bool extraStarted = false;
  std::string finalShot;
  bool finalStats;
  bool drawing;
  int finishedTurns = -1;  // turns since the closing Escape, -1 before it
  Event buttonClick;       // the press of a `button` step, repeated for its release
  bool failedRun = false;
  bool loadUndrawn = false;  // a load ran since the last frame: a shot waits for the frame
};

// Hands the script's `open` and `cancel` lines to the platform as dialog answers, in order
// (before start-up, whose object dialog may take the first).
void queue_dialog_answers(HeadlessPlatform& platform, const std::vector<ScriptStep>& steps);

// Hands one event to the window procedure, as the main loop does: the window procedure may
// draw into the panel or clear the window, so the next frame copies the whole panel again.
void deliver_event(Program& program, const Event& e);

// Whether a headless run of these steps and options can show a picture (a final shot, frame
// statistics, extra frames, or steps that show one); one that cannot draws no frame.
bool run_shows_pictures(const std::vector<ScriptStep>& steps, long extraFrames, const std::string& finalShot,
                        bool finalStats);

// Renders, presents, pauses and delivers events until the quit message; returns its code.
int run_main_loop(Program& program, ScriptRunner* runner, FrameStats& stats);

// The statistics block's figures, one per line, to stdout.
void print_statistics(const Program& program);

}  // namespace tv
