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
    ResetRunState();
    const std::string dir = tmp.Dir() + c.subfolder;
    const std::string oemDir = tmp.Dir() + c.oemSubfolder;
    fs::create_directory(dir);
    headless::SetTempPath(dir);

    ASSERT_TRUE(PrepareWorkingFiles()) << c.what;
    EXPECT_EQ(rs.TempDir, dir);
    EXPECT_EQ(ReadBytes(dir + "dmpnetsh.cmd"), DumpScriptFor(oemDir)) << c.what;
    EXPECT_EQ(ReadBytes(dir + "restore.cmd"), RollbackScriptFor(oemDir)) << c.what;
    EXPECT_EQ(ReadBytes(dir + "newnetsh.cmd"), " \r\n") << c.what;
    // Started by its quoted full path, and waited for instead of a fixed sleep.
    ASSERT_EQ(headless::Starts().size(), 1u);
    EXPECT_EQ(headless::Starts()[0].commandLine, "\"" + dir + "dmpnetsh.cmd\"");
    EXPECT_TRUE(headless::Starts()[0].waited);
    EXPECT_TRUE(headless::Sleeps().empty());
    EXPECT_TRUE(headless::Boxes().empty());
    EXPECT_FALSE(ui::app::Terminated());
    for (files::OutFile* f : {&rs.dumpScript, &rs.rollbackScript, &rs.switchScript})
      EXPECT_FALSE(f->IsOpen());
  }
}

TEST(WorkingFiles, ScriptLengthsForATwentyCharacterFolder) {
  headless::Reset();
  ResetRunState();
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
  EXPECT_TRUE(PrepareWorkingFiles());
  EXPECT_EQ(ReadBytes(dir + "dmpnetsh.cmd").size(), 122u);  // 82 + 2 x 20
  EXPECT_EQ(ReadBytes(dir + "restore.cmd").size(), 50u);    // 30 + 20
  EXPECT_EQ(ReadBytes(dir + "newnetsh.cmd").size(), 3u);
}

TEST_F(CaptureTest, ScriptThatCannotBeWrittenEndsStartUpBeforeTheDump) {
  fs::create_directory(tmp.Path() / "restore.cmd");  // cannot be created as a file
  WriteBytes(InTemp("netcfg.txt"), ReadBytes(FixturePath("ru-7-operator-static.txt")));
  form = std::make_unique<TfrmMain>();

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
  EXPECT_FALSE(rs.listing.IsOpen());
  EXPECT_EQ(form->lstNetConn.Count(), 0u);
}

TEST_F(CaptureTest, StartUpRunsTheDumpThenParsesWhatItWrote) {
  const std::string dir = tmp.Dir();
  std::string seenDumpScript, seenRollbackScript;
  headless::OnStart([&](const std::string& commandLine) {
    if (commandLine != "\"" + dir + "dmpnetsh.cmd\"") return;
    // The scripts are complete on disk by the time the dump runs.
    seenDumpScript = ReadBytes(dir + "dmpnetsh.cmd");
    seenRollbackScript = ReadBytes(dir + "restore.cmd");
    WriteBytes(dir + "netcfg.txt", ReadBytes(FixturePath("ru-7-operator-static.txt")));
    WriteBytes(dir + "restore.txt", "pushd interface ip\r\npopd\r\n");
  });
  form = std::make_unique<TfrmMain>();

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
  EXPECT_FALSE(rs.listing.IsOpen());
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

TEST_F(CaptureTest, WithoutATempFolderTheFilesAreBareNamesInTheCurrentFolder) {
  CurrentFolder here(tmp.Path());
  headless::SetTempPath("");
  // The dump leaves a listing but no configuration dump.
  headless::OnStart(
      [](const std::string&) { WriteBytes("netcfg.txt", ReadBytes(FixturePath("ru-7-dns-none.txt"))); });
  form = std::make_unique<TfrmMain>();
  EXPECT_EQ(rs.TempDir, "");
  ASSERT_EQ(headless::Starts().size(), 1u);
  EXPECT_EQ(headless::Starts()[0].commandLine, "\"dmpnetsh.cmd\"");
  EXPECT_EQ(ReadBytes("restore.cmd"), RollbackScriptFor(""));
  EXPECT_EQ(form->lstNetConn.Count(), 1u);

  form->Close();
  ASSERT_EQ(headless::Boxes().size(), 1u);
  EXPECT_EQ(headless::Boxes()[0].text, "Не смог убраться за собой. Удалите лишние файлы из папки");
  for (const char* name : {"dmpnetsh.cmd", "netcfg.txt", "newnetsh.cmd", "restore.cmd"})
    EXPECT_FALSE(Exists(InTemp(name))) << name;
}

}  // namespace
}  // namespace capture_test
