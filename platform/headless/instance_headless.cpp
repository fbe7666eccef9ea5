// Headless single-copy mutex: whether another copy holds it is up to the test.
#include "platform/headless/headless.h"
#include "platform/instance.h"

namespace headless {
namespace {
bool g_otherCopy = false;
std::vector<std::string> g_taken;
}  // namespace
void SetOtherCopyRunning(bool running) { g_otherCopy = running; }
std::vector<std::string>& MutexRequests() { return g_taken; }
void ResetInstance() {
  g_otherCopy = false;
  g_taken.clear();
}
}  // namespace headless

namespace instance {
bool TakeMutex(const std::string& name) {
  headless::g_taken.push_back(name);
  return !headless::g_otherCopy;
}
}  // namespace instance
