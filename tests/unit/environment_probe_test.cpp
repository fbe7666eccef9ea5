/*
 * Exercises the start-up probes that run when TfrmMain is constructed against the headless fakes:
 * the OS version check and name, the growing version-record query used when RtlGetVersion is
 * absent, the tray-client search under ProgramFilesDir, and the file-version text that ends the
 * window caption. Each test, and each row of its case table, calls SetUp to clear RunState and the
 * fake's recorded boxes, process starts and queries before a new form is built. Expectations read
 * the fake's logs (Boxes, Starts, TreeSearches, VersionRecordSizesTried) together with the
 * RunState fields and control captions that the form fills in.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/headless/sysinfo_fake.h"
#include "platform/ui.h"
#include "program_fixture.h"
#include "startup/EnvironmentProbe.h"
#include "startup/Unit1.h"
#include "state/RunState.h"

namespace {

using headless::Box;
using sysinfo::RegValue;

// Registry key whose ProgramFilesDir value is the root of the tray-client search; the same value
// name under another key is not read, as the last TrayClientNotFound row shows.
const char* const kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
// Text of the plain box shown when the OS is refused; it appears both for a major version below 4
// and for a system that accepts no version record at all.
const std::string kRefused = "С этой версией Windows программа не работает!";
// Caption prefix; the exe's file-version text is appended directly, with no space, so a run
// without a version resource ends in "вер.0.0.0.0".
const std::string kCaptionBase = "Сброс настроек TCP/IP на работу через DHCP-протокол - вер.";

struct ProbeTest : ::testing::Test {
  // Also run by the tables' cases: each starts a fresh run.
  void SetUp() override {
    // A fresh RunState per case, so OS fields, ProgramVersion and tray-client results from an
    // earlier row cannot satisfy a later expectation.
    rs = RunState{};
    // Clears the fake's logs and configured answers; without it the Boxes() and TreeSearches()
    // counts would accumulate across table rows.
    headless::Reset();
    // The refusal box takes its caption from this title, which
    // SystemBelowVersion4IsRefusedAndStartUpStops checks.
    ui::app::SetTitle("Nelvora");
    testsupport::ServeListing(temp.Dir());
  }
  testsupport::TempFolder temp{"nelvora-probe-start"};
  RunState rs;  // the run's shared state, fresh for each test
};

using testsupport::Backslashed;

TEST_F(ProbeTest, OsNameAndCheckByVersion) {
  // What RtlGetVersion says: the same as the version record, its own answer,
  // or nothing (no such function in ntdll).
  enum class Truth { SameAsRecord, Own, Missing };
  struct Version {
    int32_t major, minor, build;
  };
  struct Case {
    Version record;
    Truth truth;
    Version real;  // the true version, where Truth::Own
    const char* name;
  } cases[] = {
      {{5, 0, 2195}, Truth::SameAsRecord, {}, "Windows 2000"},
      {{5, 1, 2600}, Truth::SameAsRecord, {}, "Windows XP"},
      {{6, 0, 6002}, Truth::SameAsRecord, {}, "Windows Vista"},
      {{6, 1, 7601}, Truth::SameAsRecord, {}, "Windows 7"},
      {{6, 2, 9200}, Truth::SameAsRecord, {}, "Windows 8"},
      {{6, 3, 9600}, Truth::SameAsRecord, {}, "Windows 8.1"},
      {{10, 0, 10240}, Truth::SameAsRecord, {}, "Windows 10"},
      {{10, 0, 19045}, Truth::SameAsRecord, {}, "Windows 10"},
      {{10, 0, 21999}, Truth::SameAsRecord, {}, "Windows 10"},
      {{10, 0, 22000}, Truth::SameAsRecord, {}, "Windows 11"},
      {{10, 0, 26100}, Truth::SameAsRecord, {}, "Windows 11"},
      // Without its id in the manifest, the version record says 6.2 on 8.1, 10
      // and 11; the name follows the version the system really runs.
      {{6, 2, 9200}, Truth::Own, {10, 0, 22631}, "Windows 11"},
      {{6, 2, 9200}, Truth::Own, {10, 0, 19045}, "Windows 10"},
      {{6, 2, 9200}, Truth::Own, {6, 3, 9600}, "Windows 8.1"},
      // No RtlGetVersion: the version record decides.
      {{5, 0, 2195}, Truth::Missing, {}, "Windows 2000"},
      {{6, 2, 9200}, Truth::Missing, {}, "Windows 8"},
      {{10, 0, 22631}, Truth::Missing, {}, "Windows 11"},
      // Other versions pass the check without a name.
      {{5, 2, 3790}, Truth::SameAsRecord, {}, ""},
      {{4, 0, 1381}, Truth::SameAsRecord, {}, ""},
      {{4, 90, 3000}, Truth::SameAsRecord, {}, ""},
      {{6, 4, 9841}, Truth::SameAsRecord, {}, ""},
      {{6, 10, 0}, Truth::SameAsRecord, {}, ""},  // "6.10" is not "6.1"
      {{10, 1, 22631}, Truth::SameAsRecord, {}, ""},
      {{11, 0, 22000}, Truth::SameAsRecord, {}, ""},
      {{6, 1, 7601}, Truth::Own, {6, 4, 9841}, ""},
  };
  // Each row configures the fake, then builds a form and checks that the fields, label and caption
  // follow the version the system really runs.
  for (const auto& c : cases) {
    SetUp();
    headless::SetOsVersion(c.record.major, c.record.minor, c.record.build);
    if (c.truth == Truth::Own) headless::SetTrueOsVersion(c.real.major, c.real.minor, c.real.build);
    if (c.truth == Truth::Missing) headless::RemoveTrueOsVersion();
    // The version expected in RunState: the RtlGetVersion answer for Truth::Own, otherwise the
    // record; record 6.2.9200 with own 10.0.22631 expects 10.0.22631 and "Windows 11".
    const Version& runs = c.truth == Truth::Own ? c.real : c.record;
    TfrmMain frm(rs);
    SCOPED_TRACE(std::to_string(runs.major) + "." + std::to_string(runs.minor) + "." +
                 std::to_string(runs.build));
    EXPECT_TRUE(headless::Boxes().empty());
    EXPECT_FALSE(ui::app::Terminated());
    EXPECT_EQ(rs.OsMajor, runs.major);
    EXPECT_EQ(rs.OsMinor, runs.minor);
    EXPECT_EQ(rs.OsBuild, runs.build);
    EXPECT_EQ(rs.OsName, c.name);
    EXPECT_EQ(frm.lblOS.Caption(), c.name);
    // A caption carrying the version suffix shows start-up went on past the OS check; no resource
    // is set, so the suffix is 0.0.0.0.
    EXPECT_EQ(frm.Caption(), kCaptionBase + "0.0.0.0");  // later steps ran
    // The version record is asked only where RtlGetVersion is missing.
    EXPECT_EQ(headless::VersionRecordSizesTried().size(), c.truth == Truth::Missing ? 1u : 0u);
  }
}

TEST_F(ProbeTest, SystemBelowVersion4IsRefusedAndStartUpStops) {
  // Major 3 is refused whatever the minor, so both a zero and a non-zero minor must stop start-up.
  for (int32_t minor : {0, 51}) {
    SetUp();
    headless::SetOsVersion(3, minor);
    TfrmMain frm(rs);
    ASSERT_EQ(headless::Boxes().size(), 1u);
    const Box& b = headless::Boxes()[0];
    EXPECT_EQ(b.kind, Box::Kind::Plain);
    EXPECT_EQ(b.caption, "Nelvora");
    EXPECT_EQ(b.text, kRefused);
    EXPECT_TRUE(ui::app::Terminated());
    // No later step: no OS name, no version, no scripts.
    EXPECT_EQ(frm.lblOS.Caption(), "lblOS");
    // The caption stays kMainCaption rather than gaining the version suffix, because the version
    // step never ran.
    EXPECT_EQ(frm.Caption(), kMainCaption);
    EXPECT_TRUE(rs.ProgramVersion.empty());
    EXPECT_TRUE(headless::Starts().empty());
    EXPECT_TRUE(headless::Sleeps().empty());
    // The event loop ends without showing the window.
    ui::app::Run();
    EXPECT_FALSE(frm.Visible());
  }
}

// Without RtlGetVersion, GetOsVersion asks for the record at sizes rising by one from
// kBasicOsVersionRecordSize until one is accepted or kMaxOsVersionRecordSize has been tried.
TEST_F(ProbeTest, OsVersionRecordGrowsWhileRefusedUpToItsBound) {
  struct Case {
    std::vector<uint32_t> accepted;
    uint32_t lastTried;
    int32_t major, minor, build;
  } cases[] = {
      {{148, 156}, 148, 6, 1, 7601},  // the basic record is answered at once
      {{156}, 156, 6, 1, 7601},       // only the extended record
      {{kMaxOsVersionRecordSize}, kMaxOsVersionRecordSize, 6, 1, 7601},
      {{kMaxOsVersionRecordSize + 1}, kMaxOsVersionRecordSize, 0, 0, 0},  // beyond the bound
      {{}, kMaxOsVersionRecordSize, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SetUp();
    headless::RemoveTrueOsVersion();  // the record is asked only without RtlGetVersion
    headless::SetOsVersion(6, 1, 7601);
    headless::SetAcceptedVersionRecordSizes(c.accepted);
    // Outputs start at -1, so the rows expecting zeros show that GetOsVersion writes 0.0.0 when no
    // size is accepted instead of leaving them untouched.
    int32_t major = -1, minor = -1, build = -1;
    GetOsVersion(major, minor, build);
    EXPECT_EQ(major, c.major);
    EXPECT_EQ(minor, c.minor);
    EXPECT_EQ(build, c.build);
    const auto& tried = headless::VersionRecordSizesTried();
    // The number of attempts is the span from the basic size to the last size tried, inclusive: a
    // row whose lastTried equals the basic size expects one attempt, and the beyond-the-bound row
    // expects every size up to the bound.
    ASSERT_EQ(tried.size(), c.lastTried - kBasicOsVersionRecordSize + 1);
    for (std::size_t i = 0; i < tried.size(); ++i) EXPECT_EQ(tried[i], kBasicOsVersionRecordSize + i);
  }
}

// With no record accepted the version is 0.0.0, which falls below 4 and is refused like any old
// system.
TEST_F(ProbeTest, SystemRefusingEveryRecordIsTurnedAway) {
  headless::RemoveTrueOsVersion();
  headless::SetAcceptedVersionRecordSizes({});
  TfrmMain frm(rs);
  ASSERT_EQ(headless::Boxes().size(), 1u);
  EXPECT_EQ(headless::Boxes()[0].text, kRefused);
  EXPECT_TRUE(ui::app::Terminated());
}

TEST_F(ProbeTest, TrayClientFoundInSubFolderOfProgramFiles) {
  testsupport::TempFolder t;
  t.AddFile("Adobe/Reader/reader.exe");
  t.AddFile("NetUP/UTM5 Клиент/bin/utm5_wintray.exe");
  t.AddFile("NetUP/UTM5 Клиент/readme.txt");
  headless::SetRegistryValue(kCurrentVersionKey, "ProgramFilesDir", RegValue::String, t.Path().string());
  TfrmMain frm(rs);
  EXPECT_EQ(rs.TrayClientStatus, "");  // filled in when the report needs it
  // Await waits for the background search and then writes TrayClientDir and TrayClientStatus into
  // rs.
  frm.trayClientSearch.Await(rs);
  // The expected folder is the one holding the exe, with backslash separators and a trailing
  // separator; readme.txt one level up and the unrelated reader.exe do not change it.
  const std::string folder = Backslashed((t.Path() / "NetUP/UTM5 Клиент/bin/").string());
  EXPECT_EQ(rs.TrayClientDir, folder);
  EXPECT_EQ(rs.TrayClientDir.back(), '\\');
  EXPECT_EQ(rs.TrayClientStatus, "UTM Wintray найден в папке " + folder);
  EXPECT_TRUE(headless::Boxes().empty());
  ASSERT_EQ(headless::TreeSearches().size(), 1u);
  EXPECT_EQ(headless::TreeSearches()[0].root, t.Path().string());
  EXPECT_EQ(headless::TreeSearches()[0].fileName, "utm5_wintray.exe");
  // The search is recorded with the buffer size it was given, and the test pins that value.
  EXPECT_EQ(headless::TreeSearches()[0].bufBytes, 501u);
}

TEST_F(ProbeTest, TrayClientNotFound) {
  testsupport::TempFolder t;
  // Neither a near name (the .bak file) nor another exe under the tree counts as found.
  t.AddFile("NetUP/UTM5/bin/utm5_core.exe");
  t.AddFile("utm5_wintray.exe.bak");
  testsupport::TempFolder elsewhere;  // a tree the root does not name
  elsewhere.AddFile("utm5_wintray.exe");
  struct Case {
    const char* key;
    RegValue kind;
    std::string value;
    bool searched;
  } cases[] = {
      {kCurrentVersionKey, RegValue::String, t.Path().string(), true},  // searched, not there
      {kCurrentVersionKey, RegValue::String, "", false},              // empty root
      {kCurrentVersionKey, RegValue::Absent, "", false},              // no value
      {"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", RegValue::String, elsewhere.Path().string(), false},
  };
  // searched says whether the fake saw a tree search: only a non-empty string root is searched,
  // while an empty, absent or differently keyed value gives the not-found status without one.
  for (const auto& c : cases) {
    SetUp();
    headless::SetRegistryValue(c.key, "ProgramFilesDir", c.kind, c.value);
    TfrmMain frm(rs);
    SCOPED_TRACE(c.value);
    frm.trayClientSearch.Await(rs);
    EXPECT_EQ(rs.TrayClientDir, "");
    EXPECT_EQ(rs.TrayClientStatus, "UTM Wintray не найден");
    EXPECT_TRUE(headless::Boxes().empty());
    EXPECT_EQ(headless::TreeSearches().size(), c.searched ? 1u : 0u);
  }
}

// FindFileInTree clears its output and returns false on an empty root before making any search
// call.
TEST_F(ProbeTest, EmptyRootIsNotSearched) {
  std::string folder = "stale";
  EXPECT_FALSE(FindFileInTree("", "utm5_wintray.exe", folder));
  EXPECT_EQ(folder, "");
  EXPECT_TRUE(headless::TreeSearches().empty());
}

// A ProgramFilesDir of non-string type makes GetProgramFilesDir throw runtime_error; the form
// shows it in an error-report box and start-up stops, but unlike the version refusal the
// application is not terminated.
TEST_F(ProbeTest, NonStringProgramFilesDirEndsStartUpInTheErrorReport) {
  headless::SetRegistryValue(kCurrentVersionKey, "ProgramFilesDir", RegValue::NotString);
  EXPECT_THROW(GetProgramFilesDir(), std::runtime_error);
  TfrmMain frm(rs);
  ASSERT_EQ(headless::Boxes().size(), 1u);
  const Box& b = headless::Boxes()[0];
  EXPECT_EQ(b.kind, Box::Kind::ErrorReport);
  EXPECT_EQ(b.caption, "Nelvora");
  EXPECT_EQ(b.text, "Неверный тип данных значения реестра ProgramFilesDir.");
  // Start-up ended at the tray-client probe; the program goes on.
  EXPECT_EQ(rs.OsMajor, 0);
  EXPECT_EQ(frm.lblOS.Caption(), "lblOS");
  EXPECT_EQ(frm.Caption(), kMainCaption);
  EXPECT_FALSE(ui::app::Terminated());
  ui::app::Run();
  // Here the event loop shows the window, unlike after the version refusal.
  EXPECT_TRUE(frm.Visible());
}

// Bundles a translation block, or none, with string values keyed by their full query paths.
headless::VersionResource Resource(std::optional<std::vector<unsigned char>> translation,
                                   std::vector<std::pair<std::string, std::string>> strings) {
  return headless::VersionResource{std::move(translation), std::move(strings)};
}

// GetFileVersionText reads only the first translation entry, builds the StringFileInfo path from
// its language and code page as eight hex digits, and returns the FileVersion value up to its
// first zero; every failure gives 0.0.0.0.
TEST_F(ProbeTest, FileVersionTextByTranslation) {
  using headless::TranslationEntry;
  // Two entries concatenated: the second matches the table that is present, but only the first is
  // used, so the row expects 0.0.0.0.
  auto twoEntries = TranslationEntry(0x0409, 0x04B0);
  auto second = TranslationEntry(0x0419, 0x04E3);
  twoEntries.insert(twoEntries.end(), second.begin(), second.end());
  const std::string ru = "\\StringFileInfo\\041904E3\\FileVersion";
  struct Case {
    const char* what;
    headless::VersionResource r;
    const char* expected;
  } cases[] = {
      {"own entry", Resource(TranslationEntry(0x0419, 0x04E3), {{ru, "0.1.2.2"}}), "0.1.2.2"},
      {"040904B0",
       Resource(TranslationEntry(0x0409, 0x04B0),
                {{ru, "9.9.9.9"}, {"\\StringFileInfo\\040904B0\\FileVersion", "5.1.2600.0"}}),
       "5.1.2600.0"},
      {"language 0x0400",
       Resource(TranslationEntry(0x0400, 0x04E4), {{"\\StringFileInfo\\040004E4\\FileVersion", "1.0"}}),
       "1.0"},
      {"digits padded",
       Resource(TranslationEntry(0x0007, 0x0000), {{"\\StringFileInfo\\00070000\\FileVersion", "2.0"}}),
       "2.0"},
      {"first entry only", Resource(twoEntries, {{ru, "0.1.2.2"}}), "0.0.0.0"},
      {"no table for the entry", Resource(TranslationEntry(0x0409, 0x04B0), {{ru, "0.1.2.2"}}), "0.0.0.0"},
      {"only the terminating zero", Resource(TranslationEntry(0x0419, 0x04E3), {{ru, ""}}), "0.0.0.0"},
      {"one character", Resource(TranslationEntry(0x0419, 0x04E3), {{ru, "7"}}), "7"},
      {"text ends at its zero", Resource(TranslationEntry(0x0419, 0x04E3), {{ru, std::string("1.2\0x", 5)}}),
       "1.2"},
      {"translation too short", Resource(std::vector<unsigned char>{0x19, 0x04}, {{ru, "0.1.2.2"}}),
       "0.0.0.0"},
      {"no translation", Resource(std::nullopt, {{ru, "0.1.2.2"}}), "0.0.0.0"},
      {"no FileVersion",
       Resource(TranslationEntry(0x0419, 0x04E3),
                {{"\\StringFileInfo\\041904E3\\ProductVersion", "0.1.0.0"}}),
       "0.0.0.0"},
  };
  for (const auto& c : cases) {
    SetUp();
    // A one-character value is returned as it is, while a value holding only its terminating zero
    // counts as missing.
    headless::SetVersionResource("C:\\app.exe", c.r);
    EXPECT_EQ(GetFileVersionText("C:\\app.exe"), c.expected) << c.what;
  }
  EXPECT_EQ(GetFileVersionText("C:\\other.exe"), "0.0.0.0");  // no version information at all
}

// The constructor reads the version of the exe named by SetOwnExePath, stores it in
// rs.ProgramVersion and appends it to the caption.
TEST_F(ProbeTest, CaptionCarriesOwnVersion) {
  const std::string exe = "C:\\Программы\\Nelvora.exe";
  headless::SetOwnExePath(exe);
  headless::SetVersionResource(exe, Resource(headless::TranslationEntry(0x0419, 0x04E3),
                                             {{"\\StringFileInfo\\041904E3\\FileVersion", "0.1.2.2"}}));
  {
    // Scoped so that this form is gone before SetUp resets the fake for the second case.
    TfrmMain frm(rs);
    EXPECT_EQ(rs.ProgramVersion, "0.1.2.2");
    EXPECT_EQ(frm.Caption(), "Сброс настроек TCP/IP на работу через DHCP-протокол - вер.0.1.2.2");
  }
  // After the reset the same path has no resource, so the version falls back to 0.0.0.0.
  SetUp();
  headless::SetOwnExePath(exe);  // no version information
  TfrmMain frm(rs);
  EXPECT_EQ(rs.ProgramVersion, "0.0.0.0");
  EXPECT_EQ(frm.Caption(), "Сброс настроек TCP/IP на работу через DHCP-протокол - вер.0.0.0.0");
}

}  // namespace
