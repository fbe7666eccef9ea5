// Headless system queries: registry, OS version and version resources are facts
// a test sets; the tree search walks the host's real file system, on whatever
// thread calls it, behind a gate that a test can close.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "platform/headless/sysinfo_fake.h"
#include "platform/sysinfo.h"

namespace headless {
namespace {

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

struct RegEntry {
  sysinfo::RegValue kind;
  std::string text;
};

std::map<std::pair<std::string, std::string>, RegEntry> g_registry;
int32_t g_major = 6, g_minor = 1, g_build = 7601;
enum class TrueVersion { SameAsRecord, Own, Missing };
TrueVersion g_trueKind = TrueVersion::SameAsRecord;
int32_t g_trueMajor = 0, g_trueMinor = 0, g_trueBuild = 0;
std::vector<uint32_t> g_acceptedSizes = {148, 156};
std::vector<uint32_t> g_sizesTried;
std::map<std::string, VersionResource> g_resources;
std::string g_ownPath;

// The tree search's log and gate, shared with the threads that search.
struct Searches {
  std::mutex m;
  std::condition_variable cv;
  std::vector<TreeSearch> log;
  bool gateOpen = true;
  std::string error;
  unsigned resets = 0;  // a search begun before a reset is no longer in the log
};
// Never freed: a search that was let go may still reach it while the process ends.
Searches& Searched() {
  static Searches* s = new Searches;
  return *s;
}

// A version block as this backend lays it out: a tag, then entries of
// kind (1 byte: 1 binary, 2 string), path length, path, data length, data.
constexpr char kTag[4] = {'H', 'L', 'V', 'I'};

void PutU32(std::vector<unsigned char>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void PutEntry(std::vector<unsigned char>& out, unsigned char kind, const std::string& path, const void* data,
              std::size_t len) {
  out.push_back(kind);
  PutU32(out, static_cast<uint32_t>(path.size()));
  out.insert(out.end(), path.begin(), path.end());
  PutU32(out, static_cast<uint32_t>(len));
  const auto* p = static_cast<const unsigned char*>(data);
  out.insert(out.end(), p, p + len);
}

std::vector<unsigned char> Serialize(const VersionResource& r) {
  std::vector<unsigned char> out(kTag, kTag + 4);
  if (r.translation)
    PutEntry(out, 1, "\\VarFileInfo\\Translation", r.translation->data(), r.translation->size());
  for (const auto& [path, text] : r.strings) {
    std::string withZero = text + '\0';  // stored as the system stores it
    PutEntry(out, 2, path, withZero.data(), withZero.size());
  }
  return out;
}

// Finds an entry of `kind` in a (possibly truncated) block.
bool FindEntry(const std::vector<unsigned char>& block, unsigned char kind, const std::string& subBlock,
               std::vector<unsigned char>& data) {
  if (block.size() < 4 || std::memcmp(block.data(), kTag, 4) != 0) return false;
  auto u32 = [&](std::size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(block[at + i]) << (8 * i);
    return v;
  };
  std::size_t pos = 4;
  while (pos + 5 <= block.size()) {
    unsigned char k = block[pos];
    std::size_t pathLen = u32(pos + 1);
    pos += 5;
    if (pathLen > block.size() - pos) return false;
    std::string path(block.begin() + static_cast<std::ptrdiff_t>(pos),
                     block.begin() + static_cast<std::ptrdiff_t>(pos + pathLen));
    pos += pathLen;
    if (pos + 4 > block.size()) return false;
    std::size_t dataLen = u32(pos);
    pos += 4;
    if (dataLen > block.size() - pos) return false;
    if (k == kind && Lower(path) == Lower(subBlock)) {
      data.assign(block.begin() + static_cast<std::ptrdiff_t>(pos),
                  block.begin() + static_cast<std::ptrdiff_t>(pos + dataLen));
      return true;
    }
    pos += dataLen;
  }
  return false;
}

// Depth first: the folder's own files, then its sub-folders in name order.
bool Search(const std::filesystem::path& dir, const std::string& lowerName, std::filesystem::path& hit) {
  std::error_code ec;
  std::vector<std::filesystem::path> files, dirs;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec))
      dirs.push_back(it->path());
    else
      files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  std::sort(dirs.begin(), dirs.end());
  for (const auto& f : files)
    if (Lower(f.filename().string()) == lowerName) {
      hit = f;
      return true;
    }
  for (const auto& d : dirs)
    if (Search(d, lowerName, hit)) return true;
  return false;
}

}  // namespace

void SetRegistryValue(const std::string& key, const std::string& name, sysinfo::RegValue kind,
                      const std::string& text) {
  g_registry[{Lower(key), Lower(name)}] = {kind, text};
}
void SetOsVersion(int32_t major, int32_t minor, int32_t build) {
  g_major = major;
  g_minor = minor;
  g_build = build;
}
void SetTrueOsVersion(int32_t major, int32_t minor, int32_t build) {
  g_trueKind = TrueVersion::Own;
  g_trueMajor = major;
  g_trueMinor = minor;
  g_trueBuild = build;
}
void RemoveTrueOsVersion() { g_trueKind = TrueVersion::Missing; }
void SetAcceptedVersionRecordSizes(std::vector<uint32_t> sizes) { g_acceptedSizes = std::move(sizes); }
const std::vector<uint32_t>& VersionRecordSizesTried() { return g_sizesTried; }
std::vector<TreeSearch> TreeSearches() {
  std::lock_guard<std::mutex> lock(Searched().m);
  return Searched().log;
}
void CloseTreeSearchGate() {
  std::lock_guard<std::mutex> lock(Searched().m);
  Searched().gateOpen = false;
}
void OpenTreeSearchGate() {
  std::lock_guard<std::mutex> lock(Searched().m);
  Searched().gateOpen = true;
  Searched().cv.notify_all();
}
void SetTreeSearchError(const std::string& message) {
  std::lock_guard<std::mutex> lock(Searched().m);
  Searched().error = message;
}
bool WaitForTreeSearches(std::size_t count, uint32_t timeoutMs) {
  Searches& s = Searched();
  std::unique_lock<std::mutex> lock(s.m);
  return s.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return s.log.size() >= count; });
}
std::vector<unsigned char> TranslationEntry(uint16_t language, uint16_t codePage) {
  return {static_cast<unsigned char>(language & 0xFF), static_cast<unsigned char>(language >> 8),
          static_cast<unsigned char>(codePage & 0xFF), static_cast<unsigned char>(codePage >> 8)};
}
void SetVersionResource(const std::string& path, VersionResource resource) {
  g_resources[path] = std::move(resource);
}
void SetOwnExePath(const std::string& path) { g_ownPath = path; }

