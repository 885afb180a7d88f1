#pragma once
// A fixed pool of threads that run jobs in the order they come, with a bound
// on the jobs waiting. The web server's polling threads hand it the work that
// may block (the database, building a page), so they go on serving others.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vantrel::service {

class WorkQueue {
 public:
  WorkQueue(std::size_t threads, std::size_t max_waiting);
  // Runs what is waiting, then joins.
  ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  // False, with nothing queued, when `max_waiting` jobs are waiting or the queue is closing.
  bool Post(std::function<void()> job);

 private:
  void Work();

  const std::size_t max_waiting_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  bool closing_ = false;
  std::vector<std::jthread> threads_;  // last: they start once the rest is ready
};

}  // namespace vantrel::service
