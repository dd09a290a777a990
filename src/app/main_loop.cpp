// The main loop and the script runner.
#include "app/main_loop.h"

#include <cstdio>

#include "app/frame_driver.h"
#include "app/png_shot.h"
#include "core/parallel.h"
#include "core/worker_pool.h"
#include "app/screenshot.h"
#include "platform/headless/headless_platform.h"
#include "files/object_files.h"
#include "ui/handlers.h"
#include "ui/mesh_tools.h"
#include "ui/statistics.h"
#include "ui/undo.h"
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
  for (const StatisticsPair& p : statistics_pairs(program.mesh)) std::printf("%s %u\n", p.label, unsigned(p.value));
  std::fflush(stdout);
}

ScriptRunner::ScriptRunner(HeadlessPlatform& p, std::vector<ScriptStep> s, long extraFrames, std::string shot,
                           bool stats)
    : platform(p), steps(std::move(s)), extra(extraFrames), finalShot(std::move(shot)), finalStats(stats) {}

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
    // A load, save or check acts on the object as the events before it left it: it waits
    // until they are all handled.
    const bool waitsForEvents = s.kind == ScriptStep::Load || s.kind == ScriptStep::Save || s.kind == ScriptStep::Check;
    if (waitsForEvents && platform.has_pending_events()) return !failedRun;
    ++next;
    switch (s.kind) {
      case ScriptStep::Frames:
        if (start_wait(s.count)) return !failedRun;
        break;
      case ScriptStep::Deliver:
        platform.inject(s.event);
        return !failedRun;
      case ScriptStep::Button: {
        if (!s.release) {
          buttonClick = Event{};
          const Button* found = nullptr;
          for (const Button& b : program.table.buttons) {
            std::string label(b.label, 10);
            label.erase(label.find_last_not_of(' ') + 1);
            if (label == s.text) {
              found = &b;
              break;
            }
          }
          if (!found) {
            std::fprintf(stderr, "torvane: script line %d: no panel button '%s'\n", s.line, s.text.c_str());
            continue;
          }
          buttonClick.x = program.layout.viewWidth + (found->left + found->right) / 2;
          buttonClick.y = (found->top + found->bottom) / 2;
          buttonClick.kind = EventKind::LButtonDown;
        } else {
          if (buttonClick.kind != EventKind::LButtonDown) continue;
          buttonClick.kind = EventKind::LButtonUp;
        }
        platform.inject(buttonClick);
        return !failedRun;
      }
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
      case ScriptStep::Save: {
        std::string error;
        program.buffers.panelShown = false;  // no event brings the redrawn panel to the window
        // A load replaces the object: one undo step.
        UndoScope step(program, s.kind == ScriptStep::Load ? "load" : "");
        const bool ok = s.kind == ScriptStep::Load ? load_object_from_path(program, s.text, error)
                                                   : save_object_file(program.mesh, s.text, s.release, error);
        if (!ok) {
          std::fprintf(stderr, "torvane: script line %d: %s %s failed: %s\n", s.line,
                       s.kind == ScriptStep::Load ? "load" : "save", s.text.c_str(), error.c_str());
          // A batch run stops at the first failed file, and ends with a non-zero code.
          failedRun = true;
          next = steps.size();
          extraStarted = true;
          finalShot.clear();
        }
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
  program.buffers.panelShown = false;
  window_procedure(program, e);
}

int run_main_loop(Program& program, ScriptRunner* runner, FrameStats& stats) {
  Platform& platform = *program.platform;
  // The program's split work (frames and commands alike) runs on these threads while the loop runs.
  WorkerPool workers(kPoolThreads);
  UseWorkerPool useWorkers(workers);
  for (;;) {
    const CommandTable& t = program.table;
    // While the ray-cast image is on show it stays on screen untouched. The ray-cast frame
    // is drawn outside the frame driver, so the pick buffer is filled again afterwards.
    if (t.on(Id::RayShdows)) {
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
    Event e;
    if (!platform.poll_event(e)) continue;
    if (e.kind == EventKind::Quit) return runner && runner->failed() ? 1 : e.exitCode;
    // F10 belongs to no button: the window as it stands goes to a PNG file.
    if (e.kind == EventKind::KeyDown && e.key == vk::F10) write_window_screenshot(program);
    deliver_event(program, e);
  }
}

}  // namespace tv