void ResetSysInfo() {
  g_registry.clear();
  g_major = 6;
  g_minor = 1;
  g_build = 7601;
  g_trueKind = TrueVersion::SameAsRecord;
  g_acceptedSizes = {148, 156};
  g_sizesTried.clear();
  g_resources.clear();
  g_ownPath.clear();
  std::lock_guard<std::mutex> lock(Searched().m);
  Searched().log.clear();
  ++Searched().resets;
  Searched().gateOpen = true;
  Searched().error.clear();
  Searched().cv.notify_all();
}

}  // namespace headless

namespace sysinfo {

RegValue ReadLocalMachineValue(const std::string& key, const std::string& name, std::string& text) {
  text.clear();
  auto it = headless::g_registry.find({headless::Lower(key), headless::Lower(name)});
  if (it == headless::g_registry.end() || it->second.kind == RegValue::Absent) return RegValue::Absent;
  if (it->second.kind == RegValue::String) text = it->second.text;
  return it->second.kind;
}

// Host paths come back in the system's form, with backslashes.
bool SearchTreeForFile(const std::string& root, const std::string& fileName, std::size_t bufBytes,
                       std::string& found) {
  found.clear();
  headless::Searches& s = headless::Searched();
  std::size_t index = 0;
  unsigned resets = 0;
  {
    std::unique_lock<std::mutex> lock(s.m);
    index = s.log.size();
    resets = s.resets;
    s.log.push_back({root, fileName, bufBytes, false});
    s.cv.notify_all();
    s.cv.wait(lock, [&] { return s.gateOpen; });
    if (!s.error.empty()) {
      if (s.resets == resets) s.log[index].ended = true;
      throw std::runtime_error(s.error);
    }
  }
  std::filesystem::path hit;
  bool ok = headless::Search(std::filesystem::path(root), headless::Lower(fileName), hit);
  if (ok) {
    std::string p = hit.string();
    std::replace(p.begin(), p.end(), '/', '\\');
    if (p.size() + 1 > bufBytes)
      ok = false;  // does not fit the result buffer
    else
      found = p;
  }
  std::lock_guard<std::mutex> lock(s.m);
  if (s.resets == resets) s.log[index].ended = true;
  return ok;
}

bool QueryVersionRecord(uint32_t recordSize, int32_t& major, int32_t& minor, int32_t& build) {
  headless::g_sizesTried.push_back(recordSize);
  const auto& ok = headless::g_acceptedSizes;
  if (std::find(ok.begin(), ok.end(), recordSize) == ok.end()) return false;
  major = headless::g_major;
  minor = headless::g_minor;
  build = headless::g_build;
  return true;
}

bool QueryTrueVersion(int32_t& major, int32_t& minor, int32_t& build) {
  using headless::TrueVersion;
  switch (headless::g_trueKind) {
    case TrueVersion::Missing:
      return false;
    case TrueVersion::SameAsRecord:
      major = headless::g_major;
      minor = headless::g_minor;
      build = headless::g_build;
      return true;
    case TrueVersion::Own:
      break;
  }
  major = headless::g_trueMajor;
  minor = headless::g_trueMinor;
  build = headless::g_trueBuild;
  return true;
}

uint32_t FileVersionInfoSize(const std::string& path) {
  auto it = headless::g_resources.find(path);
  if (it == headless::g_resources.end()) return 0;
  return static_cast<uint32_t>(headless::Serialize(it->second).size());
}

bool ReadFileVersionInfo(const std::string& path, std::vector<unsigned char>& block) {
  auto it = headless::g_resources.find(path);
  if (it == headless::g_resources.end()) return false;
  auto bytes = headless::Serialize(it->second);
  std::copy_n(bytes.begin(), std::min(bytes.size(), block.size()), block.begin());
  return true;
}

bool QueryVersionBytes(const std::vector<unsigned char>& block, const std::string& subBlock,
                       std::vector<unsigned char>& bytes) {
  bytes.clear();
  return headless::FindEntry(block, 1, subBlock, bytes);
}

bool QueryVersionString(const std::vector<unsigned char>& block, const std::string& subBlock,
                        std::string& text, uint32_t& reportedLength) {
  text.clear();
  reportedLength = 0;
  std::vector<unsigned char> data;
  if (!headless::FindEntry(block, 2, subBlock, data)) return false;
  reportedLength = static_cast<uint32_t>(data.size());
  auto zero = std::find(data.begin(), data.end(), '\0');
  text.assign(data.begin(), zero);
  return true;
}

std::string OwnExePath() { return headless::g_ownPath; }

}  // namespace sysinfo
