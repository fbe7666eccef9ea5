// What start-up learns of the system: tray client, OS version and name, own version.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "platform/worker.h"
#include "state/RunState.h"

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

// The tray-client probe. GetProgramFilesDir is read at its place in start-up;
// the search under it walks the whole tree (a big Program Files takes
// seconds), so it runs on a thread of its own, and TrayClientDir and
// TrayClientStatus are filled in when the report first needs them. The main
// window owns the search: a search still running when it goes is let go
// unseen (the process's end stops it).
class TrayClientSearch {
 public:
  // Records where to search (empty: nothing to search); nothing runs yet.
  void Plan(const std::string& root);
  // Begins the planned search on its own thread; once only.
  void Start();
  // Waits for the search (starting it if it has not begun) and fills in
  // rs.TrayClientDir and rs.TrayClientStatus. Nothing pending: does nothing.
  // An error that ended the search is thrown here, once.
  void Await(RunState& rs);

 private:
  // What the search found: its thread alone writes it, the user-interface
  // thread reads it once the search has ended.
  struct Found {
    bool found = false;
    std::string folder;
    std::exception_ptr error;  // what ended the search early
  };
  std::string root_;
  bool started_ = false;
  std::shared_ptr<Found> result_;  // null: no search pending
  worker::Thread thread_;
};

// The other start-up steps; each fills its part of the run state.
bool ProbeOs(RunState& rs);          // OsMajor..OsBuild; false: the program does not run on this system
void ProbeOsName(RunState& rs);      // OsName
void ProbeVersion(RunState& rs);     // ProgramVersion
