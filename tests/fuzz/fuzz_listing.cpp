// The listing parser over any bytes: each input is the interface listing that
// the dump script leaves, and the program's start-up runs over it on the
// headless backend, as on a subscriber's machine. Afterwards the connection
// table, the list and the window must still agree; any break aborts.
//
// One folder under /dev/shm (memory, when there is one) serves every input.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "capture/NetConfigParser.h"
#include "capture/NetshCommands.h"
#include "platform/codepage.h"
#include "platform/headless/headless.h"
#include "platform/ui.h"
#include "startup/Unit1.h"
#include "state/RunState.h"

namespace fs = std::filesystem;

namespace {

std::string g_dir;  // with its trailing separator

void RemoveFolder() {
  std::error_code ec;
  if (!g_dir.empty()) fs::remove_all(g_dir, ec);
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_listing: %s\n", what.c_str());
  std::abort();
}

void WriteFile(const std::string& path, const char* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
  if (!out) Fail("cannot write " + path);
}

std::size_t Chars(const std::string& utf8) { return cp::Utf8ToUtf16(utf8).size(); }

void Check(const TfrmMain& form) {
  const RunState& rs = form.rs;
  for (const auto& b : headless::Boxes())
    if (b.kind == headless::Box::Kind::ErrorReport) Fail("start-up raised an error: " + b.text);
  if (headless::Starts().empty()) Fail("start-up ended before the listing was read");

  const std::size_t count = rs.ConnCount;
  if (count > MaxConnections) Fail("ConnCount " + std::to_string(count) + " over 16");
  const ui::ListView& list = form.lstNetConn;
  if (list.Count() != count)
    Fail("list holds " + std::to_string(list.Count()) + " items, ConnCount " + std::to_string(count));
  if (list.Selected() < -1 || list.Selected() >= static_cast<int>(list.Count()))
    Fail("selected item " + std::to_string(list.Selected()) + " of " + std::to_string(list.Count()));

  const SlotTexts* tables[] = {&rs.ConnNames, &rs.ConnIPs,  &rs.ConnGateways,
                               &rs.ConnDns1,  &rs.ConnDns2, &rs.ConnMarks};
  for (const SlotTexts* t : tables)
    if (!(*t)[0].empty()) Fail("slot 0 written: \"" + (*t)[0] + "\"");
  // The fields after the tables: an entry written past slot 16 would land here.
  if (rs.SwitchStarted || rs.CheckPending || rs.PingOk || rs.SwitchedCount != 0)
    Fail("run state beyond the tables changed");

  for (int s = 1; s <= MaxConnections; ++s) {
    // Every slot, in use or dropped again: nothing may have grown past its size.
    if (Chars(rs.ConnNames[s]) > HeaderTextLimit - 1)
      Fail("name of slot " + std::to_string(s) + " has " + std::to_string(Chars(rs.ConnNames[s])) +
           " characters");
    for (const SlotTexts* t : {&rs.ConnIPs, &rs.ConnGateways, &rs.ConnDns1, &rs.ConnDns2})
      if (Chars((*t)[s]) > ValueTailLength)
        Fail("value of slot " + std::to_string(s) + " has " + std::to_string(Chars((*t)[s])) +
             " characters: \"" + (*t)[s] + "\"");
    const std::string& mark = rs.ConnMarks[s];
    if (!mark.empty() && mark != std::to_string(s))
      Fail("mark \"" + mark + "\" in slot " + std::to_string(s));
  }

  // Item i is slot i + 1: its caption is the slot's name, and its check box and
  // the slot's mark agree, so the switch-over changes what the user sees ticked.
  for (std::size_t i = 0; i < count; ++i) {
    const ui::ListItem& item = list.Item(i);
    const int s = static_cast<int>(i) + 1;
    if (item.caption != rs.ConnNames[s])
      Fail("item " + std::to_string(i) + " is not slot " + std::to_string(s));
    if (item.checked != !rs.ConnMarks[s].empty())
      Fail("item " + std::to_string(i) + (item.checked ? " checked" : " unchecked") + ", slot mark \"" +
           rs.ConnMarks[s] + "\"");
  }

  // Without an operator address the program ends; with one it goes on, and
  // only then can the switch-over be started.
  if (ui::app::Terminated() == rs.ProviderMatch) Fail("the end of the program does not follow ProviderMatch");
  if (form.btnStart.Enabled() && !rs.ProviderMatch) Fail("Start enabled without an operator address");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::error_code ec;
  fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
  std::string tmpl = (base / "nelvora-fuzz-listing-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) Fail("cannot make a folder under " + base.string());
  g_dir = tmpl + "/";
  std::atexit(RemoveFolder);
  ui::app::Initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  headless::Reset();
  ui::app::SetTitle("Nelvora");
  headless::SetTempPath(g_dir);
  const std::string dumpCommand =
      netsh::ScriptCommand(proc::SystemFolder(), g_dir + netsh::kDumpScript).commandLine;
  headless::OnStart([&](const std::string& commandLine) {
    // Stands in for the dump script: the listing and a configuration dump.
    if (commandLine != dumpCommand) return;
    WriteFile(g_dir + netsh::kListing, reinterpret_cast<const char*>(data), size);
    WriteFile(g_dir + netsh::kDump, "# dump\r\n", 8);
  });
  {
    RunState rs;
    auto form = std::make_unique<TfrmMain>(rs);  // start-up, the parser last
    Check(*form);
  }
  headless::Reset();
  return 0;
}
