// Everything the program knows during a run. One instance, shared by the
// windows' handlers and touched only by the user-interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/worker.h"

class TfrmMain;
class TfrmHelp;
class TfrmMail;

inline constexpr int MaxConnections = 16;

// Per-connection tables, indexed by slot number 1..16 (index 0 is unused).
using SlotTexts = std::array<std::string, MaxConnections + 1>;

// What the tray-client search found. The search's thread alone writes it;
// the user-interface thread reads it once the search has ended.
struct TrayClientFound {
  bool found = false;
  std::string folder;
  std::exception_ptr error;  // what ended the search early
};

// The tray-client search (EnvironmentProbe.cpp): planned at start-up, run
// on its own thread once the main window is up.
struct TrayClientSearch {
  std::string root;  // where to search; empty: nothing to search
  bool started = false;
  worker::Thread thread;
  std::shared_ptr<TrayClientFound> result;  // null: no search pending
};

struct RunState {
  TfrmMain* frmMain = nullptr;
  files::OutFile dumpScript;      // dmpnetsh.cmd
  files::InFile listing;          // netcfg.txt, open from parsing until the main window closes
  files::OutFile switchScript;    // newnetsh.cmd
  files::OutFile rollbackScript;  // restore.cmd
  std::string TempDir;            // with its trailing separator
  std::string CurLine;
  int32_t QuotePos = 0;
  bool InterfaceSeen = false;
  std::string ProgramVersion;
  bool ProviderMatch = false;
  std::string SwitchedIPs;
  SlotTexts ConnNames, ConnIPs, ConnGateways, ConnDns1, ConnDns2;
  std::string OemName;  // bytes in the OEM code page
  SlotTexts ConnMarks;
  bool SwitchStarted = false;
  bool DumpEnded = false;         // this run's dump script ended within its bound
  bool SwitchInProgress = false;  // from a started switch-over until its last countdown ends
  bool CheckPending = false;
  bool PingOk = false;
  uint8_t ConnCount = 0;
  bool DnsPending = false;
  int32_t TickCount = 0;
  int32_t OsMajor = 0;
  int32_t OsMinor = 0;
  int32_t OsBuild = 0;  // tells Windows 11 from 10, which share 10.0
  std::string OsName;
  uint8_t SwitchedCount = 0;
  bool DhcpOn = false;
  std::string TrayClientDir;  // both set when first needed: AwaitTrayClientSearch
  std::string TrayClientStatus;
  TrayClientSearch trayClientSearch;
  std::string ReportText;
  TfrmHelp* frmHelp = nullptr;
  TfrmMail* frmMail = nullptr;
};

extern RunState rs;

// Back to the start values (closes any open file); for tests and tools.
void ResetRunState();
