// The desktop module's entry: a session (the persona, its balloon, its voice and its status-area
// entry) driven from the program's thread through the function table of engine/desktop_module.h.
//
// The program's thread keeps to itself what it needs on every pass of the watch loop (whether
// the idle persona is up, the click not yet reported), so an idle pass costs a lock and no round
// trip to the drawing thread; and nothing on the drawing thread runs while nothing moves.
#include "engine/desktop_module.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/desktop/balloon.h"
#include "engine/desktop/desktop_thread.h"
#include "engine/desktop/desktop_voice.h"
#include "engine/desktop/persona_art.h"
#include "engine/desktop/persona_window.h"
#include "engine/desktop/status_entry.h"

namespace quillora::engine {

struct DesktopSession {
  DesktopOptions options;
  desktop::DrawingThread* thread = nullptr;

  // Shared between the threads, under the drawing thread's lock.
  bool answered = false;
  Answer answer;
  int click = kReplyNone;
  std::vector<std::string> problems;

  // The program's thread only.
  bool idle_up = false;

  // The drawing thread only.
  std::vector<std::string> art_problems;
  std::unique_ptr<desktop::PersonaArt> art;
  std::unique_ptr<desktop::PersonaWindow> persona;
  std::unique_ptr<desktop::Balloon> balloon;
  std::unique_ptr<desktop::StatusEntry> status;
  guint balloon_timer = 0;
  bool hidden = false;  // the user keeps the persona out of sight
  bool paused = false;  // announcements are not shown
  bool resident = false;

  std::unique_ptr<desktop::Voice> voice;

