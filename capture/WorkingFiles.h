// The working files in the temporary folder and the scripts that run netsh.
#pragma once

#include <string>

std::string GetTempDir();
// Writes the three scripts, runs the dump script; false after a reported write failure.
bool PrepareWorkingFiles();
