// What start-up learns of the system: tray client, OS version and name, own version.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// "ProgramFilesDir" under HKLM; empty when the key or the value is missing.
// Throws std::runtime_error when the value is there but is not a string.
std::string GetProgramFilesDir();
// Searches the tree under `root` for `fileName`; `folder` gets the found path up
// to and including its last backslash. An empty root is not searched.
bool FindFileInTree(const std::string& root, const std::string& fileName, std::string& folder);
// The version the system really runs (RtlGetVersion); where that call is
// missing, the system's version record, and 0.0 when the system refuses every
// record size up to kMaxOsVersionRecordSize.
void GetOsVersion(int32_t& major, int32_t& minor, int32_t& build);
// The FileVersion string of the file's version information, or "0.0.0.0".
std::string GetFileVersionText(const std::string& path);

inline constexpr uint32_t kBasicOsVersionRecordSize = 148;
inline constexpr uint32_t kMaxOsVersionRecordSize = 4096;
inline constexpr std::size_t kTreeSearchBufferSize = 501;
inline constexpr const char* kTrayClientExe = "utm5_wintray.exe";

// Windows 11 still calls itself 10.0; its builds start here.
inline constexpr int32_t kFirstWindows11Build = 22000;

// The OS name for a version text such as "5.1" and its build number (which
// tells Windows 11 from 10 in "10.0"); empty for any other version.
std::string OsNameFor(const std::string& versionText, int32_t build);

// The start-up steps built on them.
//
// The tray-client probe: GetProgramFilesDir is read at its place in start-up,
// the search under it runs on a thread of its own (a big Program Files takes
// seconds), and TrayClientDir and TrayClientStatus are set when they are
// first needed: AwaitTrayClientSearch waits for the search, and whatever reads
// them calls it first. Nothing pending: it does nothing. An error that ended
// the search is thrown there, once.
//
// Plan records the root; Start begins the search (once the main window is up,
// so that it competes with nothing the user is waiting to see); Await starts
// a planned search that has not begun yet.
void PlanTrayClientSearch(const std::string& root);
void StartTrayClientSearch();
void AwaitTrayClientSearch();
// At the end of the program: a search still running is let go unseen.
void AbandonTrayClientSearch();
bool ProbeOs();  // false: the program does not run on this system
void ProbeOsName();
void ProbeVersion();
