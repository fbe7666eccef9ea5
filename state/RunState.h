// What the windows share during a run: the connection table, the switch-over's
// progress and the report's inputs. One instance, made by the program before
// the windows and handed to them; touched only by the user-interface thread.
// The modules below the windows take it (or the parts they need) as arguments.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class TfrmMain;
class TfrmHelp;
class TfrmMail;

inline constexpr int MaxConnections = 16;

// Per-connection tables, indexed by slot number 1..16 (index 0 is unused).
using SlotTexts = std::array<std::string, MaxConnections + 1>;

struct RunState {
  TfrmMain* frmMain = nullptr;
  std::string TempDir;  // with its trailing separator
  std::string ProgramVersion;
  bool ProviderMatch = false;
  std::string SwitchedIPs;
  SlotTexts ConnNames, ConnIPs, ConnGateways, ConnDns1, ConnDns2;
  SlotTexts ConnMarks;
  bool SwitchStarted = false;
  bool DumpEnded = false;         // this run's dump script ended within its bound
  bool SwitchInProgress = false;  // from a started switch-over until its last countdown ends
  bool CheckPending = false;
  bool PingOk = false;
  uint8_t ConnCount = 0;
  int32_t OsMajor = 0;
  int32_t OsMinor = 0;
  int32_t OsBuild = 0;  // tells Windows 11 from 10, which share 10.0
  std::string OsName;
  uint8_t SwitchedCount = 0;
  std::string TrayClientDir;  // both filled in when the report first needs them
  std::string TrayClientStatus;
  std::string ReportText;
  TfrmHelp* frmHelp = nullptr;
  TfrmMail* frmMail = nullptr;
};
