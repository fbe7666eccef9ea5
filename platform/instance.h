// One copy of the program at a time.
#pragma once

#include <string>

namespace instance {

// Takes the named mutex that marks a running copy of the program in this
// user session and holds it until the process ends. False when another copy
// holds it already.
bool TakeMutex(const std::string& name);

}  // namespace instance
