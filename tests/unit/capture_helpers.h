// Shared by the capture tests: a fresh temporary folder, listings built from
// UTF-8 lines, and the main window started over a listing.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "capture/NetConfigParser.h"
#include "capture/WorkingFiles.h"
#include "platform/codepage.h"
#include "platform/headless/headless.h"
#include "program_fixture.h"
#include "startup/Unit1.h"
#include "state/RunState.h"

namespace capture_test {

namespace fs = std::filesystem;

using TempFolder = testsupport::TempFolder;

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path) { return fs::exists(path); }

inline std::string FixturePath(const std::string& name) {
  return std::string(NELVORA_FIXTURES_DIR) + "/listings/" + name;
}

// A listing as netsh writes it: code page 866, every line ended by CR LF.
inline std::string Listing(const std::vector<std::string>& utf8Lines) {
  std::string out;
  for (const auto& l : utf8Lines) out += cp::Utf8ToCp866(l) + "\r\n";
  return out;
}

// A header line with 21 characters before its opening quote.
inline std::string Header(const std::string& name) { return "Настройка интерфейса \"" + name + "\""; }

// A setting line: the label from column 5, the value from column 43 or at
// least 16 blanks after the label.
inline std::string Setting(const std::string& label, const std::string& value) {
  std::size_t chars = cp::Utf8ToUtf16(label).size();
  return "    " + label + std::string(chars + 16 < 38 ? 38 - chars : 16, ' ') + value;
}

enum class Outcome { Shown, NoMatch, OpenFailure };

struct ItemView {
  std::string caption;
  int image;
  bool checked;
  bool operator==(const ItemView&) const = default;
};

struct SlotView {
  std::string name, ip, gw, dns1, dns2, mark;
  bool operator==(const SlotView&) const = default;
};

// What start-up left in the window and the table, slots 1..ConnCount.
struct View {
  Outcome outcome;
  std::vector<ItemView> items;
  std::vector<SlotView> slots;
  bool startEnabled;
  int selected;
  std::array<std::string, 4> labels;  // ip, gw, ns1, ns2
  bool operator==(const View&) const = default;
};

inline void PrintTo(const View& v, std::ostream* os) {
  *os << "{outcome " << static_cast<int>(v.outcome) << ", items [";
  for (const auto& i : v.items) *os << "(" << i.caption << ", " << i.image << ", " << i.checked << ") ";
  *os << "], slots [";
  for (const auto& s : v.slots)
    *os << "(" << s.name << " | " << s.ip << " | " << s.gw << " | " << s.dns1 << " | " << s.dns2 << " | "
        << s.mark << ") ";
  *os << "], start " << v.startEnabled << ", selected " << v.selected << ", labels " << v.labels[0] << " / "
      << v.labels[1] << " / " << v.labels[2] << " / " << v.labels[3] << "}";
}

inline Outcome SeenOutcome() {
  for (const auto& b : headless::Boxes()) {
    if (b.kind == headless::Box::Kind::Typed && b.text == NoMatchMessage()) return Outcome::NoMatch;
    if (b.kind == headless::Box::Kind::Plain && b.text == kWriteFailureMessage) return Outcome::OpenFailure;
  }
  return Outcome::Shown;
}

inline View Snapshot(const TfrmMain& f) {
  View v{SeenOutcome(),
         {},
         {},
         f.btnStart.Enabled(),
         f.lstNetConn.Selected(),
         {f.ip.Caption(), f.gw.Caption(), f.ns1.Caption(), f.ns2.Caption()}};
  for (std::size_t i = 0; i < f.lstNetConn.Count(); ++i) {
    const auto& it = f.lstNetConn.Item(i);
    v.items.push_back({it.caption, it.imageIndex, it.checked});
  }
  const RunState& rs = f.rs;
  for (int s = 1; s <= rs.ConnCount; ++s)
    v.slots.push_back({rs.ConnNames[s], rs.ConnIPs[s], rs.ConnGateways[s], rs.ConnDns1[s], rs.ConnDns2[s],
                       rs.ConnMarks[s]});
  return v;
}

// Fresh headless state, a fresh temporary folder as the system's temp path.
struct CaptureTest : ::testing::Test {
  void SetUp() override {
    headless::Reset();
    ui::app::SetTitle("Nelvora");
    headless::SetTempPath(tmp.Dir());
  }
  void TearDown() override {
    form.reset();  // closes the listing before the folder goes
  }

  std::string InTemp(const char* name) const { return tmp.Dir() + name; }

  // Start-up whose dump script leaves the listing and a dump, as netsh does.
  TfrmMain& StartWith(const std::string& listingBytes) {
    testsupport::ServeListing(tmp.Dir(), listingBytes);
    form = std::make_unique<TfrmMain>(rs);
    return *form;
  }

  TempFolder tmp;
  RunState rs;  // the run's shared state, fresh for each test
  std::unique_ptr<TfrmMain> form;
};

}  // namespace capture_test
