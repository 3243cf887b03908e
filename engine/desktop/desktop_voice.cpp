// Sounds through libcanberra and speech through libespeak-ng, on the voice's thread.
#include "engine/desktop/desktop_voice.h"

#include <canberra.h>
#include <espeak-ng/speak_lib.h>
#include <glib.h>

namespace quillora::engine::desktop {
namespace {

// A sound named like a file (a folder, an extension) is a file; any other is an event's name.
bool NamesAFile(const std::string& sound) {
  return sound.find('/') != std::string::npos || sound.find('\\') != std::string::npos ||
         sound.find('.') != std::string::npos;
}

const char* EventSound(const std::string& name) {
  if (g_ascii_strcasecmp(name.c_str(), "NewMail") == 0) return "message-new-email";
  if (g_ascii_strcasecmp(name.c_str(), "Reminder") == 0) return "alarm-clock-elapsed";
  return "bell";
}

}  // namespace

Voice::Voice(bool speak, std::function<void(const std::string&)> problem)
    : speak_(speak), problem_(std::move(problem)), thread_([this] { Run(); }) {}

Voice::~Voice() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void Voice::Play(const std::string& sound) {
  if (sound.empty()) return;
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back({false, sound});
  }
  wake_.notify_all();
}

void Voice::Say(const std::string& text) {
  if (!speak_ || text.empty()) return;
  {
    std::lock_guard lock(mutex_);
    // What was waiting to be said is old news once a new message is up.
    std::erase_if(jobs_, [](const Job& job) { return job.speech; });
    jobs_.push_back({true, text});
  }
  wake_.notify_all();
}

void Voice::Run() {
  ca_context* sounds = nullptr;
  bool sounds_tried = false, speech_tried = false, speech = false;
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return ending_ || !jobs_.empty(); });
      if (ending_) break;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    if (job.speech) {
      if (!speech_tried) {
        speech_tried = true;
        speech = espeak_Initialize(AUDIO_OUTPUT_PLAYBACK, 0, nullptr, 0) > 0;
        if (!speech) problem_("the persona cannot speak: no speech output could be opened");
      }
      if (!speech) continue;
      espeak_Cancel();
      espeak_Synth(job.text.c_str(), job.text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                   nullptr, nullptr);
      continue;
    }
    if (!sounds_tried) {
      sounds_tried = true;
      if (ca_context_create(&sounds) != CA_SUCCESS) sounds = nullptr;
      if (sounds) {
        ca_context_change_props(sounds, CA_PROP_APPLICATION_NAME, "Quillora",
                                CA_PROP_APPLICATION_ID, "quillora", nullptr);
      }
    }
    if (!sounds) continue;  // no sound service: silent
    int rc;
    if (NamesAFile(job.text)) {
      if (!g_file_test(job.text.c_str(), G_FILE_TEST_IS_REGULAR)) {
        problem_("the sound " + job.text + " is missing; the persona stays silent");
        continue;
      }
      rc = ca_context_play(sounds, 0, CA_PROP_MEDIA_FILENAME, job.text.c_str(), nullptr);
    } else {
      rc = ca_context_play(sounds, 0, CA_PROP_EVENT_ID, EventSound(job.text), nullptr);
    }
    // No device to play on is no fault of the file; a file the service cannot read is said.
    if (rc == CA_ERROR_CORRUPT || rc == CA_ERROR_NOTSUPPORTED) {
      problem_("the sound " + job.text + " cannot be played (" + ca_strerror(rc) + ")");
    }
  }
  if (speech) espeak_Terminate();
  if (sounds) ca_context_destroy(sounds);
}

}  // namespace quillora::engine::desktop
