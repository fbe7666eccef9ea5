// The tray-client search beside start-up: the main window does not wait for
// it, the report does and carries its result, and closing the program does
// not wait for it either. The headless tree search is held at a gate to play
// a slow disk.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/headless/sysinfo_fake.h"
#include "program_fixture.h"
#include "report/Report.h"
#include "report/Unit2.h"
#include "startup/EnvironmentProbe.h"
#include "startup/Program.h"
#include "startup/Unit1.h"
#include "state/RunState.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
const std::string kFound = "UTM Wintray найден в папке ";
const std::string kNotFound = "UTM Wintray не найден";
const std::string kRefused = "С этой версией Windows программа не работает!";
// Deep down, and after everything else in the order of the walk.
const std::string kClientPath = "zz Vendor/Клиенты/NetUP/UTM5/bin/utm5_wintray.exe";

// The report's fifth line, the tray client's (lines end at LF CR).
std::string TrayLine(const std::string& report) {
  std::size_t at = 0;
  for (int i = 0; i < 4; ++i) at = report.find("\n\r", at) + 2;
  return report.substr(at, report.find("\n\r", at) - at);
}

struct TrayClientSearchTest : ::testing::Test {
  void SetUp() override {
    headless::Reset();
    ui::app::SetTitle("Nelvora");
    testsupport::ServeListing(temp.Dir());
  }
  void TearDown() override {
    if (watchdog.joinable()) {
      {
        std::lock_guard<std::mutex> lock(m);
        released = true;
      }
      cv.notify_all();
      watchdog.join();
      EXPECT_FALSE(watchdogOpened) << "the program waited for the held search";
    }
    // No search may run on into the next test.
    headless::OpenTreeSearchGate();
    EXPECT_TRUE(headless::WaitForWorkerThreads(10000));
    headless::Reset();
  }
  // Holds tree searches at the gate. Should the program wait for one after
  // all, the gate opens after a while, so that the test fails instead of hanging.
  void HoldTreeSearches() {
    headless::CloseTreeSearchGate();
    watchdog = std::thread([this] {
      std::unique_lock<std::mutex> lock(m);
      if (!cv.wait_for(lock, 10s, [this] { return released; })) {
        watchdogOpened = true;
        headless::OpenTreeSearchGate();
      }
    });
  }
  // Program Files with some programs, and the tray client when asked for;
  // the folder the search should name.
  std::string FillProgramFiles(bool withClient) {
    for (std::string f :
         {"Adobe/Reader/reader.exe", "Common Files/System/ado/msado15.dll", "NetUP/readme.txt"})
      programFiles.AddFile(f);
    if (withClient) programFiles.AddFile(kClientPath);
    return testsupport::Backslashed((programFiles.Path() / fs::u8path(kClientPath)).parent_path().string() + "/");
  }
  void SetProgramFilesDir(const std::string& dir) {
    headless::SetRegistryValue(kCurrentVersionKey, "ProgramFilesDir", sysinfo::RegValue::String, dir);
  }
  // The program's main window, while NelvoraMain runs.
  static TfrmMain& MainWindow() { return static_cast<TfrmMain&>(*ui::app::MainForm()); }
  std::vector<std::string> FilesLeft() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(temp.Path())) out.push_back(e.path().filename().string());
    return out;
  }
  testsupport::TempFolder temp{"nelvora-search-temp"};
  testsupport::TempFolder programFiles{"nelvora-program-files"};
  std::thread watchdog;
  std::mutex m;
  std::condition_variable cv;
  bool released = false, watchdogOpened = false;
};

