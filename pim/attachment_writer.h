// The bytes of large attachments written to their files on a thread of their own.
//
// Internal to pim/. The store's writer hands each large attachment to this thread and goes on
// with the item's rows while the bytes go to the page cache and on to the disk; before its
// commit it waits here for all of them. Appends are written in the order they were queued.
// Once one fails, those after it are dropped until the failure is cleared: the file is of no
// use to the transaction that wrote it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/append_file.h"

namespace quillora::pim {

class AttachmentWriter {
 public:
  AttachmentWriter();
  /// Writes what is queued, then ends the thread.
  ~AttachmentWriter();
  AttachmentWriter(const AttachmentWriter&) = delete;
  AttachmentWriter& operator=(const AttachmentWriter&) = delete;

  /// Queues bytes for the end of the file, which must stay open until Wait has returned; waits
  /// while too many bytes are queued already.
  void Append(platform::AppendFile& file, std::string bytes);
  /// Waits until every queued append has been written. False when one failed since the last
  /// Clear; out_of_space then says whether for want of room on the disk.
  bool Wait(bool* out_of_space);
  /// Whether an append has failed since the last Clear, without waiting.
  bool Failed(bool* out_of_space);
  /// Forgets a failure (the transaction it belonged to has ended).
  void Clear();

 private:
  struct Task {
    platform::AppendFile* file = nullptr;
    std::string bytes;
  };
  void Run();

  std::mutex mutex_;
  std::condition_variable work_;  // a task is queued, or the thread is to end
  std::condition_variable done_;  // a task is done
  std::deque<Task> queue_;
  std::uint64_t queued_bytes_ = 0;
  bool busy_ = false;  // a task taken from the queue is being written
  bool failed_ = false;
  bool out_of_space_ = false;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once the members it uses are made
};

}  // namespace quillora::pim
