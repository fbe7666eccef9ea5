// Headless processes: nothing is run; starts and waits are recorded, and a
// test may act for the started script.
#include "platform/process.h"

namespace headless {
void RecordStart(const proc::Command& command, bool waited);
void RecordSleep(uint32_t ms);
const std::string& SystemFolderForBackend();
bool WaitOutcome();
}  // namespace headless

namespace proc {
std::string SystemFolder() { return headless::SystemFolderForBackend(); }
void StartHidden(const Command& command) { headless::RecordStart(command, false); }
bool RunHiddenAndWait(const Command& command, uint32_t) {
  headless::RecordStart(command, true);
  return headless::WaitOutcome();
}
void Sleep(uint32_t ms) { headless::RecordSleep(ms); }
}  // namespace proc
