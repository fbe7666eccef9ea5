// Headless files: the real file system of the host, through stdio.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>

#include "platform/files.h"
#include "platform/headless/headless.h"

namespace headless {
const std::string& TempPathForBackend();

namespace {
std::map<std::string, std::string> g_shortPaths;
}
void SetShortPath(const std::string& path, const std::string& shortPath) { g_shortPaths[path] = shortPath; }
void ResetFiles() { g_shortPaths.clear(); }
}  // namespace headless

namespace files {

struct OutFile::Peer {
  FILE* file;
};
struct InFile::Peer {
  FILE* file;
};

OutFile::~OutFile() {
  if (peer_) Close();
}

bool OutFile::Create(const std::string& path) {
  if (peer_) Close();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  peer_ = new Peer{f};
  return true;
}

bool OutFile::Write(const std::string& bytes) {
  if (!peer_) return false;
  if (bytes.empty()) return true;
  return std::fwrite(bytes.data(), 1, bytes.size(), peer_->file) == bytes.size();
}

bool OutFile::Close() {
  if (!peer_) return false;
  int rc = std::fclose(peer_->file);
  delete peer_;
  peer_ = nullptr;
  return rc == 0;
}

InFile::~InFile() { Close(); }

bool InFile::Open(const std::string& path) {
  Close();
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  peer_ = new Peer{f};
  return true;
}

InFile::Read InFile::ReadLine(std::string& bytes) {
  bytes.clear();
  if (!peer_) return Read::Error;
  FILE* f = peer_->file;
  int c = std::fgetc(f);
  if (c == EOF) return std::ferror(f) ? Read::Error : Read::End;
  while (c != EOF && c != '\n' && c != '\r') {
    bytes.push_back(static_cast<char>(c));
    c = std::fgetc(f);
  }
  if (c == '\r') {
    int next = std::fgetc(f);
    if (next != '\n' && next != EOF) std::ungetc(next, f);
  }
  if (c == EOF && std::ferror(f)) return Read::Error;
  return Read::Line;
}

void InFile::Close() {
  if (!peer_) return;
  std::fclose(peer_->file);
  delete peer_;
  peer_ = nullptr;
}

bool Remove(const std::string& path) {
  std::error_code ec;
  // As on Windows, a folder is not deleted as a file.
  if (std::filesystem::is_directory(std::filesystem::symlink_status(path, ec))) return false;
  if (std::remove(path.c_str()) == 0) return true;
  return errno == ENOENT;
}

int64_t Size(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return -1;
  auto n = std::filesystem::file_size(path, ec);
  return ec ? -1 : static_cast<int64_t>(n);
}

// A scripted short form, else the path itself (a volume without short names).
bool ShortPath(const std::string& path, std::string& out) {
  auto it = headless::g_shortPaths.find(path);
  if (it != headless::g_shortPaths.end()) {
    out = it->second;
    return !out.empty();  // scripted as empty: the system cannot tell
  }
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return false;
  out = path;
  return true;
}

uint32_t QueryTempPath(uint32_t bufChars, std::string& out) {
  const std::string& p = headless::TempPathForBackend();
  out.clear();
  if (p.empty()) return 0;
  if (p.size() + 1 > bufChars) return static_cast<uint32_t>(p.size() + 1);
  out = p;
  return static_cast<uint32_t>(p.size());
}

}  // namespace files
