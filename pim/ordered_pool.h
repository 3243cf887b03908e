// Work done on several threads and handed back in the order it was given: the import parses
// messages on worker threads while one writer stores them, in their order.
//
// Internal to pim/. Add gives a job to the workers; then every job at the front that is done is
// handed to finish on the calling thread, in the order the jobs were added. No more than window
// jobs, and no more than max_weight of their weights (say, their bytes), are pending at once
// beyond the newest (Add waits for the oldest), so memory stays bounded whatever the number and
// size of the jobs. Drain waits for and finishes all that are left. The work function runs on
// the workers and must not throw; finish runs on the caller's thread only.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quillora::pim {

template <class Job>
class OrderedPool {
 public:
  OrderedPool(std::function<void(Job&)> work, std::function<void(Job&)> finish, size_t threads,
              size_t window, size_t max_weight)
      : work_(std::move(work)),
        finish_(std::move(finish)),
        window_(window ? window : 1),
        max_weight_(max_weight) {
    for (size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { Run(); });
  }
  OrderedPool(const OrderedPool&) = delete;
  OrderedPool& operator=(const OrderedPool&) = delete;
  ~OrderedPool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_workers_.notify_all();
    for (auto& t : workers_) t.join();
  }

  void Add(Job job, size_t weight) {
    auto slot = std::make_shared<Slot>();
    slot->job = std::move(job);
    slot->weight = weight;
    if (workers_.empty()) {
      work_(slot->job);
      finish_(slot->job);
      return;
    }
    {
      std::lock_guard lock(mutex_);
      pending_.push_back(slot);
      todo_.push_back(slot);
      weight_ += weight;
    }
    wake_workers_.notify_one();
    FinishReady(false);
    while (Full()) FinishReady(true);
  }

  void Drain() {
    while (pending_size() > 0) FinishReady(true);
  }

 private:
  struct Slot {
    Job job;
    size_t weight = 0;
    bool done = false;
  };

  size_t pending_size() {
    std::lock_guard lock(mutex_);
    return pending_.size();
  }

  bool Full() {
    std::lock_guard lock(mutex_);
    return pending_.size() > 1 && (pending_.size() > window_ || weight_ > max_weight_);
  }

  // Finishes the done jobs at the front; with wait, first waits for the oldest to be done.
  void FinishReady(bool wait) {
    for (;;) {
      std::shared_ptr<Slot> front;
      {
        std::unique_lock lock(mutex_);
        if (pending_.empty()) return;
        if (wait) done_.wait(lock, [&] { return pending_.front()->done; });
        if (!pending_.front()->done) return;
        front = pending_.front();
        pending_.pop_front();
        weight_ -= front->weight;
      }
      wait = false;
      finish_(front->job);
    }
  }

  void Run() {
    for (;;) {
      std::shared_ptr<Slot> slot;
      {
        std::unique_lock lock(mutex_);
        wake_workers_.wait(lock, [&] { return stopping_ || !todo_.empty(); });
        if (stopping_) return;
        slot = todo_.front();
        todo_.pop_front();
      }
      work_(slot->job);
      {
        std::lock_guard lock(mutex_);
        slot->done = true;
      }
      done_.notify_all();
    }
  }

  std::function<void(Job&)> work_;
  std::function<void(Job&)> finish_;
  size_t window_;
  size_t max_weight_;
  size_t weight_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_workers_;
  std::condition_variable done_;
  std::deque<std::shared_ptr<Slot>> pending_;  // added, not yet finished, in order
  std::deque<std::shared_ptr<Slot>> todo_;     // added, not yet taken by a worker
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace quillora::pim
