// The system's OEM code page, as the system converts it.
#include <windows.h>

#include "platform/codepage.h"
#include "platform/win32/wide.h"

namespace cp {

std::string OemToUtf8(std::string_view bytes) {
  if (bytes.empty()) return {};
  int n = MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()), w.data(), n);
  return win32::Narrow(w);
}

std::string Utf8ToOem(std::string_view text) {
  std::wstring w = win32::Widen(text);
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_OEMCP, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_OEMCP, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

bool Utf8ToOemExact(std::string_view text, std::string& out) {
  out.clear();
  std::wstring w = win32::Widen(text);
  if (w.empty()) return text.empty();
  const int len = static_cast<int>(w.size());
  // The flags and the default-character report are refused for UTF-8 (an OEM
  // code page only on newer systems), where every character has its place.
  const bool utf8 = GetOEMCP() == CP_UTF8;
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* report = utf8 ? nullptr : &usedDefault;
  int n = WideCharToMultiByte(CP_OEMCP, flags, w.data(), len, nullptr, 0, nullptr, report);
  if (n <= 0 || usedDefault) return false;
  out.assign(static_cast<std::size_t>(n), '\0');
  if (WideCharToMultiByte(CP_OEMCP, flags, w.data(), len, out.data(), n, nullptr, report) != n || usedDefault)
    return false;
  // Belt and braces: exact means the bytes read back as the very same text.
  int back = MultiByteToWideChar(CP_OEMCP, 0, out.data(), n, nullptr, 0);
  if (back != len) return false;
  std::wstring again(static_cast<std::size_t>(back), L'\0');
  MultiByteToWideChar(CP_OEMCP, 0, out.data(), n, again.data(), back);
  return again == w;
}

}  // namespace cp
