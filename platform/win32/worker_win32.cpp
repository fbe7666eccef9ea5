// A job on a thread of its own: CreateThread, and the thread's handle to wait on.
#include <windows.h>

#include <memory>

#include "platform/worker.h"

namespace worker {

struct Thread::Peer {
  HANDLE thread;
};

namespace {

DWORD WINAPI Entry(LPVOID param) {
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
  DWORD id = 0;
  HANDLE h = CreateThread(nullptr, 0, Entry, owned.get(), 0, &id);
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
