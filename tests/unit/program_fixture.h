// What tests that build the main window need from the host: a fresh folder
// as the system's temporary folder, and a dump script that "runs" by leaving
// a listing there, so start-up goes through as on a subscriber's machine.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "platform/headless/headless.h"

namespace testsupport {

namespace fs = std::filesystem;

// A new folder under the host's temporary folder, removed with everything in it.
class TempFolder {
 public:
  explicit TempFolder(const char* prefix = "nelvora-test") {
    std::string tmpl = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  // With its trailing separator, as TempDir holds it.
  std::string Dir() const { return path_.string() + "/"; }
  const fs::path& Path() const { return path_; }
  // A one-byte file at `relative` (UTF-8, '/' between folders), with its folders.
  void AddFile(const std::string& relative) const {
    const fs::path p = path_ / fs::u8path(relative);
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }

 private:
  fs::path path_;
};

// A host path as the headless tree search reports it: with backslashes, as
// the system would.
inline std::string Backslashed(std::string p) {
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A sample listing with one operator connection (code page 866, CR LF).
inline std::string OperatorListing() {
  return ReadFileBytes(std::string(NELVORA_FIXTURES_DIR) + "/listings/ru-7-operator-static.txt");
}

// Makes `dir` the system's temporary folder and has the dump script leave
// `listing` and a dump there when start-up starts it.
inline void ServeListing(const std::string& dir, const std::string& listing = OperatorListing()) {
  headless::SetTempPath(dir);
  headless::OnStart([dir, listing](const std::string& commandLine) {
    if (commandLine.find("dmpnetsh.cmd") == std::string::npos) return;
    std::ofstream(dir + "netcfg.txt", std::ios::binary) << listing;
    std::ofstream(dir + "restore.txt", std::ios::binary) << "# dump\r\n";
  });
}

}  // namespace testsupport