TEST_F(TrayClientSearchTest, MainWindowIsShownWhileTheSearchRunsAndTheReportWaitsForIt) {
  const std::string folder = FillProgramFiles(true);
  SetProgramFilesDir(programFiles.Path().string());
  HoldTreeSearches();
  bool ran = false;
  headless::OnRun([&] {
    ran = true;
    ASSERT_TRUE(headless::WaitForTreeSearches(1, 10000));
    TfrmMain& frm = MainWindow();
    RunState& rs = frm.rs;
    // Start-up is over and the window is shown; the search is still held.
    EXPECT_TRUE(frm.Visible());
    EXPECT_EQ(frm.lstNetConn.Count(), 2u);
    EXPECT_TRUE(frm.btnStart.Enabled());
    EXPECT_EQ(frm.lblOS.Caption(), "Windows 7");
    EXPECT_TRUE(headless::Boxes().empty());
    EXPECT_FALSE(headless::TreeSearches()[0].ended);
    EXPECT_EQ(rs.TrayClientDir, "");
    EXPECT_EQ(rs.TrayClientStatus, "");
    // The disk answers a little later, while the report is being made.
    bool waitPointer = false;
    std::thread disk([&waitPointer] {
      std::this_thread::sleep_for(200ms);
      waitPointer = headless::WaitCursorShown();  // the window waits, and shows it
      headless::OpenTreeSearchGate();
    });
    frm.btnReport.Click();
    disk.join();
    EXPECT_TRUE(waitPointer);
    EXPECT_FALSE(headless::WaitCursorShown());
    EXPECT_TRUE(headless::TreeSearches()[0].ended);  // the report waited for it
    const std::string report = rs.frmMail->sntTxt.Text();
    EXPECT_EQ(TrayLine(report), kFound + folder);
    EXPECT_EQ(rs.TrayClientDir, folder);
    EXPECT_EQ(rs.TrayClientStatus, kFound + folder);
    frm.btnReport.Click();  // a later report the same, without a new search
    EXPECT_EQ(TrayLine(rs.frmMail->sntTxt.Text()), kFound + folder);
    EXPECT_TRUE(headless::Boxes().empty());
    frm.Close();
  });
  EXPECT_EQ(NelvoraMain(), 0);
  EXPECT_TRUE(ran);
  ASSERT_EQ(headless::TreeSearches().size(), 1u);
  EXPECT_EQ(headless::TreeSearches()[0].root, programFiles.Path().string());
  EXPECT_EQ(headless::TreeSearches()[0].fileName, "utm5_wintray.exe");
  EXPECT_EQ(headless::TreeSearches()[0].bufBytes, 501u);
}

TEST_F(TrayClientSearchTest, TheSearchBeginsOnlyOnceTheWindowIsUp) {
  FillProgramFiles(true);
  SetProgramFilesDir(programFiles.Path().string());
  HoldTreeSearches();
  RunState rs;
  TfrmMain frm(rs);  // start-up: the window is not shown yet
  EXPECT_FALSE(frm.Visible());
  EXPECT_FALSE(headless::WaitForTreeSearches(1, 200));
  bool ran = false;
  headless::OnRun([&] {
    ran = true;
    EXPECT_TRUE(frm.Visible());
    EXPECT_TRUE(headless::WaitForTreeSearches(1, 10000));
    frm.Close();
  });
  ui::app::Run();
  EXPECT_TRUE(ran);
  EXPECT_EQ(headless::TreeSearches().size(), 1u);
}

