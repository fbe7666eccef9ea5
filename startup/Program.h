#pragma once

// The named mutex that marks a running copy in the user's session.
inline constexpr const char* kSingleCopyMutex = "Local\\Nelvora.SingleCopy";
// Shown by a copy started while another runs; it then ends.
inline constexpr const char* kAlreadyRunningMessage = "Программа уже запущена.";

// The program: creates the three windows in order and runs the event loop.
// Returns the process's exit code, 0 on every path.
int NelvoraMain();
