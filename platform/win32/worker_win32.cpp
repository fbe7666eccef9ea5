// A job on a thread of its own: _beginthreadex, and the thread's handle to wait on.
#include <windows.h>
#include <process.h>

#include <memory>

#include "platform/worker.h"

namespace worker {

struct Thread::Peer {
  HANDLE thread;
};

namespace {

unsigned __stdcall Entry(void* param) {
  // The thread owns its job and frees it when the job is done.
  std::unique_ptr<std::function<void()>> job(static_cast<std::function<void()>*>(param));
  // No exception may cross the system's frame below this one.
  try {
    (*job)();
  } catch (...) {
  }
  return 0;
}

}  // namespace

void Thread::Start(std::function<void()> job) {
  LetGo();
  auto owned = std::make_unique<std::function<void()>>(std::move(job));
  // _beginthreadex rather than CreateThread: jobs use the C run-time. The
  // job runs below normal priority so that it never slows down the window
  // the user waits for.
  auto h = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, Entry, owned.get(), CREATE_SUSPENDED, nullptr));
  if (h) {
    SetThreadPriority(h, THREAD_PRIORITY_BELOW_NORMAL);
    ResumeThread(h);
  }
  if (!h) {
    try {
      (*owned)();
    } catch (...) {
    }
    return;
  }
  owned.release();  // the thread's now
  peer_ = new Peer{h};
}

bool Thread::Wait(uint32_t timeoutMs) {
  if (!peer_) return true;
  return WaitForSingleObject(peer_->thread, timeoutMs == kForever ? INFINITE : timeoutMs) == WAIT_OBJECT_0;
}

void Thread::LetGo() {
  if (!peer_) return;
  // Closing the handle leaves the thread running; the process's end stops it.
  CloseHandle(peer_->thread);
  delete peer_;
  peer_ = nullptr;
}

}  // namespace worker
