// netcfg-replay LISTING: runs the program's start-up over a saved interface
// listing (code page 866, as netsh writes it) on the headless backend, and
// prints what the parser made of it as one JSON object.
//
// The listing reaches the parser the way it does in the program: the main
// window is created, start-up writes its scripts into a fresh temporary folder
// and "runs" the dump script, which here copies LISTING into netcfg.txt (and
// leaves a stand-in configuration dump). A LISTING that cannot be read leaves
// no netcfg.txt, so the program's own open failure is what gets reported.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "capture/NetConfigParser.h"
#include "capture/NetshCommands.h"
#include "capture/WorkingFiles.h"
#include "platform/headless/headless.h"
#include "platform/ui.h"
#include "startup/Unit1.h"
#include "state/RunState.h"

namespace fs = std::filesystem;

namespace {

std::string Json(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);  // UTF-8 passes as it is
        }
    }
  }
  return out + "\"";
}

const char* Bool(bool b) { return b ? "true" : "false"; }

std::string Outcome() {
  for (const auto& b : headless::Boxes()) {
    if (b.kind == headless::Box::Kind::Typed && b.text == NoMatchMessage()) return "no-match";
    if (b.kind == headless::Box::Kind::Plain && b.text == kWriteFailureMessage) return "listing-open-failure";
  }
  return "shown";
}

std::string Report(const TfrmMain& f) {
  const RunState& rs = f.rs;
  std::ostringstream o;
  o << "{\"outcome\": " << Json(Outcome()) << ", \"conn_count\": " << int(rs.ConnCount) << ", \"items\": [";
  for (std::size_t i = 0; i < f.lstNetConn.Count(); ++i) {
    const auto& it = f.lstNetConn.Item(i);
    o << (i ? ", " : "") << "{\"caption\": " << Json(it.caption) << ", \"image\": " << it.imageIndex
      << ", \"checked\": " << Bool(it.checked) << "}";
  }
  o << "], \"slots\": [";
  for (int s = 1; s <= rs.ConnCount && s <= MaxConnections; ++s) {
    o << (s > 1 ? ", " : "") << "{\"name\": " << Json(rs.ConnNames[s]) << ", \"ip\": " << Json(rs.ConnIPs[s])
      << ", \"gateway\": " << Json(rs.ConnGateways[s]) << ", \"dns1\": " << Json(rs.ConnDns1[s])
      << ", \"dns2\": " << Json(rs.ConnDns2[s]) << ", \"mark\": " << Json(rs.ConnMarks[s]) << "}";
  }
  o << "], \"start_enabled\": " << Bool(f.btnStart.Enabled()) << ", \"selected\": ";
  if (f.lstNetConn.Selected() < 0)
    o << "null";
  else
    o << f.lstNetConn.Selected();
  o << ", \"labels\": {\"ip\": " << Json(f.ip.Caption()) << ", \"gw\": " << Json(f.gw.Caption())
    << ", \"ns1\": " << Json(f.ns1.Caption()) << ", \"ns2\": " << Json(f.ns2.Caption()) << "}}";
  return o.str();
}

bool ReadFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: netcfg-replay LISTING\n";
    return 2;
  }
  std::string listing;
  const bool haveListing = ReadFile(argv[1], listing);
  if (!haveListing)
    std::cerr << "netcfg-replay: cannot read " << argv[1] << "; the program finds no netcfg.txt\n";

  std::error_code ec;
  std::string folder = (fs::temp_directory_path(ec) / "netcfg-replay-XXXXXX").string();
  if (ec || !mkdtemp(folder.data())) {
    std::cerr << "netcfg-replay: cannot make a temporary folder\n";
    return 1;
  }
  const std::string tempDir = folder + "/";

  headless::Reset();
  headless::SetTempPath(tempDir);
  headless::OnStart([&](const std::string& commandLine) {
    // Stands in for the dump script: the listing and a configuration dump.
    const std::string dumpScript = tempDir + netsh::kDumpScript;
    if (commandLine != netsh::ScriptCommand(proc::SystemFolder(), dumpScript).commandLine || !haveListing)
      return;
    WriteFile(tempDir + netsh::kListing, listing);
    WriteFile(tempDir + netsh::kDump, "# configuration dump\r\n");
  });
  ui::app::Initialize();
  ui::app::SetTitle("Nelvora");

  int rc = 0;
  {
    RunState rs;
    auto form = std::make_unique<TfrmMain>(rs);  // start-up runs here
    if (headless::Starts().empty()) {
      // Start-up ended before the dump: the scripts could not be written.
      std::cerr << "netcfg-replay: start-up ended before the listing was read\n";
      rc = 1;
    } else {
      std::cout << Report(*form) << "\n";
    }
    form.reset();  // closes the listing
  }
  fs::remove_all(folder, ec);
  return rc;
}
