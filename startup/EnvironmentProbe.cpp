#include "startup/EnvironmentProbe.h"

#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/sysinfo.h"
#include "platform/worker.h"
#include "state/RunState.h"

std::string GetProgramFilesDir() {
  std::string dir;
  switch (sysinfo::ReadLocalMachineValue("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir",
                                         dir)) {
    case sysinfo::RegValue::String:
      return dir;
    case sysinfo::RegValue::Absent:
      return "";
    case sysinfo::RegValue::NotString:
      break;
  }
  throw std::runtime_error("Неверный тип данных значения реестра ProgramFilesDir");
}

bool FindFileInTree(const std::string& root, const std::string& fileName, std::string& folder) {
  folder.clear();
  // Nothing to search: without a root the search would start wherever the system likes.
  if (root.empty()) return false;
  std::string path;
  bool found = sysinfo::SearchTreeForFile(root, fileName, kTreeSearchBufferSize, path);
  std::size_t slash = path.rfind('\\');
  if (slash != std::string::npos) folder = path.substr(0, slash + 1);
  return found;
}

void GetOsVersion(int32_t& major, int32_t& minor, int32_t& build) {
  major = 0;
  minor = 0;
  build = 0;
  // The version record says 6.2 on every later system to a program whose
  // manifest does not name it; ntdll's own call does not.
  if (sysinfo::QueryTrueVersion(major, minor, build)) return;
  for (uint32_t size = kBasicOsVersionRecordSize; size <= kMaxOsVersionRecordSize; ++size) {
    int32_t ma = 0, mi = 0, bu = 0;
    if (sysinfo::QueryVersionRecord(size, ma, mi, bu)) {
      major = ma;
      minor = mi;
      build = bu;
      return;
    }
  }
  // Refused throughout: 0.0, which the OS check turns away.
}

std::string GetFileVersionText(const std::string& path) {
  const std::string none = "0.0.0.0";
  uint32_t size = sysinfo::FileVersionInfoSize(path);
  // No block to query: never hand the system an unfilled buffer.
  if (size == 0) return none;
  std::vector<unsigned char> block(static_cast<std::size_t>(size) + 1, 0);
  if (!sysinfo::ReadFileVersionInfo(path, block)) return none;

  std::string key;
  std::vector<unsigned char> tr;
  if (sysinfo::QueryVersionBytes(block, "\\VarFileInfo\\Translation", tr) && tr.size() >= 4) {
    unsigned language = tr[0] | (tr[1] << 8);
    unsigned codePage = tr[2] | (tr[3] << 8);
    // "%04X%04X", without printf's formatter in the exe.
    for (unsigned v : {language, codePage})
      for (int shift = 12; shift >= 0; shift -= 4) key += "0123456789ABCDEF"[(v >> shift) & 0xF];
  }

  std::string text;
  uint32_t length = 0;
  if (!sysinfo::QueryVersionString(block, "\\StringFileInfo\\" + key + "\\FileVersion", text, length) ||
      length <= 1)
    return none;
  return text;
}

std::string OsNameFor(const std::string& versionText, int32_t build) {
  static const struct {
    const char* version;
    const char* name;
  } kNames[] = {{"5.0", "Windows 2000"}, {"5.1", "Windows XP"}, {"6.0", "Windows Vista"},
                {"6.1", "Windows 7"},    {"6.2", "Windows 8"},  {"6.3", "Windows 8.1"}};
  for (const auto& n : kNames)
    if (versionText == n.version) return n.name;
  if (versionText == "10.0") return build < kFirstWindows11Build ? "Windows 10" : "Windows 11";
  return "";
}

void TrayClientSearch::Plan(const std::string& root) {
  thread_.LetGo();
  root_ = root;
  started_ = false;
  result_ = std::make_shared<Found>();
}

void TrayClientSearch::Start() {
  if (!result_ || started_) return;
  started_ = true;
  if (root_.empty()) return;  // nothing to search: no thread either
  // The search touches nothing but its own result, which it shares with us.
  // Only this thread uses the image-help library, which is single-threaded.
  thread_.Start([root = root_, result = result_] {
    try {
      result->found = FindFileInTree(root, kTrayClientExe, result->folder);
    } catch (...) {
      result->error = std::current_exception();
    }
  });
}

void TrayClientSearch::Await(RunState& rs) {
  if (!result_) return;
  Start();  // asked for before the window was up
  thread_.Wait(worker::kForever);
  thread_.LetGo();
  std::shared_ptr<Found> result = std::move(result_);
  result_ = nullptr;
  if (result->error) std::rethrow_exception(result->error);
  rs.TrayClientDir = result->folder;
  rs.TrayClientStatus = result->found ? "UTM Wintray найден в папке " + rs.TrayClientDir : "UTM Wintray не найден";
}

bool ProbeOs(RunState& rs) {
  GetOsVersion(rs.OsMajor, rs.OsMinor, rs.OsBuild);
  return rs.OsMajor >= 4;
}

void ProbeOsName(RunState& rs) {
  rs.OsName = OsNameFor(std::to_string(rs.OsMajor) + "." + std::to_string(rs.OsMinor), rs.OsBuild);
}

void ProbeVersion(RunState& rs) { rs.ProgramVersion = GetFileVersionText(sysinfo::OwnExePath()); }
