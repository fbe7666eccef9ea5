// The program from its entry: the order of the three windows, the ways
// start-up ends the program, and the exit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "capture/NetConfigParser.h"
#include "capture/WorkingFiles.h"
#include "platform/headless/headless.h"
#include "platform/headless/sysinfo_fake.h"
#include "program_fixture.h"
#include "startup/Program.h"
#include "state/RunState.h"

namespace {

namespace fs = std::filesystem;

// Fixture that resets the headless layer before and after each test, so what one test sets or
// records there does not carry into the next.
struct StartupTest : ::testing::Test {
  void SetUp() override { headless::Reset(); }
  void TearDown() override { headless::Reset(); }
  // Texts of the message boxes shown, in the order they appeared.
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> out;
    for (const auto& b : headless::Boxes()) out.push_back(b.text);
    return out;
  }
  // File names left in the temp folder, sorted so comparisons with the alphabetical lists below do
  // not depend on directory order.
  std::vector<std::string> FilesLeft() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(temp.Path())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Dir() is joined directly with file names, so it already ends with a separator; Path() is what
  // the directory iterator walks.
  testsupport::TempFolder temp{"nelvora-startup"};
};

TEST_F(StartupTest, StartUpRunsBeforeTheOtherTwoWindowsExist) {
  testsupport::ServeListing(temp.Dir());
  // Starts true so the test fails if the start hook never runs.
  bool othersExisted = true;
  // Runs when the program starts its command; writing the fixture listing to netcfg.txt here gives
  // the program a listing to read once that command returns.
  headless::OnStart([&, dir = temp.Dir()](const std::string& commandLine) {
    // The first window made is the main one: had another come first, it would be.
    othersExisted = ui::app::MainForm() == nullptr || ui::app::MainForm()->name != "frmMain";
    fs::copy_file(std::string(NELVORA_FIXTURES_DIR) + "/listings/ru-7-operator-static.txt",
                  dir + "netcfg.txt");
    (void)commandLine;
  });
  EXPECT_EQ(NelvoraMain(), 0);
  EXPECT_FALSE(othersExisted);
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_FALSE(ui::app::Terminated());  // the loop ran; nothing asked to end it
}

TEST_F(StartupTest, TheFirstCopyTakesTheSingleCopyMutexBeforeAnyFile) {
  testsupport::ServeListing(temp.Dir());
  std::size_t mutexesAtDump = 0;
  headless::OnStart([&, dir = temp.Dir()](const std::string&) {
    // Counted when the command starts: 1 means the mutex was requested before the dump ran.
    mutexesAtDump = headless::MutexRequests().size();
    fs::copy_file(std::string(NELVORA_FIXTURES_DIR) + "/listings/ru-7-operator-static.txt",
                  dir + "netcfg.txt");
  });
  EXPECT_EQ(NelvoraMain(), 0);
  // Exactly one request, for this name, over the whole run.
  EXPECT_EQ(headless::MutexRequests(), std::vector<std::string>{"Local\\Nelvora.SingleCopy"});
  EXPECT_EQ(mutexesAtDump, 1u);
  EXPECT_TRUE(BoxTexts().empty());
}

// A copy started while another runs touches none of that one's files.
TEST_F(StartupTest, ASecondCopySaysSoAndEndsWithZeroTouchingNothing) {
  testsupport::ServeListing(temp.Dir());
  // Each file holds distinct bytes, so any overwrite by the second copy shows up below.
  const std::vector<std::pair<std::string, std::string>> firstCopysFiles = {
      {"dmpnetsh.cmd", "first dump script"},
      {"netcfg.txt", "first listing"},
      {"newnetsh.cmd", "first switch-over"},
      {"restore.cmd", "first rollback"},
      {"restore.txt", "first copy's dump"}};
  for (const auto& [name, bytes] : firstCopysFiles)
    std::ofstream(temp.Dir() + name, std::ios::binary) << bytes;
  headless::SetOtherCopyRunning(true);

  EXPECT_EQ(NelvoraMain(), 0);
  ASSERT_EQ(headless::Boxes().size(), 1u);
  const headless::Box& b = headless::Boxes()[0];
  EXPECT_EQ(b.kind, headless::Box::Kind::Typed);
  EXPECT_EQ(b.type, ui::DlgType::Information);
  EXPECT_EQ(b.caption, "Информация");
  EXPECT_EQ(b.text, "Программа уже запущена.");
  EXPECT_EQ(b.buttons, unsigned(ui::mbOK));
  // No command was started at all.
  EXPECT_TRUE(headless::Starts().empty());
  for (const auto& [name, bytes] : firstCopysFiles)
    EXPECT_EQ(testsupport::ReadFileBytes(temp.Dir() + name), bytes) << name;
  // An equal count means no file was added beside the first copy's five.
  EXPECT_EQ(FilesLeft().size(), firstCopysFiles.size());
  EXPECT_EQ(ui::app::MainForm(), nullptr);  // no window was made
}

// Every way start-up ends the program: its message, the end requested, exit code 0.
TEST_F(StartupTest, EachEndOfStartUpShowsItsMessageAndExitsWithZero) {
  // arrange prepares the folder and fake system for one failure; filesLeft is sorted, matching
  // FilesLeft().
  struct Case {
    const char* name;
    std::function<void(const std::string& dir)> arrange;
    std::string message;
    std::vector<std::string> filesLeft;
  } cases[] = {
      {"system older than version 4",
       [](const std::string& dir) {
         testsupport::ServeListing(dir);
         // Version 3.51 is below 4, so the check fails before any script is written and the folder
         // stays empty.
         headless::SetOsVersion(3, 51);
       },
       "С этой версией Windows программа не работает!",
       {}},
      {"scripts cannot be written",
       [](const std::string& dir) {
         testsupport::ServeListing(dir);
         // A directory named restore.cmd makes writing that script fail; only dmpnetsh.cmd and
         // that directory remain.
         fs::create_directory(dir + "restore.cmd");
       },
       kWriteFailureMessage,
       {"dmpnetsh.cmd", "restore.cmd"}},
      {"listing cannot be opened",
       [](const std::string& dir) { headless::SetTempPath(dir); },
       kWriteFailureMessage,
       {"dmpnetsh.cmd", "newnetsh.cmd", "restore.cmd"}},
      {"no operator address",
       [](const std::string& dir) {
         // The listing is served but has no operator address, so matching finds nothing and no
         // file is left.
         testsupport::ServeListing(dir, testsupport::ReadFileBytes(std::string(NELVORA_FIXTURES_DIR) +
                                                                   "/listings/ru-7-no-operator.txt"));
       },
       NoMatchMessage(),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one test, so the headless state is reset by hand for each.
    SetUp();
    // Empties the folder so each case's files-left check sees only its own files.
    for (const auto& e : fs::directory_iterator(temp.Path())) fs::remove_all(e.path());
    c.arrange(temp.Dir());
    EXPECT_EQ(NelvoraMain(), 0);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.message});
    // Unlike a normal start, each of these ends asks the application to end.
    EXPECT_TRUE(ui::app::Terminated());
    EXPECT_EQ(FilesLeft(), c.filesLeft);
  }
}

}  // namespace
