// What start-up learns of the system: tray client, OS version and name, own version.
#pragma once

#include <cstdint>
#include <string>

std::string GetProgramFilesDir();
bool FindFileInTree(const std::string& root, const std::string& fileName, std::string& folder);
void GetOsVersion(int32_t& major, int32_t& minor);
std::string GetFileVersionText(const std::string& path);

// The start-up steps built on them.
void ProbeTrayClient();
bool ProbeOs();  // false: the system is refused, its message shown and the end requested
void ProbeOsName();
void ProbeVersion();
