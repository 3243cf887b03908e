// The persona's sounds and voice: a step's sound played through the desktop's sound service
// (libcanberra) and, when the setting asks for it, its message spoken (libespeak-ng).
//
// Both run on a thread of their own that waits for work, so a missing sound device, a slow
// sound server or a long message never holds up a window; where nothing can be played the
// persona stays silent.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillora::engine::desktop {

class Voice {
 public:
  /// problem is called (on the voice's thread) with one line for each sound that cannot be
  /// played and when speech cannot be had.
  Voice(bool speak, std::function<void(const std::string&)> problem);
  ~Voice();
  /// Plays a sound file, or the desktop's event sound a name stands for ("NewMail",
  /// "Reminder"); returns at once.
  void Play(const std::string& sound);
  /// Speaks the text (when speaking is on), cutting short what was being said; at once.
  void Say(const std::string& text);

 private:
  void Run();
  struct Job {
    bool speech;
    std::string text;
  };
  bool speak_;
  std::function<void(const std::string&)> problem_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace quillora::engine::desktop
