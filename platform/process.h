// Starting the command scripts.
#pragma once

#include <cstdint>
#include <string>

namespace proc {

// Starts a command line hidden (no console window) and returns at once;
// whether it started is not reported.
void StartHidden(const std::string& commandLine);
// Starts a command line hidden and waits until its process has ended, at most
// timeoutMs. False when it could not be started or did not end in time.
bool RunHiddenAndWait(const std::string& commandLine, uint32_t timeoutMs);
void Sleep(uint32_t ms);

}  // namespace proc
