// The desktop module's drawing thread: GTK runs there, and the program's thread hands it work.
//
// Everything that touches the toolkit runs on this one thread, in GTK's main loop; the program's
// thread posts a task and waits for it. There is one such thread per process, started with the
// first desktop engine and kept until the process ends (GTK is opened once per process). When the
// display goes away, Xlib reports it on this thread, which then stops for good (the toolkit cannot
// be used again): every wait ends with false, and nothing the stopped thread held is freed.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace quillora::engine::desktop {

class DrawingThread {
 public:
  /// Starts the thread and opens the display there (x11 preferred, as placement needs it); false,
  /// with why in *error, when no display opens.
  bool Start(std::string* error);
  /// Runs task on the drawing thread and waits until it has run; false when the display went
  /// away first (the task may then never run, or never finish).
  bool Run(std::function<void()> task);
  /// Waits until done() holds (checked under the lock whenever Notify is called) or slice
  /// seconds pass; false when the display went away.
  bool WaitUntil(const std::function<bool()>& done, double slice);
  /// Wakes WaitUntil after a change made on the drawing thread.
  void Notify();
  /// The lock that guards what the two threads share.
  std::mutex& mutex() { return mutex_; }
  bool lost() const;
  /// The thread whose display went away (called on it by Xlib's handler).
  void MarkLost();

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool lost_ = false;
  bool running_ = false;
};

/// The process's drawing thread (not yet started).
DrawingThread& Drawing();

}  // namespace quillora::engine::desktop
