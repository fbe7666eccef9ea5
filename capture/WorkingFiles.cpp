#include "capture/WorkingFiles.h"

#include "capture/NetshCommands.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/ui.h"
#include "startup/RunState.h"
#include "startup/Unit1.h"

std::string GetTempDir() {
  uint32_t size = 1023;
  std::string dir;
  // A longer path is reported by the length it needs; ask again with that, a
  // few times in case the folder changes between the calls.
  for (int attempt = 0; attempt < 3; ++attempt) {
    uint32_t n = files::QueryTempPath(size, dir);
    if (n == 0) return "";
    if (n <= size) return dir;
    size = n;
  }
  return "";
}

namespace {

std::string DumpScriptText(const std::string& oemDir) {
  return netsh::ShowConfigLine(oemDir) + netsh::kLineSeparator + netsh::DumpLine(oemDir) + netsh::kScriptEnd;
}

std::string RollbackScriptText(const std::string& oemDir) {
  return netsh::ExecDumpLine(oemDir) + netsh::kScriptEnd;
}

// newnetsh.cmd until a switch-over rewrites it.
std::string PlaceholderScriptText() { return std::string(" ") + netsh::kScriptEnd; }

bool WriteScripts() {
  const std::string& dir = rs.TempDir;
  // cmd.exe reads a script in the OEM code page: the folder goes in converted.
  const std::string oemDir = cp::Utf8ToOem(dir);
  const std::string dumpPath = dir + netsh::kDumpScript;
  const std::string switchPath = dir + netsh::kSwitchScript;
  const std::string rollbackPath = dir + netsh::kRollbackScript;
  return rs.dumpScript.Create(dumpPath) && rs.rollbackScript.Create(rollbackPath) &&
         rs.switchScript.Create(switchPath) && rs.dumpScript.Write(DumpScriptText(oemDir)) &&
         rs.rollbackScript.Write(RollbackScriptText(oemDir)) &&
         rs.switchScript.Write(PlaceholderScriptText()) && rs.switchScript.Close() && rs.dumpScript.Close() &&
         rs.rollbackScript.Close();
}

}  // namespace

bool PrepareWorkingFiles() {
  rs.TempDir = GetTempDir();
  bool written = false;
  try {
    written = WriteScripts();
  } catch (...) {
    written = false;
  }
  if (!written) {
    // Nothing more goes into them; what was written stays for the user to see.
    for (files::OutFile* f : {&rs.dumpScript, &rs.rollbackScript, &rs.switchScript})
      if (f->IsOpen()) f->Close();
    ui::ShowMessage(kWriteFailureMessage);
    ui::app::Terminate();
    return false;
  }
  // The listing is read once the dump has ended; a dump that hangs is given up
  // on after the bound and the listing read as it is then.
  proc::RunHiddenAndWait(netsh::ScriptCommandLine(rs.TempDir, netsh::kDumpScript), kDumpWaitMs);
  return true;
}

void TfrmMain::FormClose() {
  if (rs.listing.IsOpen()) rs.listing.Close();
  for (const char* name :
       {netsh::kDumpScript, netsh::kListing, netsh::kSwitchScript, netsh::kRollbackScript, netsh::kDump}) {
    if (!files::Delete(rs.TempDir + name)) {
      ui::ShowMessage(kCleanupFailureMessage + rs.TempDir);
      return;
    }
  }
}
