// The main loop and the script runner.
#include "app/main_loop.h"

#include <cstdio>
#include <deque>

#include "app/frame_driver.h"
#include "app/png_shot.h"
#include "app/program_reporter.h"
#include "core/parallel.h"
#include "core/worker_pool.h"
#include "app/screenshot.h"
#include "platform/headless/headless_platform.h"
#include "files/object_files.h"
#include "ui/dispatch.h"
#include "ui/handlers.h"
#include "ui/mesh_tools.h"
#include "ui/panel.h"
#include "ui/simplify_tool.h"
#include "ui/statistics.h"
#include "ui/window_events.h"

namespace tv {

std::string stats_line(const FrameStats& s) {
  const double seconds = std::chrono::duration<double>(s.busy).count();
  const double fps = seconds > 0 ? double(s.frames) / seconds : 0.0;
  char buf[128];
  std::snprintf(buf, sizeof buf, "frames %ld seconds %.3f fps %.1f", s.frames, seconds, fps);
  return buf;
}

void print_statistics(const Program& program) {
  for (const StatisticsPair& p : statistics_pairs(program)) std::printf("%s %u\n", p.label, unsigned(p.value));
  std::fflush(stdout);
}

ScriptRunner::ScriptRunner(HeadlessPlatform& p, std::vector<ScriptStep> s, long extraFrames, std::string shot,
                           bool stats)
    : platform(p),
      steps(std::move(s)),
      extra(extraFrames),
      finalShot(std::move(shot)),
      finalStats(stats),
      drawing(run_shows_pictures(steps, extra, finalShot, finalStats)) {}

bool run_shows_pictures(const std::vector<ScriptStep>& steps, long extraFrames, const std::string& finalShot,
                        bool finalStats) {
  return extraFrames > 0 || !finalShot.empty() || finalStats || steps_show_pictures(steps);
}

void queue_dialog_answers(HeadlessPlatform& platform, const std::vector<ScriptStep>& steps) {
  // Dialog answers are taken in script order by whichever dialog opens next.
  for (const ScriptStep& step : steps) {
    if (step.kind == ScriptStep::Open) platform.add_dialog_answer({true, step.text});
    if (step.kind == ScriptStep::Cancel) platform.add_dialog_answer({false, {}});
  }
}

bool ScriptRunner::take_shot(const std::string& path) {
  int w = 0, h = 0;
  const std::vector<uint32_t>& px = platform.surface(w, h);
  if (write_png(path, px.data(), w, h)) return true;
  std::fprintf(stderr, "torvane: cannot write %s\n", path.c_str());
  failedRun = true;
  return false;
}

namespace {

// The press of a `button` step over the middle of its button, or the release that follows it;
// false for a label no button has (said on stderr) or a release whose press did not happen.
bool button_click(const Program& program, const ScriptStep& s, Event& click) {
  if (s.release) {
    if (click.kind != EventKind::LButtonDown) return false;
    click.kind = EventKind::LButtonUp;
    return true;
  }
  click = Event{};
  for (const Button& b : program.table.buttons) {
    if (b.text() != s.text) continue;
    click.x = program.layout.viewWidth + (b.left + b.right) / 2;
    click.y = (b.top + b.bottom) / 2;
    click.kind = EventKind::LButtonDown;
    return true;
  }
  std::fprintf(stderr, "torvane: script line %d: no panel button '%s'\n", s.line, s.text.c_str());
  return false;
}

// A `load` (one undo step, as N is) or a `save`; false, said on stderr, when it failed.
bool load_or_save(Program& program, const ScriptStep& s) {
  std::string error;
  program.buffers.panelShown = false;  // no event brings the redrawn panel to the window
  const bool load = s.kind == ScriptStep::Load;
  const bool ok = load ? load_object_from_path(program, s.text, error)
                       : save_object_file(program.mesh, s.text, s.release, error);
  if (ok && !load) mark_object_saved(program);
  if (!ok)
    std::fprintf(stderr, "torvane: script line %d: %s %s failed: %s\n", s.line, load ? "load" : "save", s.text.c_str(),
                 error.c_str());
  return ok;
}

}  // namespace

bool ScriptRunner::turn(Program& program, const FrameStats& stats) {
  platform.advance_clock(kTurnMs);
  if (finishedTurns >= 0) {
    // Escape normally ends the run at once; should the window procedure not post the quit
    // message, end it here.
    if (++finishedTurns > 2) platform.post_quit(0);
    return !failedRun;
  }
  // The last of a run of quiet turns goes straight on with the next steps, so that a shot
  // after `frames N` shows the N-th frame.
  // The runner is called after each turn's frame. `frames N` counts that frame as the first
  // of its N, unless a wait that ended in this same turn has already counted it.
  bool counted = false;
  loadUndrawn = false;  // the frame before this turn shows it
  if (wait > 0) {
    if (--wait > 0) return !failedRun;
    counted = true;
  }
  auto start_wait = [&](long n) {
    if (n <= 0) return false;
    wait = counted ? n : n - 1;
    counted = true;
    return wait > 0;
  };
  while (next < steps.size()) {
    ScriptStep& s = steps[next];
    // A load, save, check, stats or shot acts on (or shows) the object as the events before it
    // left it: it waits until they are all handled.
    const bool waitsForEvents = s.kind == ScriptStep::Load || s.kind == ScriptStep::Save ||
                                s.kind == ScriptStep::Check || s.kind == ScriptStep::Stats || s.kind == ScriptStep::Shot;
    if (waitsForEvents && platform.has_pending_events()) return !failedRun;
    if (s.kind == ScriptStep::Shot && loadUndrawn) return !failedRun;
    ++next;
    switch (s.kind) {
      case ScriptStep::Frames:
        if (start_wait(s.count)) return !failedRun;
        break;
      case ScriptStep::Deliver:
        platform.inject(s.event);
        return !failedRun;
      case ScriptStep::Button:
        if (!button_click(program, s, buttonClick)) continue;
        platform.inject(buttonClick);
        return !failedRun;
      case ScriptStep::Open:
      case ScriptStep::Cancel:
        break;  // queued as dialog answers up front
      case ScriptStep::Shot:
        take_shot(s.text);
        break;
      case ScriptStep::Stats:
        print_statistics(program);
        break;
      case ScriptStep::Load:
      case ScriptStep::Save:
        if (s.kind == ScriptStep::Load) loadUndrawn = true;
        if (!load_or_save(program, s)) {
          // A batch run stops at the first failed file, and ends with a non-zero code.
          failedRun = true;
          next = steps.size();
          extraStarted = true;
          finalShot.clear();
        }
        break;
      case ScriptStep::Simplify: {
        program.buffers.panelShown = false;
        ObjectChange step(program, "simplify");
        handle_simplify(program, {s.ratio, s.error});
        break;
      }
      case ScriptStep::Check:
        for (const std::string& line : check_report(program)) std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        break;
      case ScriptStep::Wait:
        // The time passes at once; the next turn draws the frame that shows its effect.
        platform.advance_clock(uint64_t(s.count));
        return !failedRun;
    }
  }
  if (!extraStarted) {
    extraStarted = true;
    if (start_wait(extra)) return !failedRun;
  }
  if (!finalShot.empty()) take_shot(finalShot);
  if (finalStats) {
    std::printf("%s\n", stats_line(stats).c_str());
    std::fflush(stdout);
  }
  Event escape;
  escape.kind = EventKind::KeyDown;
  escape.key = vk::Escape;
  platform.inject(escape);
  finishedTurns = 0;
  return !failedRun;
}

void deliver_event(Program& program, const Event& e) {
  program.lastMessageParam = e.kind == EventKind::KeyDown ? e.key : 0;
  // Whatever the event runs (a command, a dropped file) starts with no stop asked: a stop
  // belongs to the pass it was asked of.
  program.progress.start();
  program.buffers.panelShown = false;
  window_procedure(program, e);
}

namespace {

// Whether the next frame may differ from the last one without an event: the turning, the
// editors and their markers, motion blur, full speed, a note whose time runs, a pointer rest
// whose help is still to come.
bool picture_moves(const Program& program) {
  const CommandTable& t = program.table;
  if (t.mode<EditMode>(Id::EditMesh) != EditMode::Off || t.mode<LongPipeMode>(Id::LongPipe) != LongPipeMode::Off ||
      t.mode<NextMeshMode>(Id::NextMeshEdit) != NextMeshMode::Off || t.mode<LatticeMode>(Id::Lattice) != LatticeMode::Off ||
      t.mode<SpeedMode>(Id::Speed) == SpeedMode::Full || t.on(Id::MotionBlur) || t.on(Id::TargetArea))
    return true;
  if (t.mode<RunMode>(Id::RunStop) == RunMode::Run && t.mode<RotaryAxis>(Id::Rotary) != RotaryAxis::Custom) return true;
  const StripNotes& n = program.notes;
  if (!n.text.empty()) return true;
  const uint64_t now = program.platform->ticks_ms();
  return n.resting && now - n.restSince <= kHelpRestMs;
}

// How often a pass that holds the loop looks at the window: often enough that Escape is
// answered at once, seldom enough that the strip's redraw costs the pass nothing.
constexpr uint64_t kPassWatchMs = 100;

// The window's side of a command's pass (program.progress): the strip shows "NN %" beside
// the pass's own message, and Escape asks the pass to stop. Presses and moves are dropped, as
// every command is while one runs; what the window itself says (a new size, a repaint, the
// quit message, which also stops the pass) is kept for the loop to take after the command.
struct PassWatch {
  Program& program;
  uint64_t lookedAt = 0;
  std::deque<Event> kept;
};

void watch_pass(Progress& progress, void* context) {
  PassWatch& w = *static_cast<PassWatch*>(context);
  Platform& platform = *w.program.platform;
  const uint64_t now = platform.ticks_ms();
  if (w.lookedAt != 0 && now - w.lookedAt < kPassWatchMs) return;
  w.lookedAt = now;
  for (Event e; platform.poll_event(e);) {
    if (e.kind == EventKind::KeyDown && e.key == vk::Escape) progress.cancel();
    if (e.kind == EventKind::Quit) progress.cancel();
    if (e.kind == EventKind::Quit || e.kind == EventKind::Size || e.kind == EventKind::Paint ||
        e.kind == EventKind::Destroy)
      w.kept.push_back(e);
  }
  const auto* reporter = dynamic_cast<const ProgramReporter*>(w.program.mesh.reporter);
  std::string text = reporter && !reporter->message().empty() ? reporter->message() : progress.name();
  if (!text.empty()) text += ' ';
  show_message(w.program, (text + std::to_string(progress.percent()) + " %").c_str());
  platform.present();
}

// Frames drawn after the last event before a window may rest: a drag's step and a baked
// change settle in the frame after the one that shows them.
constexpr int kSettlingFrames = 3;
constexpr int kRestWakeMs = 1000;

}  // namespace

int run_main_loop(Program& program, ScriptRunner* runner, FrameStats& stats) {
  Platform& platform = *program.platform;
  // A window with nothing moving draws no frame until an event comes; a headless run keeps
  // its frame count and virtual clock as the script sets them.
  const bool mayRest = !runner && !platform.headless();
  // The program's split work (frames and commands alike) runs on these threads while the loop runs.
  WorkerPool workers(kPoolThreads);
  UseWorkerPool useWorkers(workers);
  // A person at the window can follow and stop a long pass; a script runs every pass through.
  PassWatch watch{program, 0, {}};
  if (mayRest) program.progress.listen(watch_pass, &watch);
  // One turn of the frame loop: the frame, its present, the pause and the script's steps.
  auto draw_turn = [&] {
    const CommandTable& t = program.table;
    // While the ray-cast image is on show it stays on screen untouched. The ray-cast frame
    // is drawn outside the frame driver, so the pick buffer is filled again afterwards.
    if (runner && !runner->draws_frames()) {
      // Nothing is shown: the turn keeps its place in the script's order without a frame.
    } else if (t.on(Id::RayCastShadows)) {
      program.buffers.pickClearPixels = 0;
    } else {
      const auto start = std::chrono::steady_clock::now();
      drive_frame(program);
      stats.busy += std::chrono::steady_clock::now() - start;
      ++stats.frames;
    }
    platform.present();
    const bool animating = t.mode<EditMode>(Id::EditMesh) != EditMode::Off || (t.mode<SpeedMode>(Id::Speed) == SpeedMode::Full) || t.mode<LongPipeMode>(Id::LongPipe) != LongPipeMode::Off;
    if (!animating) platform.sleep_ms(8);
    if (runner) runner->turn(program, stats);
  };
  int quietFrames = 0;  // frames drawn since the last event
  for (;;) {
    Event e;
    if (!watch.kept.empty()) {
      e = watch.kept.front();
      watch.kept.pop_front();
    } else if (mayRest && quietFrames >= kSettlingFrames && !picture_moves(program)) {
      if (!platform.wait_event(e, kRestWakeMs)) continue;
    } else {
      draw_turn();
      ++quietFrames;
      if (!platform.poll_event(e)) continue;
    }
    quietFrames = 0;
    if (e.kind == EventKind::Quit) {
      program.progress.listen(nullptr, nullptr);
      return runner && runner->failed() ? 1 : e.exitCode;
    }
    // F10 belongs to no button: the window as it stands goes to a PNG file.
    if (e.kind == EventKind::KeyDown && e.key == vk::F10) write_window_screenshot(program);
    deliver_event(program, e);
  }
}

}  // namespace tv
