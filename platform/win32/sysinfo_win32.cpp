// System queries on Windows: registry, image-help tree search, version record,
// version resources and the module path.
#include <windows.h>
// windows.h first: imagehlp.h relies on its types.
#include <imagehlp.h>

#include <algorithm>
#include <vector>

#include "platform/codepage.h"
#include "platform/sysinfo.h"

namespace {

std::wstring Wide(const std::string& utf8) {
  std::u16string u = cp::Utf8ToUtf16(utf8);
  return std::wstring(u.begin(), u.end());
}

std::string Utf8(const wchar_t* s, std::size_t n) { return cp::Utf16ToUtf8(std::u16string(s, s + n)); }

// Characters before the first zero within n (Windows 2000's C runtime lacks wcsnlen).
std::size_t LengthWithin(const wchar_t* s, std::size_t n) {
  std::size_t len = 0;
  while (len < n && s[len] != L'\0') ++len;
  return len;
}

// The tree search speaks the ANSI code page only.
std::string ToAnsi(const std::string& utf8) {
  std::wstring w = Wide(utf8);
  if (w.empty()) return "";
  int n = WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string FromAnsi(const std::string& ansi) {
  if (ansi.empty()) return "";
  int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(std::max(n, 0)), L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), w.data(), n);
  return Utf8(w.data(), w.size());
}

}  // namespace

namespace sysinfo {

RegValue ReadLocalMachineValue(const std::string& key, const std::string& name, std::string& text) {
  text.clear();
  // Each build reads its own view of the registry: the 32-bit program sees the
  // 32-bit Program Files folder, the 64-bit build the 64-bit one.
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Wide(key).c_str(), 0, KEY_QUERY_VALUE, &h) != ERROR_SUCCESS)
    return RegValue::Absent;
  const std::wstring wname = Wide(name);
  RegValue result = RegValue::Absent;
  DWORD type = 0, bytes = 0;
  LONG rc = RegQueryValueExW(h, wname.c_str(), nullptr, &type, nullptr, &bytes);
  // The value may grow between the two calls: ask again with the new size.
  for (int tries = 0; rc == ERROR_SUCCESS && tries < 4; ++tries) {
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
      result = RegValue::NotString;
      break;
    }
    std::vector<wchar_t> buf(bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>((buf.size() - 1) * sizeof(wchar_t));
    rc = RegQueryValueExW(h, wname.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &got);
    if (rc == ERROR_MORE_DATA) {
      bytes = got;
      rc = ERROR_SUCCESS;
      continue;
    }
    if (rc != ERROR_SUCCESS) break;
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
      result = RegValue::NotString;
      break;
    }
    // The stored value need not end in a zero; the buffer's extra one does.
    std::size_t chars = std::min<std::size_t>(got / sizeof(wchar_t), buf.size() - 1);
    text = Utf8(buf.data(), LengthWithin(buf.data(), chars));
    result = RegValue::String;
    break;
  }
  RegCloseKey(h);
  return result;
}

bool SearchTreeForFile(const std::string& root, const std::string& fileName, std::size_t bufBytes,
                       std::string& found) {
  found.clear();
  // The search writes up to MAX_PATH + 1 bytes whatever the caller's size.
  std::vector<char> buf(std::max<std::size_t>(bufBytes, MAX_PATH + 1), '\0');
  std::string rootA = ToAnsi(root), nameA = ToAnsi(fileName);
  BOOL ok = ::SearchTreeForFile(rootA.data(), nameA.data(), buf.data());
  std::size_t len = 0;
  while (len < bufBytes && buf[len] != '\0') ++len;
  found = FromAnsi(std::string(buf.data(), len));
  return ok != FALSE;
}

bool QueryVersionRecord(uint32_t recordSize, int32_t& major, int32_t& minor, int32_t& build) {
  std::vector<unsigned char> buf(std::max<std::size_t>(recordSize, sizeof(OSVERSIONINFOEXA)), 0);
  auto* info = reinterpret_cast<OSVERSIONINFOA*>(buf.data());
  info->dwOSVersionInfoSize = recordSize;
  if (!GetVersionExA(info)) return false;
  major = static_cast<int32_t>(info->dwMajorVersion);
  minor = static_cast<int32_t>(info->dwMinorVersion);
  // Windows 9x keeps its version in the high word of the build number.
  build = static_cast<int32_t>(info->dwBuildNumber & 0xFFFF);
  return true;
}

bool QueryTrueVersion(int32_t& major, int32_t& minor, int32_t& build) {
  // Looked up, not imported: the program must still start where ntdll lacks it.
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) return false;
  // Through void(*)() so that the conversion from FARPROC is not a warning.
  auto rtlGetVersion =
      reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "RtlGetVersion")));
  if (!rtlGetVersion) return false;
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (rtlGetVersion(reinterpret_cast<OSVERSIONINFOW*>(&info)) != 0) return false;  // not STATUS_SUCCESS
  major = static_cast<int32_t>(info.dwMajorVersion);
  minor = static_cast<int32_t>(info.dwMinorVersion);
  build = static_cast<int32_t>(info.dwBuildNumber);
  return true;
}

uint32_t FileVersionInfoSize(const std::string& path) {
  DWORD handle = 0;
  return GetFileVersionInfoSizeW(Wide(path).c_str(), &handle);
}

bool ReadFileVersionInfo(const std::string& path, std::vector<unsigned char>& block) {
  return GetFileVersionInfoW(Wide(path).c_str(), 0, static_cast<DWORD>(block.size()), block.data()) != FALSE;
}

bool QueryVersionBytes(const std::vector<unsigned char>& block, const std::string& subBlock,
                       std::vector<unsigned char>& bytes) {
  bytes.clear();
  void* p = nullptr;
  UINT len = 0;
  if (!VerQueryValueW(block.data(), Wide(subBlock).c_str(), &p, &len) || !p) return false;
  const auto* b = static_cast<const unsigned char*>(p);
  bytes.assign(b, b + len);
  return true;
}

bool QueryVersionString(const std::vector<unsigned char>& block, const std::string& subBlock,
                        std::string& text, uint32_t& reportedLength) {
  text.clear();
  reportedLength = 0;
  void* p = nullptr;
  UINT len = 0;
  if (!VerQueryValueW(block.data(), Wide(subBlock).c_str(), &p, &len) || !p) return false;
  reportedLength = len;
  const auto* s = static_cast<const wchar_t*>(p);
  text = Utf8(s, LengthWithin(s, len));
  return true;
}

std::string OwnExePath() {
  std::vector<wchar_t> buf(MAX_PATH + 1);
  while (true) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return "";
    if (n < buf.size()) return Utf8(buf.data(), n);
    if (buf.size() >= 32768) return "";  // longer than any path the system allows
    buf.resize(buf.size() * 2);
  }
}

}  // namespace sysinfo
