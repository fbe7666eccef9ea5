// Starting the command scripts.
#pragma once

#include <cstdint>
#include <string>

namespace proc {

// A program to start: its full path, the whole command line (the program's
// quoted path first) and the folder it starts in. All UTF-8.
struct Command {
  std::string program;
  std::string commandLine;
  std::string folder;
};

// The system folder, where the command interpreter and netsh live, without a
// trailing separator; empty when the query fails.
std::string SystemFolder();
// Starts a program hidden (no console window) and returns at once; whether it
// started is not reported.
void StartHidden(const Command& command);
// Starts a program hidden and waits until its process has ended, at most
// timeoutMs. False when it could not be started or did not end in time.
bool RunHiddenAndWait(const Command& command, uint32_t timeoutMs);
void Sleep(uint32_t ms);

}  // namespace proc
