// The drawing thread: GTK's loop on a thread of its own, tasks handed to it, a lost display.
#include "engine/desktop/desktop_thread.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

namespace quillora::engine::desktop {
namespace {

DrawingThread* reporting_thread = nullptr;

#ifdef GDK_WINDOWING_X11
// Xlib calls this when the connection to the X server breaks, and ends the process if it
// returns. It does not return: the thread marks itself lost and stops here, holding whatever
// it held, while the program goes on with another engine. Xlib calls it holding the display's
// user lock (meant for the thread that then ends the process); that lock is given back, so the
// libraries that close their displays as the process ends do not wait for this thread.
int DisplayGone(Display* display) {
  if (reporting_thread) reporting_thread->MarkLost();
  XUnlockDisplay(display);
  for (;;) pause();
  return 0;
}
#endif

struct Task {
  std::function<void()> run;
  DrawingThread* thread;
  bool done = false;
};

gboolean RunTask(gpointer data) {
  auto* task = static_cast<Task*>(data);
  task->run();
  {
    std::lock_guard lock(task->thread->mutex());
    task->done = true;
  }
  task->thread->Notify();
  return G_SOURCE_REMOVE;
}

}  // namespace

DrawingThread& Drawing() {
  static auto* thread = new DrawingThread;  // never destroyed: its thread runs to the end
  return *thread;
}

bool DrawingThread::Start(std::string* error) {
  {
    std::lock_guard lock(mutex_);
    if (running_) return !lost_;
  }
  struct Opened {
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false, ok = false;
    std::string error;
  };
  auto opened = std::make_shared<Opened>();
  std::thread([this, opened] {
    // A write to a display that went away must come back as an error here, not end the process.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    // Placement and keep-above need X; a Wayland-only session still gets a window.
    gdk_set_allowed_backends("x11,*");
    bool ok = gtk_init_check(nullptr, nullptr);
    {
      std::lock_guard lock(opened->mutex);
      opened->ok = ok;
      if (!ok) {
        const char* display = g_getenv("DISPLAY");
        opened->error = std::string("no display can be opened") +
                        (display && *display ? std::string(" (DISPLAY=") + display + ")" : "");
      }
    }
    if (ok) {
#ifdef GDK_WINDOWING_X11
      if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
        reporting_thread = this;
        XSetIOErrorHandler(DisplayGone);
      }
#endif
    }
    {
      std::lock_guard lock(opened->mutex);
      opened->finished = true;
    }
    opened->changed.notify_all();
    if (ok) gtk_main();
  }).detach();
  std::unique_lock lock(opened->mutex);
  opened->changed.wait(lock, [&] { return opened->finished; });
  if (!opened->ok) {
    *error = opened->error;
    return false;
  }
  std::lock_guard own(mutex_);
  running_ = true;
  return true;
}

bool DrawingThread::Run(std::function<void()> task) {
  // Left to the thread when the display goes away while it runs: it may still point at it.
  auto* posted = new Task{std::move(task), this};
  {
    std::lock_guard lock(mutex_);
    if (lost_ || !running_) {
      delete posted;
      return false;
    }
  }
  g_main_context_invoke(nullptr, RunTask, posted);
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return posted->done || lost_; });
  if (!posted->done) return false;
  lock.unlock();
  delete posted;
  return true;
}

bool DrawingThread::WaitUntil(const std::function<bool()>& done, double slice) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::duration<double>(slice), [&] { return lost_ || done(); });
  return !lost_;
}

void DrawingThread::Notify() { changed_.notify_all(); }

bool DrawingThread::lost() const {
  std::lock_guard lock(mutex_);
  return lost_;
}

void DrawingThread::MarkLost() {
  {
    std::lock_guard lock(mutex_);
    lost_ = true;
  }
  changed_.notify_all();
}

}  // namespace quillora::engine::desktop
