// Work beside the user-interface thread: one job on a thread of its own.
//
// A job owns everything it touches (it holds it by value or by shared
// pointer). A job that is let go runs on unseen until it ends or the process
// does, so it must never reach into anything the program may free meanwhile.
// The MinGW toolchain's win32 thread model has no std::thread, hence this
// facility: _beginthreadex on Windows, std::thread in the headless backend.
#pragma once

#include <cstdint>
#include <functional>

namespace worker {

inline constexpr uint32_t kForever = 0xFFFFFFFF;

class Thread {
 public:
  Thread() = default;
  ~Thread() { LetGo(); }
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts `job` on a new thread, letting go of any earlier one. When the
  // system gives no thread, the job runs here and now: the work is never lost.
  // An error escaping the job ends it quietly: the job keeps its own errors.
  void Start(std::function<void()> job);
  // Waits at most timeoutMs (kForever: without a bound) for the job to end.
  // True: it has ended, or there is none.
  bool Wait(uint32_t timeoutMs);
  // Lets the job go without waiting for it.
  void LetGo();

  struct Peer;  // defined by each backend

 private:
  Peer* peer_ = nullptr;
};

}  // namespace worker
