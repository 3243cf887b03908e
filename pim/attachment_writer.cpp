// Writing large attachments on a thread of their own, in the order they were queued.
#include "pim/attachment_writer.h"

namespace quillora::pim {
namespace {

// At most this many bytes wait to be written: the writer runs ahead of the disk by no more.
constexpr std::uint64_t kMaxQueuedBytes = 64 * 1024 * 1024;

}  // namespace

AttachmentWriter::AttachmentWriter() : thread_([this] { Run(); }) {}

AttachmentWriter::~AttachmentWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  thread_.join();
}

void AttachmentWriter::Append(platform::AppendFile& file, std::string bytes) {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return queue_.empty() || queued_bytes_ < kMaxQueuedBytes; });
  queued_bytes_ += bytes.size();
  queue_.push_back(Task{&file, std::move(bytes)});
  lock.unlock();
  work_.notify_one();
}

bool AttachmentWriter::Wait(bool* out_of_space) {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return queue_.empty() && !busy_; });
  *out_of_space = out_of_space_;
  return !failed_;
}

bool AttachmentWriter::Failed(bool* out_of_space) {
  std::lock_guard lock(mutex_);
  *out_of_space = out_of_space_;
  return failed_;
}

void AttachmentWriter::Clear() {
  std::lock_guard lock(mutex_);
  failed_ = out_of_space_ = false;
}

void AttachmentWriter::Run() {
  for (;;) {
    Task task;
    bool drop = false;
    {
      std::unique_lock lock(mutex_);
      work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and everything written
      task = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      drop = failed_;
    }
    bool written = drop || task.file->Append(task.bytes);
    {
      std::lock_guard lock(mutex_);
      if (!written) {
        failed_ = true;
        out_of_space_ = task.file->out_of_space();
      }
      queued_bytes_ -= task.bytes.size();
      busy_ = false;
    }
    done_.notify_all();
  }
}

}  // namespace quillora::pim
