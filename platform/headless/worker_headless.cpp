// A job on a thread of its own: std::thread, detached at once; its end is
// signalled through a state the thread and its owner share.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/headless/headless.h"
#include "platform/worker.h"

namespace {

struct State {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
};

// Threads still running, for tests that must see every job ended. Never
// freed: a thread that was let go may still reach it while the process ends.
struct Live {
  std::mutex m;
  std::condition_variable cv;
  int count = 0;
};
Live& Running() {
  static Live* live = new Live;
  return *live;
}

}  // namespace

namespace worker {

struct Thread::Peer {
  std::shared_ptr<State> state;
};

void Thread::Start(std::function<void()> job) {
  LetGo();
  auto state = std::make_shared<State>();
  {
    std::lock_guard<std::mutex> lock(Running().m);
    ++Running().count;
  }
  try {
    // The thread gets a copy of the job: should no thread come, the job runs here.
    std::thread([state, job]() mutable {
      try {
        job();
      } catch (...) {
      }
      job = nullptr;
      {
        std::lock_guard<std::mutex> lock(state->m);
        state->done = true;
        state->cv.notify_all();
      }
      state.reset();
      std::lock_guard<std::mutex> lock(Running().m);
      --Running().count;
      Running().cv.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    {
      std::lock_guard<std::mutex> lock(Running().m);
      --Running().count;
    }
    try {
      job();
    } catch (...) {
    }
    return;
  }
  peer_ = new Peer{state};
}

bool Thread::Wait(uint32_t timeoutMs) {
  if (!peer_) return true;
  State& s = *peer_->state;
  std::unique_lock<std::mutex> lock(s.m);
  if (timeoutMs == kForever) {
    s.cv.wait(lock, [&] { return s.done; });
    return true;
  }
  return s.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return s.done; });
}

void Thread::LetGo() {
  delete peer_;
  peer_ = nullptr;
}

}  // namespace worker

namespace headless {

bool WaitForWorkerThreads(uint32_t timeoutMs) {
  Live& live = Running();
  std::unique_lock<std::mutex> lock(live.m);
  return live.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return live.count == 0; });
}

}  // namespace headless
