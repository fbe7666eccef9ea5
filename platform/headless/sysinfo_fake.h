// The system facts behind platform/sysinfo.h in the headless backend, set by tests.
// headless::Reset() brings them back to the defaults: no registry value, a
// version 6.1 (build 7601) system that takes records of 148 and 156 bytes and
// whose RtlGetVersion agrees with its version record, no version resources,
// an empty own path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/sysinfo.h"

namespace headless {

void SetRegistryValue(const std::string& key, const std::string& name, sysinfo::RegValue kind,
                      const std::string& text = "");

// The version record's answer (GetVersionEx).
void SetOsVersion(int32_t major, int32_t minor, int32_t build = 7601);
// RtlGetVersion's answer, where it differs from the record's: Windows 8.1, 10
// and 11 tell a program without their ids in its manifest 6.2 in the record.
void SetTrueOsVersion(int32_t major, int32_t minor, int32_t build);
// An ntdll without RtlGetVersion, or a call that fails: only the record answers.
void RemoveTrueOsVersion();
// The record sizes the system accepts; an empty list refuses every size.
void SetAcceptedVersionRecordSizes(std::vector<uint32_t> sizes);
// Every record size asked for, in order.
const std::vector<uint32_t>& VersionRecordSizesTried();

// Every tree search begun, in order. A copy: searches may run on other threads.
struct TreeSearch {
  std::string root, fileName;
  std::size_t bufBytes;
  bool ended;  // the search has returned
};
std::vector<TreeSearch> TreeSearches();
// While the gate is closed, tree searches wait at it before they walk the
// tree, as on a slow disk. It is open at first and after a reset, which lets
// every waiting search go on.
void CloseTreeSearchGate();
void OpenTreeSearchGate();
// Tree searches throw std::runtime_error(message) once past the gate, as a
// search that breaks down would; an empty message (the default) stops that.
void SetTreeSearchError(const std::string& message);
// Waits until `count` tree searches have begun; false after timeoutMs.
bool WaitForTreeSearches(std::size_t count, uint32_t timeoutMs);

// A file's version information.
struct VersionResource {
  // "\VarFileInfo\Translation": missing when unset.
  std::optional<std::vector<unsigned char>> translation;
  // String values by full sub-block path ("\StringFileInfo\041904E3\FileVersion").
  // Reported with their length plus the terminating zero.
  std::vector<std::pair<std::string, std::string>> strings;
};
// One translation entry as the system stores it: two little-endian words.
std::vector<unsigned char> TranslationEntry(uint16_t language, uint16_t codePage);
void SetVersionResource(const std::string& path, VersionResource resource);

void SetOwnExePath(const std::string& path);

// Back to the defaults above (part of headless::Reset).
void ResetSysInfo();

}  // namespace headless
