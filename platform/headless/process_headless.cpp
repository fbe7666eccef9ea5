// Headless processes: nothing is run; starts and waits are recorded, and a
// test may act for the started script.
#include "platform/process.h"

namespace headless {
void RecordStart(const std::string& commandLine, bool waited);
void RecordSleep(uint32_t ms);
}  // namespace headless

namespace proc {
void StartHidden(const std::string& commandLine) { headless::RecordStart(commandLine, false); }
bool RunHiddenAndWait(const std::string& commandLine, uint32_t) {
  headless::RecordStart(commandLine, true);
  return true;
}
void Sleep(uint32_t ms) { headless::RecordSleep(ms); }
}  // namespace proc
