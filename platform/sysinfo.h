// System queries of start-up: a registry value, the file-tree search, the OS
// version record, version resources of executables and the program's own path.
// Paths and texts are UTF-8; the backend converts to what the system takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sysinfo {

enum class RegValue { Absent, String, NotString };

// A value under HKEY_LOCAL_MACHINE\<key>, read only; the key is never created.
// Absent: the key cannot be opened or has no such value. String: `text` holds it.
RegValue ReadLocalMachineValue(const std::string& key, const std::string& name, std::string& text);

// The system's tree search for a file of that name under `root`, into a
// zero-filled result buffer of `bufBytes` bytes. `found` gets the buffer's text
// up to its first zero, whatever the search reports.
bool SearchTreeForFile(const std::string& root, const std::string& fileName, std::size_t bufBytes,
                       std::string& found);

// Asks the system to fill a version record of `recordSize` bytes whose size
// field says the same (GetVersionEx). False: the system refused that size.
bool QueryVersionRecord(uint32_t recordSize, int32_t& major, int32_t& minor, int32_t& build);
// The version the system really runs, from ntdll's RtlGetVersion looked up at
// run time. GetVersionEx tells a program whose manifest names no later system
// 6.2 on Windows 8.1, 10 and 11; this call does not. False: ntdll has no such
// function (Windows 2000) or the call failed.
bool QueryTrueVersion(int32_t& major, int32_t& minor, int32_t& build);

// The size of a file's version information block; 0 when it has none.
uint32_t FileVersionInfoSize(const std::string& path);
// Reads the block into `block` (at most block.size() bytes).
bool ReadFileVersionInfo(const std::string& path, std::vector<unsigned char>& block);
// A binary value of the block, such as "\VarFileInfo\Translation", as its bytes.
bool QueryVersionBytes(const std::vector<unsigned char>& block, const std::string& subBlock,
                       std::vector<unsigned char>& bytes);
// A string value of the block: its text up to the first zero, and its length
// as the system reports it (characters, the terminating zero included).
bool QueryVersionString(const std::vector<unsigned char>& block, const std::string& subBlock,
                        std::string& text, uint32_t& reportedLength);

// The full path of the program's own executable.
std::string OwnExePath();

}  // namespace sysinfo
