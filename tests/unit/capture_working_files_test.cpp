// The temporary folder, the three scripts, the dump run and the clean-up at close.
#include <unistd.h>

#include "capture_helpers.h"

namespace capture_test {
namespace {

// Runs a test in another current folder and goes back afterwards.
class CurrentFolder {
 public:
  explicit CurrentFolder(const fs::path& p) : old_(fs::current_path()) { fs::current_path(p); }
  ~CurrentFolder() { fs::current_path(old_); }

 private:
  fs::path old_;
};

std::string DumpScriptFor(const std::string& oemDir) {
  return "netsh.exe int ip show config >\"" + oemDir + "netcfg.txt\"\n\r" + "netsh.exe int ip dump >\"" +
         oemDir + "restore.txt\"\r\n";
}

std::string RollbackScriptFor(const std::string& oemDir) {
  return "netsh.exe exec \"" + oemDir + "restore.txt\"\r\n";
}

const char* const kFiveFiles[] = {"dmpnetsh.cmd", "netcfg.txt", "newnetsh.cmd", "restore.cmd", "restore.txt"};

constexpr const char* kSystemFolder = "C:\\WINDOWS\\system32";
constexpr const char* kInterpreter = "C:\\WINDOWS\\system32\\cmd.exe";

// How a script in `dir` is started: the system's interpreter, AutoRun off, the path quoted twice.
std::string ScriptStart(const std::string& dir, const char* script) {
  return "\"" + std::string(kInterpreter) + "\" /d /c \"\"" + dir + script + "\"\"";
}

// Start-up ended with the write failure before anything was written or run.
void ExpectWriteFailure(const std::string& message, const fs::path& folder) {
  ASSERT_EQ(headless::Boxes().size(), 1u);
  EXPECT_EQ(headless::Boxes()[0].kind, headless::Box::Kind::Plain);
  EXPECT_EQ(headless::Boxes()[0].caption, "Nelvora");
  EXPECT_EQ(headless::Boxes()[0].text, message);
  EXPECT_TRUE(ui::app::Terminated());
  EXPECT_TRUE(headless::Starts().empty());
  for (const char* name : {"dmpnetsh.cmd", "newnetsh.cmd", "restore.cmd"})
    EXPECT_FALSE(fs::exists(folder / name)) << name;
}

TEST_F(CaptureTest, GetTempDirReturnsThePathWholeWhateverItsLength) {
  for (std::size_t length : {1u, 20u, 1022u, 1023u, 1024u, 1100u, 5000u}) {
    std::string path = "/" + std::string(length - 1, 'x');
    headless::SetTempPath(path);
    EXPECT_EQ(GetTempDir(), path) << length;
  }
  headless::SetTempPath("");
  EXPECT_EQ(GetTempDir(), "");
}

struct ScriptCase {
  const char* what;
  std::string subfolder;     // UTF-8, under the test's folder
  std::string oemSubfolder;  // the same in code page 866
};

TEST_F(CaptureTest, ScriptsQuoteTheFolderAndCarryItInTheOemCodePage) {
  const ScriptCase cases[] = {
      {"blanks", "with two  blanks/", "with two  blanks/"},
      {"Cyrillic", "Иван/", "\x88\xA2\xA0\xAD/"},
  };
  for (const auto& c : cases) {
    headless::Reset();
    rs = RunState{};
    WorkingFiles work;
    const std::string dir = tmp.Dir() + c.subfolder;
    const std::string oemDir = tmp.Dir() + c.oemSubfolder;
    fs::create_directory(dir);
    headless::SetTempPath(dir);

    ASSERT_EQ(PrepareWorkingFiles(rs, work), PrepareOutcome::Ready) << c.what;
    EXPECT_EQ(rs.TempDir, dir);
    EXPECT_EQ(ReadBytes(dir + "dmpnetsh.cmd"), DumpScriptFor(oemDir)) << c.what;
    EXPECT_EQ(ReadBytes(dir + "restore.cmd"), RollbackScriptFor(oemDir)) << c.what;
    EXPECT_EQ(ReadBytes(dir + "newnetsh.cmd"), " \r\n") << c.what;
    // Started by the system's interpreter in the system folder, and waited for
    // instead of a fixed sleep.
    ASSERT_EQ(headless::Starts().size(), 1u);
    EXPECT_EQ(headless::Starts()[0].program, kInterpreter);
    EXPECT_EQ(headless::Starts()[0].commandLine, ScriptStart(dir, "dmpnetsh.cmd"));
    EXPECT_EQ(headless::Starts()[0].folder, kSystemFolder);
    EXPECT_TRUE(headless::Starts()[0].waited);
    EXPECT_TRUE(rs.DumpEnded);
    EXPECT_TRUE(headless::Sleeps().empty());
    EXPECT_TRUE(headless::Boxes().empty());
    EXPECT_FALSE(ui::app::Terminated());
    for (files::OutFile* f : {&work.dumpScript, &work.rollbackScript, &work.switchScript})
      EXPECT_FALSE(f->IsOpen());
  }
}

TEST(WorkingFiles, ScriptLengthsForATwentyCharacterFolder) {
  headless::Reset();
  RunState rs;
  WorkingFiles work;
  std::string base = "/tmp/nlvXXXXXX";
  ASSERT_NE(mkdtemp(base.data()), nullptr);
  struct Remove {
    std::string path;
    ~Remove() { fs::remove_all(path); }
  } removeLater{base};
  const std::string dir = base + "/abcd/";
  ASSERT_EQ(dir.size(), 20u);
  fs::create_directory(dir);
  headless::SetTempPath(dir);
  EXPECT_EQ(PrepareWorkingFiles(rs, work), PrepareOutcome::Ready);
  EXPECT_EQ(ReadBytes(dir + "dmpnetsh.cmd").size(), 122u);  // 82 + 2 x 20
  EXPECT_EQ(ReadBytes(dir + "restore.cmd").size(), 50u);    // 30 + 20
  EXPECT_EQ(ReadBytes(dir + "newnetsh.cmd").size(), 3u);
}

TEST_F(CaptureTest, ScriptThatCannotBeWrittenEndsStartUpBeforeTheDump) {
  fs::create_directory(tmp.Path() / "restore.cmd");  // cannot be created as a file
  WriteBytes(InTemp("netcfg.txt"), ReadBytes(FixturePath("ru-7-operator-static.txt")));
  form = std::make_unique<TfrmMain>(rs);

  ASSERT_EQ(headless::Boxes().size(), 1u);
  const auto& box = headless::Boxes()[0];
  EXPECT_EQ(box.kind, headless::Box::Kind::Plain);
  EXPECT_EQ(box.caption, "Nelvora");
  EXPECT_EQ(box.text, "Какие-то проблемы с записью временного файла.\n\rПопробуйте перезапустить программу");
  EXPECT_EQ(cp::Utf8ToCp1251(box.text).size(), 81u);
  EXPECT_TRUE(ui::app::Terminated());
  EXPECT_TRUE(headless::Starts().empty());
  EXPECT_TRUE(headless::Sleeps().empty());
  // Created before the failure and left as it is; the one after it never made.
  EXPECT_TRUE(Exists(InTemp("dmpnetsh.cmd")));
  EXPECT_EQ(ReadBytes(InTemp("dmpnetsh.cmd")), "");
  EXPECT_FALSE(Exists(InTemp("newnetsh.cmd")));
  // The listing is not read.
  EXPECT_FALSE(form->workingFiles.listing.IsOpen());
  EXPECT_EQ(form->lstNetConn.Count(), 0u);
}

TEST_F(CaptureTest, StartUpRunsTheDumpThenParsesWhatItWrote) {
  const std::string dir = tmp.Dir();
  std::string seenDumpScript, seenRollbackScript;
  headless::OnStart([&](const std::string& commandLine) {
    if (commandLine != ScriptStart(dir, "dmpnetsh.cmd")) return;
    // The scripts are complete on disk by the time the dump runs.
    seenDumpScript = ReadBytes(dir + "dmpnetsh.cmd");
    seenRollbackScript = ReadBytes(dir + "restore.cmd");
    WriteBytes(dir + "netcfg.txt", ReadBytes(FixturePath("ru-7-operator-static.txt")));
    WriteBytes(dir + "restore.txt", "pushd interface ip\r\npopd\r\n");
  });
  form = std::make_unique<TfrmMain>(rs);

  EXPECT_EQ(seenDumpScript, DumpScriptFor(dir));
  EXPECT_EQ(seenRollbackScript, RollbackScriptFor(dir));
  ASSERT_EQ(headless::Starts().size(), 1u);
  EXPECT_TRUE(headless::Boxes().empty());
  ASSERT_EQ(form->lstNetConn.Count(), 2u);
  EXPECT_TRUE(form->lstNetConn.Item(0).checked);
  EXPECT_TRUE(form->btnStart.Enabled());
  EXPECT_EQ(form->ip.Caption(), "198.51.100.23");

  // Closing without a switch-over removes all five files and says nothing.
  form->Close();
  EXPECT_TRUE(headless::Boxes().empty());
  EXPECT_FALSE(form->workingFiles.listing.IsOpen());
  for (const char* name : kFiveFiles) EXPECT_FALSE(Exists(InTemp(name))) << name;
  EXPECT_TRUE(ui::app::Terminated());
}

TEST_F(CaptureTest, CloseStopsAtTheFirstFileThatCannotBeDeleted) {
  StartWith(ReadBytes(FixturePath("ru-7-operator-static.txt")));
  // A folder that is not empty cannot be deleted as a file.
  fs::remove(tmp.Path() / "newnetsh.cmd");
  fs::create_directory(tmp.Path() / "newnetsh.cmd");
  WriteBytes(InTemp("newnetsh.cmd/inside"), "x");

  form->Close();
  ASSERT_EQ(headless::Boxes().size(), 1u);
  EXPECT_EQ(headless::Boxes()[0].kind, headless::Box::Kind::Plain);
  EXPECT_EQ(headless::Boxes()[0].caption, "Nelvora");
  EXPECT_EQ(headless::Boxes()[0].text,
            "Не смог убраться за собой. Удалите лишние файлы из папки" + tmp.Dir());
  EXPECT_FALSE(Exists(InTemp("dmpnetsh.cmd")));
  EXPECT_FALSE(Exists(InTemp("netcfg.txt")));
  EXPECT_TRUE(Exists(InTemp("newnetsh.cmd")));
  EXPECT_TRUE(Exists(InTemp("restore.cmd")));
  EXPECT_TRUE(Exists(InTemp("restore.txt")));
  EXPECT_TRUE(ui::app::Terminated());  // the close goes on
}

// Bare names would point into the system folder the scripts run in.
TEST_F(CaptureTest, WithoutATempFolderStartUpEndsBeforeAnyScriptIsWritten) {
  CurrentFolder here(tmp.Path());
  headless::SetTempPath("");
  form = std::make_unique<TfrmMain>(rs);
  ExpectWriteFailure(std::string(kWriteFailureMessage) + "\n\rСистема не сообщила папку временных файлов.",
                     tmp.Path());
  EXPECT_TRUE(fs::is_empty(tmp.Path()));
}

TEST_F(CaptureTest, WhatAnEarlierRunLeftIsRemovedBeforeTheDumpRuns) {
  WriteBytes(InTemp("netcfg.txt"), ReadBytes(FixturePath("ru-7-operator-static.txt")));
  WriteBytes(InTemp("restore.txt"), "# an earlier run's dump\r\n");
  bool staleAtDump = true;
  headless::OnStart([&](const std::string&) {
    staleAtDump = Exists(InTemp("netcfg.txt")) || Exists(InTemp("restore.txt"));
  });
  form = std::make_unique<TfrmMain>(rs);
  EXPECT_FALSE(staleAtDump);
  // This run's dump left nothing: the old listing is not read.
  ASSERT_EQ(headless::Starts().size(), 1u);
  EXPECT_EQ(SeenOutcome(), Outcome::OpenFailure);
  EXPECT_EQ(form->lstNetConn.Count(), 0u);
}

TEST_F(CaptureTest, AnEarlierFileThatCannotBeRemovedEndsStartUpAsAWriteFailure) {
  for (const char* name : {"netcfg.txt", "restore.txt"}) {
    SCOPED_TRACE(name);
    form.reset();
    headless::Reset();
    rs = RunState{};
    ui::app::SetTitle("Nelvora");
    for (const auto& e : fs::directory_iterator(tmp.Path())) fs::remove_all(e.path());
    headless::SetTempPath(tmp.Dir());
    // A folder that is not empty cannot be removed as a file.
    fs::create_directory(tmp.Path() / name);
    WriteBytes(InTemp(name) + "/inside", "x");
    form = std::make_unique<TfrmMain>(rs);
    ExpectWriteFailure(kWriteFailureMessage, tmp.Path());
  }
}

TEST_F(CaptureTest, ADumpThatDidNotEndInTimeIsNoWayBack) {
  testsupport::ServeListing(tmp.Dir());
  headless::SetWaitOutcome(false);
  form = std::make_unique<TfrmMain>(rs);
  // The listing is read as it is, the window shown as usual...
  EXPECT_TRUE(headless::Boxes().empty());
  EXPECT_FALSE(rs.DumpEnded);
  ASSERT_TRUE(form->btnStart.Enabled());
  // ...but Start does not switch.
  form->btnStart.Click();
  ASSERT_EQ(headless::Boxes().size(), 1u);
  EXPECT_EQ(headless::Boxes()[0].caption, "Предупреждение");
  EXPECT_EQ(headless::Starts().size(), 1u);
  EXPECT_FALSE(rs.SwitchStarted);
}

TEST_F(CaptureTest, AFileMissingAtCloseCountsAsRemoved) {
  for (const char* missing : kFiveFiles) {
    SCOPED_TRACE(missing);
    form.reset();
    headless::Reset();
    rs = RunState{};
    ui::app::SetTitle("Nelvora");
    StartWith(ReadBytes(FixturePath("ru-7-operator-static.txt")));
    form->workingFiles.listing.Close();  // as if never opened: nothing holds the listing
    fs::remove(tmp.Path() / missing);
    form->Close();
    EXPECT_TRUE(headless::Boxes().empty());
    for (const char* name : kFiveFiles) EXPECT_FALSE(Exists(InTemp(name))) << name;
    EXPECT_TRUE(ui::app::Terminated());
  }
}

struct FolderCase {
  const char* what;
  std::string name;       // the folder's name, UTF-8
  std::string shortName;  // its short form ("" none; "-" the system cannot tell)
  bool smileIsControl;    // the OEM conversion maps '☺' exactly onto 0x01
  enum { Itself, Short, Refused } expect;
  std::string shown;  // how the refusal names the folder
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.what; }

struct FolderTest : CaptureTest, ::testing::WithParamInterface<FolderCase> {};

// The temporary folder goes into the scripts only in an exact OEM form that
// cmd cannot misread: else its short form, else start-up ends.
TEST_P(FolderTest, OemFormOfTheTemporaryFolder) {
  const FolderCase& c = GetParam();
  const fs::path longDir = tmp.Path() / c.name;
  fs::create_directory(longDir);
  const std::string dir = longDir.string() + "/";
  std::string shortDir;
  if (c.shortName == "-") {
    headless::SetShortPath(dir, "");
  } else if (!c.shortName.empty()) {
    // The short form names the same folder.
    fs::create_directory_symlink(longDir, tmp.Path() / c.shortName);
    shortDir = tmp.Dir() + c.shortName + "/";
    headless::SetShortPath(dir, shortDir);
  }
  if (c.smileIsControl) {
    headless::SetOemExactConversion([](std::string_view text, std::string& out) {
      std::string t(text);
      for (std::size_t at; (at = t.find("☺")) != std::string::npos;)
        t.replace(at, std::string("☺").size(), "\x01");
      return cp::Utf8ToCp866Exact(t, out);
    });
  }
  testsupport::ServeListing(dir);
  form = std::make_unique<TfrmMain>(rs);

  if (c.expect == FolderCase::Refused) {
    ExpectWriteFailure(
        std::string(kWriteFailureMessage) + "\n\r" + kUnusableTempDirNote + tmp.Dir() + c.shown + "/",
        longDir);
    return;
  }
  const std::string used = c.expect == FolderCase::Itself ? dir : shortDir;
  EXPECT_EQ(rs.TempDir, used);
  EXPECT_TRUE(headless::Boxes().empty());
  EXPECT_EQ(ReadBytes(used + "dmpnetsh.cmd"), DumpScriptFor(cp::Utf8ToCp866(used)));
  EXPECT_EQ(ReadBytes(used + "restore.cmd"), RollbackScriptFor(cp::Utf8ToCp866(used)));
  ASSERT_EQ(headless::Starts().size(), 1u);
  EXPECT_EQ(headless::Starts()[0].commandLine, ScriptStart(used, "dmpnetsh.cmd"));
  EXPECT_EQ(form->lstNetConn.Count(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, FolderTest,
    ::testing::Values(
        FolderCase{"Exact", "Иван Петров", "", false, FolderCase::Itself, ""},
        FolderCase{"ExactWithAmpersandAndParentheses", "Tom&Jerry (admin)", "", false, FolderCase::Itself,
                   ""},
        FolderCase{"BestFitCharacterRefused", "q＂&echo x＞f&＂", "", false, FolderCase::Refused,
                   "q＂&echo x＞f&＂"},
        FolderCase{"BestFitCharacterShortForm", "q＂&echo x＞f&＂", "Q_&E~1", false, FolderCase::Short, ""},
        FolderCase{"PercentRefused", "100%", "", false, FolderCase::Refused, "100%"},
        FolderCase{"PercentShortForm", "50%off", "50_OFF~1", false, FolderCase::Short, ""},
        FolderCase{"QuoteRefused", "say \"hi\"", "", false, FolderCase::Refused, "say \"hi\""},
        FolderCase{"ControlCharacterShown", "a\001b", "", false, FolderCase::Refused, "a?b"},
        FolderCase{"ExactButAControlCharacterShortForm", "smile☺", "SMILE~1", true, FolderCase::Short, ""},
        FolderCase{"ShortFormNotCleanEither", "pct%", "PCT%~1", false, FolderCase::Refused, "pct%"},
        FolderCase{"ShortFormUnknown", "q＂x", "-", false, FolderCase::Refused, "q＂x"}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace capture_test
