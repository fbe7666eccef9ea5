#include "capture/WorkingFiles.h"

#include "capture/NetshCommands.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/process.h"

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

// Whether a folder can stand between quotes in a script line and in the
// command line that starts a script: its OEM form is exact (a best-fit
// stand-in would turn a fullwidth quote into a real one), and neither form
// holds what cmd reads as syntax even between quotes: '"', '%' or a control
// character.
bool ScriptSafe(const std::string& dir, std::string& oemDir) {
  if (!cp::Utf8ToOemExact(dir, oemDir)) return false;
  for (const std::string* s : {&dir, static_cast<const std::string*>(&oemDir)})
    for (unsigned char c : *s)
      if (c == '"' || c == '%' || c < 0x20) return false;
  return true;
}

// The temporary folder as the scripts can carry it: as it is, else its short
// form; false when neither will do.
bool ChooseScriptFolder(std::string& dir, std::string& oemDir) {
  if (dir.empty()) return false;  // bare names would point into the system folder the scripts run in
  if (ScriptSafe(dir, oemDir)) return true;
  std::string shortDir;
  if (!files::ShortPath(dir, shortDir) || !ScriptSafe(shortDir, oemDir)) return false;
  dir = shortDir;
  return true;
}

// The folder as a message shows it: control characters as '?'.
std::string Printable(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  return out;
}

bool WriteScripts(const std::string& dir, const std::string& oemDir, WorkingFiles& work) {
  const std::string dumpPath = dir + netsh::kDumpScript;
  const std::string switchPath = dir + netsh::kSwitchScript;
  const std::string rollbackPath = dir + netsh::kRollbackScript;
  return work.dumpScript.Create(dumpPath) && work.rollbackScript.Create(rollbackPath) &&
         work.switchScript.Create(switchPath) && work.dumpScript.Write(DumpScriptText(oemDir)) &&
         work.rollbackScript.Write(RollbackScriptText(oemDir)) &&
         work.switchScript.Write(PlaceholderScriptText()) && work.switchScript.Close() &&
         work.dumpScript.Close() && work.rollbackScript.Close();
}

// The command that starts a working script; false when there is no system
// folder to take the interpreter from.
bool ScriptCommandFor(const std::string& tempDir, const char* name, proc::Command& command) {
  const std::string systemFolder = proc::SystemFolder();
  if (systemFolder.empty()) return false;
  command = netsh::ScriptCommand(systemFolder, tempDir + name);
  return true;
}

}  // namespace

void StartScript(const std::string& tempDir, const char* name) {
  proc::Command command;
  if (ScriptCommandFor(tempDir, name, command)) proc::StartHidden(command);
}

bool RunScriptAndWait(const std::string& tempDir, const char* name, uint32_t timeoutMs) {
  proc::Command command;
  return ScriptCommandFor(tempDir, name, command) && proc::RunHiddenAndWait(command, timeoutMs);
}

PrepareOutcome PrepareWorkingFiles(RunState& rs, WorkingFiles& work) {
  rs.TempDir = GetTempDir();
  // cmd.exe reads a script in the OEM code page: the folder goes in converted.
  std::string oemDir;
  if (!ChooseScriptFolder(rs.TempDir, oemDir))
    return rs.TempDir.empty() ? PrepareOutcome::NoTempDir : PrepareOutcome::UnusableTempDir;
  // What an earlier run's dump left must never pass for this run's.
  if (!files::Remove(rs.TempDir + netsh::kListing) || !files::Remove(rs.TempDir + netsh::kDump))
    return PrepareOutcome::StaleFilesKept;
  if (!WriteScripts(rs.TempDir, oemDir, work)) {
    // Nothing more goes into them; what was written stays for the user to see.
    for (files::OutFile* f : {&work.dumpScript, &work.rollbackScript, &work.switchScript})
      if (f->IsOpen()) f->Close();
    return PrepareOutcome::ScriptsNotWritten;
  }
  // The listing is read once the dump has ended; a dump that hangs is given up
  // on after the bound and the listing read as it is then. Only a dump that
  // ended counts as the way back (Start checks it).
  rs.DumpEnded = RunScriptAndWait(rs.TempDir, netsh::kDumpScript, kDumpWaitMs);
  return PrepareOutcome::Ready;
}

std::string PrepareFailureText(PrepareOutcome outcome, const std::string& tempDir) {
  switch (outcome) {
    case PrepareOutcome::NoTempDir:
      return std::string(kWriteFailureMessage) + "\n\r" + kNoTempDirNote;
    case PrepareOutcome::UnusableTempDir:
      return std::string(kWriteFailureMessage) + "\n\r" + kUnusableTempDirNote + Printable(tempDir);
    default:
      return kWriteFailureMessage;
  }
}

bool RemoveWorkingFiles(const std::string& tempDir) {
  for (const char* name :
       {netsh::kDumpScript, netsh::kListing, netsh::kSwitchScript, netsh::kRollbackScript, netsh::kDump}) {
    if (!files::Remove(tempDir + name)) return false;
  }
  return true;
}
