// Files through the wide-character file API; paths arrive in UTF-8.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/files.h"
#include "platform/win32/wide.h"

namespace files {

struct OutFile::Peer {
  HANDLE file;
};

// The read side keeps a buffer so that a line end can be looked past.
struct InFile::Peer {
  HANDLE file;
  char buf[4096];
  DWORD len = 0;
  DWORD pos = 0;
  bool failed = false;
};

namespace {

using Reader = InFile::Peer;

constexpr int kEnd = -1;
constexpr int kFailed = -2;

int NextByte(Reader& r) {
  if (r.failed) return kFailed;
  if (r.pos == r.len) {
    DWORD got = 0;
    if (!ReadFile(r.file, r.buf, sizeof r.buf, &got, nullptr)) {
      r.failed = true;
      return kFailed;
    }
    r.pos = 0;
    r.len = got;
    if (got == 0) return kEnd;
  }
  return static_cast<unsigned char>(r.buf[r.pos++]);
}

}  // namespace

OutFile::~OutFile() {
  if (peer_) Close();
}

bool OutFile::Create(const std::string& path) {
  if (peer_) Close();
  HANDLE h = CreateFileW(win32::Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  peer_ = new Peer{h};
  return true;
}

bool OutFile::Write(const std::string& bytes) {
  if (!peer_) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    DWORD written = 0;
    if (!WriteFile(peer_->file, bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return true;
}

bool OutFile::Close() {
  if (!peer_) return false;
  BOOL ok = CloseHandle(peer_->file);
  delete peer_;
  peer_ = nullptr;
  return ok != FALSE;
}

InFile::~InFile() { Close(); }

bool InFile::Open(const std::string& path) {
  Close();
  HANDLE h = CreateFileW(win32::Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  peer_ = new Peer{h, {}};
  return true;
}

InFile::Read InFile::ReadLine(std::string& bytes) {
  bytes.clear();
  if (!peer_) return Read::Error;
  Reader& r = *peer_;
  int c = NextByte(r);
  if (c == kFailed) return Read::Error;
  if (c == kEnd) return Read::End;
  while (c >= 0 && c != '\n' && c != '\r') {
    bytes.push_back(static_cast<char>(c));
    c = NextByte(r);
  }
  if (c == kFailed) return Read::Error;
  if (c == '\r') {
    // CR LF is one line end; anything else after a CR starts the next line.
    if (r.pos == r.len) {
      int next = NextByte(r);
      if (next >= 0 && next != '\n') --r.pos;
    } else if (r.buf[r.pos] == '\n') {
      ++r.pos;
    }
  }
  return Read::Line;
}

void InFile::Close() {
  if (!peer_) return;
  CloseHandle(peer_->file);
  delete peer_;
  peer_ = nullptr;
}

bool Remove(const std::string& path) {
  if (DeleteFileW(win32::Widen(path).c_str())) return true;
  DWORD e = GetLastError();
  return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
}

int64_t Size(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!GetFileAttributesExW(win32::Widen(path).c_str(), GetFileExInfoStandard, &d)) return -1;
  if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -1;
  return static_cast<int64_t>((static_cast<uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow);
}

bool ShortPath(const std::string& path, std::string& out) {
  const std::wstring w = win32::Widen(path);
  // Asked with no room, the call reports the room it needs, its end included.
  DWORD need = GetShortPathNameW(w.c_str(), nullptr, 0);
  if (need == 0) return false;
  std::vector<wchar_t> buf(need, L'\0');
  DWORD n = GetShortPathNameW(w.c_str(), buf.data(), need);
  if (n == 0 || n >= need) return false;
  out = win32::Narrow(std::wstring_view(buf.data(), n));
  return true;
}

uint32_t QueryTempPath(uint32_t bufChars, std::string& out) {
  out.clear();
  std::vector<wchar_t> buf(static_cast<std::size_t>(bufChars) + 1, L'\0');
  DWORD n = GetTempPathW(bufChars, buf.data());
  if (n == 0 || n > bufChars) return n;
  out = win32::Narrow(std::wstring_view(buf.data(), n));
  return n;
}

}  // namespace files
