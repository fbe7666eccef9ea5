// The netsh command lines the scripts hold, the names of the working files,
// and how a script is started.
//
// Script text is 8-bit text in the OEM code page, the one cmd.exe reads a
// script in: callers pass the folder and connection names already converted
// (cp::Utf8ToOem). Every path in a script is quoted, so a folder with blanks
// stays one argument.
#pragma once

#include <string>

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

// The command line that starts a script: its full path, quoted (UTF-8, as the
// process functions take it).
inline std::string ScriptCommandLine(const std::string& tempDir, const char* scriptName) {
  return Quoted(tempDir + scriptName);
}

}  // namespace netsh
