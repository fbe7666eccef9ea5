// The netsh command lines the scripts hold, the names of the working files,
// and how a script is started.
//
// Script text is 8-bit text in the OEM code page, the one cmd.exe reads a
// script in: callers pass the folder and connection names already converted
// (cp::Utf8ToOem). Every path in a script is quoted, so a folder with blanks
// stays one argument.
#pragma once

#include <string>

#include "platform/process.h"

namespace netsh {

// The five working files, all in TempDir.
inline constexpr const char* kDumpScript = "dmpnetsh.cmd";
inline constexpr const char* kSwitchScript = "newnetsh.cmd";
inline constexpr const char* kRollbackScript = "restore.cmd";
inline constexpr const char* kListing = "netcfg.txt";
inline constexpr const char* kDump = "restore.txt";

// Lines inside a script are separated by LF CR; a script file ends with CR LF.
inline constexpr const char* kLineSeparator = "\n\r";
inline constexpr const char* kScriptEnd = "\r\n";

inline std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Lists every interface's IPv4 settings into netcfg.txt.
inline std::string ShowConfigLine(const std::string& oemTempDir) {
  return "netsh.exe int ip show config >" + Quoted(oemTempDir + kListing);
}
// Saves a netsh script that recreates the current IPv4 settings into restore.txt.
inline std::string DumpLine(const std::string& oemTempDir) {
  return "netsh.exe int ip dump >" + Quoted(oemTempDir + kDump);
}
// Replays that saved script: the rollback.
inline std::string ExecDumpLine(const std::string& oemTempDir) {
  return "netsh.exe exec " + Quoted(oemTempDir + kDump);
}
// Address and gateway of the named interface from DHCP.
inline std::string SetAddressDhcpLine(const std::string& oemName) {
  return "netsh.exe int ip set address name=" + Quoted(oemName) + " source=dhcp";
}
// DNS servers of the named interface from DHCP.
inline std::string SetDnsDhcpLine(const std::string& oemName) {
  return "netsh.exe int ip set dns name=" + Quoted(oemName) + " source=dhcp";
}

// A file of the system folder (which the system gives without a trailing
// separator, but for a drive's root).
inline std::string InSystemFolder(const std::string& systemFolder, const char* name) {
  const bool separated = !systemFolder.empty() && (systemFolder.back() == '\\' || systemFolder.back() == '/');
  return systemFolder + (separated ? "" : "\\") + name;
}

// How a script is started (UTF-8, as the process functions take it): by the
// system's command interpreter with AutoRun commands off (/d), in the system
// folder, so that the bare netsh.exe of the script is the system's own and
// never one lying beside the program or in the temporary folder. cmd strips
// the outer quotes of what follows /c when that holds & or parentheses: the
// path is quoted twice so that it stays one quoted path whatever it holds.
inline proc::Command ScriptCommand(const std::string& systemFolder, const std::string& scriptPath) {
  const std::string interpreter = InSystemFolder(systemFolder, "cmd.exe");
  return {interpreter, Quoted(interpreter) + " /d /c " + Quoted(Quoted(scriptPath)), systemFolder};
}

}  // namespace netsh