  void Problem(const std::string& line) {
    std::lock_guard lock(thread->mutex());
    problems.push_back(line);
  }
};

namespace {

using desktop::Balloon;
using desktop::PersonaWindow;

constexpr double kSlice = 0.1;  // how often a wait looks at the clock and at a request to end

// --- On the drawing thread --------------------------------------------------------------------

void CloseBalloon(DesktopSession* s) {
  if (s->balloon_timer) g_source_remove(s->balloon_timer);
  s->balloon_timer = 0;
  s->balloon.reset();
  if (s->persona) s->persona->Alert(false);
}

void ShowIdle(DesktopSession* s) {
  CloseBalloon(s);
  s->persona->StopTalking();
  if (s->resident && !s->hidden) {
    s->persona->Show(1, false, "");
    s->persona->SetIdle(true);
  } else {
    s->persona->SetIdle(false);
    s->persona->Hide();
  }
}

gboolean BalloonTimeUp(gpointer data) {
  auto* s = static_cast<DesktopSession*>(data);
  s->balloon_timer = 0;
  ShowIdle(s);
  return G_SOURCE_REMOVE;
}

// Seconds a said message stays up to be read: a few, more for a long one, never for ever.
guint ReadingSeconds(const std::string& message) {
  return static_cast<guint>(std::clamp<size_t>(4 + message.size() / 20, 4, 30));
}

void MoveBackProblems(DesktopSession* s) {
  if (s->art_problems.empty()) return;
  std::lock_guard lock(s->thread->mutex());
  for (auto& line : s->art_problems) s->problems.push_back(std::move(line));
  s->art_problems.clear();
}

// Puts the window up; false when nothing is shown (announcements paused, or said in a
// notification while the persona is out of sight).
bool PutUp(DesktopSession* s, const View& view, bool waits) {
  CloseBalloon(s);
  if (!waits && s->paused) return false;
  if (!waits && s->hidden) {
    std::string title = view.title.empty() ? s->options.name : view.title;
    std::string error;
    std::string message = view.message;
    std::replace(message.begin(), message.end(), '|', '\n');
    if (!s->status->Notify(title, message, &error)) {
      s->art_problems.push_back("a notification could not be shown: " + error);
    }
    return false;
  }
  if (view.positioned) s->persona->MoveTo(view.x, view.y);
  s->persona->SetIdle(false);
  s->persona->Show(view.expression, view.wink, view.picture);
  bool empty = view.message.empty() && view.entries.empty() && !view.has_input_field &&
               view.buttons == Buttons::kNone && !view.form;
  if (!empty) {
    s->balloon = std::make_unique<Balloon>(view, s->options.name, [s](const Answer& answer) {
      {
        std::lock_guard lock(s->thread->mutex());
        s->answer = answer;
        s->answered = true;
      }
      s->thread->Notify();
    });
    s->balloon->ShowBeside(s->persona->Frame(), waits);
    s->persona->Talk(view.message);
  }
  if (view.alert > 0) s->persona->Alert(true);
  s->voice->Play(view.sound);
  s->voice->Say(view.message);
  return true;
}

void MakeWindows(DesktopSession* s) {
  s->art = std::make_unique<desktop::PersonaArt>(s->options.picture_folder, &s->art_problems);
  s->persona = std::make_unique<PersonaWindow>(s->art.get(), s->options.name, [s](int reply) {
    {
      std::lock_guard lock(s->thread->mutex());
      s->click = reply;
    }
    s->thread->Notify();
  });
  desktop::StatusEntry::Actions actions;
  actions.show = [s](bool shown) {
    s->hidden = !shown;
    if (shown) {
      if (s->balloon || s->resident) s->persona->Show(1, false, "");
      if (s->balloon) s->balloon->ShowBeside(s->persona->Frame(), true);
    } else {
      s->persona->Hide();
    }
  };
  actions.menu = [s] {
    std::lock_guard lock(s->thread->mutex());
    s->click = kReplyLeftClick;  // the menu, as a left click on the persona shows it
  };
  actions.pause = [s](bool paused) { s->paused = paused; };
  actions.quit = [s] {
    if (s->options.quit) s->options.quit();
  };
  s->status = std::make_unique<desktop::StatusEntry>(s->options.name, s->options.icon_file,
                                                     !s->hidden, actions);
}

// --- The table ---------------------------------------------------------------------------------

DesktopSession* Open(const DesktopOptions& options, std::string* error) noexcept {
  try {
    desktop::DrawingThread& thread = desktop::Drawing();
    if (!thread.Start(error)) return nullptr;
    auto s = std::make_unique<DesktopSession>();
    s->options = options;
    s->thread = &thread;
    s->hidden = options.hidden;
    DesktopSession* raw = s.get();
    s->voice = std::make_unique<desktop::Voice>(
        options.speak, [raw](const std::string& line) { raw->Problem(line); });
    if (!thread.Run([raw] { MakeWindows(raw); })) {
      *error = "the display went away";
      s.release();  // the drawing thread may still hold it
      return nullptr;
    }
    return s.release();
  } catch (const std::exception& failure) {
    *error = failure.what();
    return nullptr;
  }
}

bool Present(DesktopSession* s, const View& view, double real_wait, Answer* answer) noexcept {
  try {
    bool waits = view.WaitsForAnswer();
    bool shown = false;
    {
      std::lock_guard lock(s->thread->mutex());
      s->answered = false;
    }
    s->idle_up = false;
    if (!s->thread->Run([&] {
          shown = PutUp(s, view, waits);
          MoveBackProblems(s);
        })) {
      return false;
    }
    Answer got;
    got.reply = kReplyNone;
    got.input_text = view.input_text;
    got.call_notes = view.form_fields.notes;
    got.call_status = view.form_fields.status;
    if (shown) {
      auto start = std::chrono::steady_clock::now();
      for (;;) {
        bool done = false;
        double slice = kSlice;
        if (!waits) {
          // A window that does not wait closes when its seconds are up, not a slice later.
          double left =
              real_wait -
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
          if (left <= 0) break;
          slice = std::min(slice, left);
        }
        if (!s->thread->WaitUntil([&] { return s->answered; }, slice)) return false;
        {
          std::lock_guard lock(s->thread->mutex());
          if (s->answered) {
            got = s->answer;
            done = true;
          }
        }
        if (done) break;
        if (s->options.stop_requested && s->options.stop_requested()) {
          got.reply = kReplyCancel;
          got.end_script = true;
          break;
        }
      }
      if (!s->thread->Run([s] {
            CloseBalloon(s);
            s->persona->StopTalking();
            if (s->hidden) s->persona->Hide();
          })) {
        return false;
      }
    }
    // A window that does not wait takes no answer, even when it was clicked away.
    if (!waits) {
      got.reply = kReplyNone;
      got.choice_index = -1;
    }
    *answer = got;
    return true;
  } catch (...) {
    return false;
  }
}

bool Announce(DesktopSession* s, const View& view) noexcept {
  try {
    s->idle_up = false;
    return s->thread->Run([&] {
      if (PutUp(s, view, false) && s->balloon) {
        s->balloon_timer = g_timeout_add_seconds(ReadingSeconds(view.message), BalloonTimeUp, s);
      }
      MoveBackProblems(s);
    });
  } catch (...) {
    return false;
  }
}

bool Conceal(DesktopSession* s, bool resident) noexcept {
  try {
    s->idle_up = resident;
    return s->thread->Run([&] {
      s->resident = resident;
      ShowIdle(s);
    });
  } catch (...) {
    return false;
  }
}

int PollClick(DesktopSession* s, bool resident) noexcept {
  try {
    if (resident && !s->idle_up) {
      s->idle_up = true;
      if (!s->thread->Run([&] {
            s->resident = true;
            if (!s->balloon) ShowIdle(s);
          })) {
        return -1;
      }
    }
    if (s->thread->lost()) return -1;
    std::lock_guard lock(s->thread->mutex());
    int click = s->click;
    s->click = kReplyNone;
    return click;
  } catch (...) {
    return -1;
  }
}

void TakeProblems(DesktopSession* s, std::vector<std::string>* lines) noexcept {
  try {
    std::lock_guard lock(s->thread->mutex());
    for (auto& line : s->problems) lines->push_back(std::move(line));
    s->problems.clear();
  } catch (...) {
  }
}

void Close(DesktopSession* s) noexcept {
  try {
    bool closed = s->thread->Run([s] {
      CloseBalloon(s);
      s->status.reset();
      s->persona.reset();
      s->art.reset();
    });
    if (!closed) return;  // the drawing thread stopped with the display: leave it all be
    s->voice.reset();
    delete s;
  } catch (...) {
  }
}

const DesktopApi kTable = {kDesktopModuleVersion, Open, Present, Announce, Conceal, PollClick,
                           TakeProblems,          Close};

}  // namespace
}  // namespace quillora::engine

extern "C" __attribute__((visibility("default"))) const quillora::engine::DesktopApi*
QuilloraDesktopEngine() {
  return &quillora::engine::kTable;
}