TEST_F(TrayClientSearchTest, TheReportCarriesWhatTheSearchFound) {
  struct Case {
    const char* what;
    bool withClient;
    enum { Tree, Missing, Empty, Absent } root;
    bool found;
  } cases[] = {
      {"deep in the tree", true, Case::Tree, true},
      {"not installed", false, Case::Tree, false},
      {"Program Files folder missing", false, Case::Missing, false},
      {"empty value", false, Case::Empty, false},
      {"no value", false, Case::Absent, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    fs::remove_all(programFiles.Path());
    fs::create_directory(programFiles.Path());
    const std::string folder = FillProgramFiles(c.withClient);
    if (c.root == Case::Tree) SetProgramFilesDir(programFiles.Path().string());
    if (c.root == Case::Missing) SetProgramFilesDir((programFiles.Path() / "no such folder").string());
    if (c.root == Case::Empty) SetProgramFilesDir("");
    RunState rs;
    TfrmMain frm(rs);
    EXPECT_TRUE(headless::Boxes().empty());
    frm.trayClientSearch.Await(rs);  // before the window is up: the search starts here
    const std::string report = BuildReportText(rs);
    EXPECT_EQ(TrayLine(report), c.found ? kFound + folder : kNotFound);
    EXPECT_EQ(rs.TrayClientDir, c.found ? folder : "");
    EXPECT_EQ(rs.TrayClientStatus, TrayLine(report));
    // Without a root nothing is searched.
    EXPECT_EQ(headless::TreeSearches().size(), c.root == Case::Tree || c.root == Case::Missing ? 1u : 0u);
  }
}

TEST_F(TrayClientSearchTest, ClosingDuringTheSearchEndsTheProgramWithoutWaitingForIt) {
  FillProgramFiles(true);
  SetProgramFilesDir(programFiles.Path().string());
  HoldTreeSearches();
  headless::OnRun([&] {
    ASSERT_TRUE(headless::WaitForTreeSearches(1, 10000));
    MainWindow().Close();  // the user closes the window at once
  });
  EXPECT_EQ(NelvoraMain(), 0);
  EXPECT_FALSE(headless::TreeSearches().at(0).ended);
  EXPECT_TRUE(ui::app::Terminated());
  EXPECT_TRUE(FilesLeft().empty());  // FormClose ran as ever
  EXPECT_TRUE(headless::Boxes().empty());

  // Let go, the search ends once the disk answers, after the program's
  // windows and state are gone: it touches nothing of theirs (the
  // sanitizers' build would see it).
  headless::OpenTreeSearchGate();
  EXPECT_TRUE(headless::WaitForWorkerThreads(10000));
  EXPECT_TRUE(headless::TreeSearches().at(0).ended);
}

TEST_F(TrayClientSearchTest, RefusedSystemEndsTheProgramBeforeAnySearch) {
  FillProgramFiles(true);
  SetProgramFilesDir(programFiles.Path().string());
  headless::SetOsVersion(3, 51);
  EXPECT_EQ(NelvoraMain(), 0);
  ASSERT_EQ(headless::Boxes().size(), 1u);
  EXPECT_EQ(headless::Boxes()[0].text, kRefused);
  EXPECT_TRUE(ui::app::Terminated());
  EXPECT_TRUE(headless::WaitForWorkerThreads(10000));
  EXPECT_TRUE(headless::TreeSearches().empty());
}

TEST_F(TrayClientSearchTest, ASearchThatBreaksDownIsReportedWhenTheReportIsAskedFor) {
  FillProgramFiles(true);
  SetProgramFilesDir(programFiles.Path().string());
  headless::SetTreeSearchError("Ошибка чтения папки");
  headless::OnRun([&] {
    TfrmMain& frm = MainWindow();
    RunState& rs = frm.rs;
    EXPECT_TRUE(headless::Boxes().empty());  // start-up went on as usual
    frm.btnReport.Click();
    ASSERT_EQ(headless::Boxes().size(), 1u);
    EXPECT_EQ(headless::Boxes()[0].kind, headless::Box::Kind::ErrorReport);
    EXPECT_EQ(headless::Boxes()[0].text, "Ошибка чтения папки.");
    EXPECT_FALSE(headless::Boxes()[0].waitCursor);
    EXPECT_FALSE(rs.frmMail->Visible());
    // Once told, the report goes on without the tray client's line.
    frm.btnReport.Click();
    EXPECT_EQ(headless::Boxes().size(), 1u);
    EXPECT_EQ(TrayLine(rs.frmMail->sntTxt.Text()), "");
    frm.Close();
  });
  EXPECT_EQ(NelvoraMain(), 0);
}

}  // namespace
