// The Start button: confirmation, the switch-over script and its start.
#include "switchover/Switchover.h"

#include "OperatorSettings.h"
#include "tests/unit/switchover_fixture.h"

namespace {

using headless::Box;

// The exact question the confirmation box must show; the first test compares the box's text with
// it byte for byte.
constexpr const char* kQuestion = "Применить новые настройки?";

// Builds the two script lines expected for one checked connection: address, then DNS, both set
// back to DHCP, each led by LF CR rather than CR LF. Cases join one call per connection in table
// order, and the caller adds the file's closing CR LF, so Commands("LAN") + "\r\n" is the whole
// script for a single checked LAN.
std::string Commands(const std::string& oemName) {
  return "\n\rnetsh.exe int ip set address name=\"" + oemName + "\" source=dhcp" +
         "\n\rnetsh.exe int ip set dns name=\"" + oemName + "\" source=dhcp";
}

using SwitchoverTest = MainWindowTest;

// Covers empty input, plain ASCII that passes unchanged, Cyrillic names, and a character code page
// 866 cannot hold, which alone becomes a question mark while its neighbours stay.
TEST(ToOemText, ConvertsUtf8ToTheOemCodePage) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"Local Area Connection 2", "Local Area Connection 2"},
      {"Сеть 1", "\x91\xA5\xE2\xEC 1"},
      {"Подключение", "\x8F\xAE\xA4\xAA\xAB\xEE\xE7\xA5\xAD\xA8\xA5"},
      {"Ёё", "\xF0\xF1"},
      {"a€b", "a?b"},  // no place in code page 866
  };
  // Streaming the input after each check makes a failing case name itself.
  for (const auto& c : cases) EXPECT_EQ(ToOemText(c.in), c.out) << c.in;
}

// No is queued so the click stops at the box. Only the box is checked: a typed confirmation with
// Yes and No buttons, Yes as its default, and the label of that default button.
TEST_F(SwitchoverTest, AsksWithAConfirmationBoxYesByDefault) {
  SetConnections({{"LAN", "10.77.0.2", true}});
  headless::QueueDlgAnswer(ui::ModalResult::No);
  form().btnStart.Click();
  ASSERT_EQ(headless::Boxes().size(), 1u);
  const Box& b = headless::Boxes()[0];
  EXPECT_EQ(b.kind, Box::Kind::Typed);
  EXPECT_EQ(b.caption, "Подтверждение");
  EXPECT_EQ(b.type, ui::DlgType::Confirmation);
  EXPECT_EQ(b.text, kQuestion);
  EXPECT_EQ(b.buttons, unsigned(ui::mbYes | ui::mbNo));
  EXPECT_EQ(b.defaultButton, unsigned(ui::mbYes));
  EXPECT_STREQ(ui::DlgButtonText(ui::DlgButton(b.defaultButton)), "&Да");
}

// The headless box answers No for both the No button and Esc.
TEST_F(SwitchoverTest, NoOrEscLeavesEverythingUnchanged) {
  // Two checked connections, so any answer of No that still wrote, counted or started something
  // would show in ExpectNothingSwitched.
  SetConnections({{"LAN", "10.77.0.2", true}, {"WLAN", "192.168.1.4", true}});
  headless::QueueDlgAnswer(ui::ModalResult::No);
  form().btnStart.Click();
  ExpectNothingSwitched();
  // The caption stays at its idle text, so no countdown began.
  EXPECT_EQ(form().btnStart.Caption(), "Запустить");
  EXPECT_EQ(headless::Boxes().size(), 1u);
}

// Runs the same test once for each modal result the headless box is told to return.
class AnswerTest : public MainWindowTest, public ::testing::WithParamInterface<ui::ModalResult> {};

// Only No turns back; Yes, or a box closed some other way, goes on.
TEST_P(AnswerTest, AnyAnswerButNoGoesOn) {
  // One checked connection, so a switch-over that went on must count exactly 1.
  SetConnections({{"LAN", "10.77.0.2", true}});
  headless::QueueDlgAnswer(GetParam());
  form().btnStart.Click();
  EXPECT_TRUE(rs.SwitchStarted);
  EXPECT_TRUE(rs.CheckPending);
  EXPECT_EQ(rs.SwitchedCount, 1);
  ASSERT_EQ(headless::Starts().size(), 1u);
  EXPECT_TRUE(form().tmrMain.Enabled());
  EXPECT_FALSE(form().btnStart.Enabled());
}
// None, Cancel and OK stand for a box closed some way other than its No button; with Yes, all four
// must start the script.
INSTANTIATE_TEST_SUITE_P(Answers, AnswerTest,
                         ::testing::Values(ui::ModalResult::Yes, ui::ModalResult::None,
                                           ui::ModalResult::Cancel, ui::ModalResult::OK));

// One script case: the connections to put in place, the expected file body, and the SwitchedCount
// and SwitchedIPs the click must leave.
struct ScriptCase {
  const char* label;
  std::vector<TestConn> conns;
  std::string body;  // the script before its final CR LF
  uint8_t count;
  // Each switched connection's IP followed by "; ", in table order; empty when nothing is checked.
  std::string ips;
};

// Lets gtest print a case by its label instead of dumping its members.
void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.label; }

class ScriptTest : public MainWindowTest, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(ScriptTest, WritesStartsAndCounts) {
  const ScriptCase& c = GetParam();
  SetConnections(c.conns);
  // No answer is queued, so the box returns its default, Yes.
  form().btnStart.Click();  // the box's default: Yes

  // The whole file is the body plus one CR LF; with nothing checked it is the bare CR LF, which
  // still replaces start-up's placeholder.
  EXPECT_EQ(ReadAll(ScriptPath()), c.body + "\r\n");
  EXPECT_EQ(rs.SwitchedCount, c.count);
  EXPECT_EQ(rs.SwitchedIPs, c.ips);
  EXPECT_TRUE(rs.SwitchStarted);
  EXPECT_TRUE(rs.CheckPending);
  // The script must be closed before it is started.
  EXPECT_FALSE(form().workingFiles.switchScript.IsOpen());

  ASSERT_EQ(headless::Starts().size(), 1u);
  // cmd.exe runs the script with /d /c and the path quoted twice, in system32, and Start does not
  // wait for it to end.
  EXPECT_EQ(headless::Starts()[0].program, "C:\\WINDOWS\\system32\\cmd.exe");
  EXPECT_EQ(headless::Starts()[0].commandLine, ScriptStart("newnetsh.cmd"));
  EXPECT_EQ(headless::Starts()[0].folder, "C:\\WINDOWS\\system32");
  EXPECT_FALSE(headless::Starts()[0].waited);
  EXPECT_TRUE(rs.SwitchInProgress);
  EXPECT_TRUE(form().tmrMain.Enabled());
  EXPECT_FALSE(form().btnStart.Enabled());
  EXPECT_EQ(form().btnStart.Caption(), "Запустить");  // the countdown has not ticked yet
  EXPECT_EQ(headless::Boxes().size(), 1u);            // the question alone
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptTest,
    ::testing::Values(ScriptCase{"TwoOfThreeInTableOrder",
                                 {{"Local Area Connection", "192.168.0.5", true},
                                  {"Wireless", "10.0.0.2", false},
                                  {"LAN 3", "10.77.1.2", true}},
                                 "\n\rnetsh.exe int ip set address name=\"Local Area Connection\" source=dhcp"
                                 "\n\rnetsh.exe int ip set dns name=\"Local Area Connection\" source=dhcp"
                                 "\n\rnetsh.exe int ip set address name=\"LAN 3\" source=dhcp"
                                 "\n\rnetsh.exe int ip set dns name=\"LAN 3\" source=dhcp",
                                 2,
                                 "192.168.0.5; 10.77.1.2; "},
                      ScriptCase{"EmptyName", {{"", "10.77.0.9", true}}, Commands(""), 1, "10.77.0.9; "},
                      ScriptCase{"DhcpAddress", {{"LAN", "dhcp", true}}, Commands("LAN"), 1, "dhcp; "},
                      ScriptCase{"EmptyAddress",
                                 {{"A", "", true}, {"B", "10.77.0.1", true}},
                                 Commands("A") + Commands("B"),
                                 2,
                                 "; 10.77.0.1; "},
                      ScriptCase{"PercentSignsDoubled",
                                 {{"100% %PATH% net", "10.77.0.3", true}},
                                 Commands("100%% %%PATH%% net"),
                                 1,
                                 "10.77.0.3; "},
                      ScriptCase{"CyrillicNameInOem",
                                 {{"Сеть 1", "203.0.113.7", true}},
                                 Commands("\x91\xA5\xE2\xEC 1"),
                                 1,
                                 "203.0.113.7; "},
                      ScriptCase{"MetacharactersStayQuoted",
                                 {{"a&b|c<d>e^f", "10.77.0.4", true}},
                                 Commands("a&b|c<d>e^f"),
                                 1,
                                 "10.77.0.4; "},
                      ScriptCase{"NothingChecked", {{"LAN", "10.77.0.2", false}}, "", 0, ""}),
    [](const auto& info) { return std::string(info.param.label); });

// A way to spoil this run's dump before Start; arrange gets the dump's path and the run state.
struct NoDumpCase {
  const char* label;
  void (*arrange)(const std::string& dumpPath, RunState& rs);
};

void PrintTo(const NoDumpCase& c, std::ostream* os) { *os << c.label; }

class NoDumpTest : public MainWindowTest, public ::testing::WithParamInterface<NoDumpCase> {};

// Without this run's dump there is no way back: Start warns and changes nothing.
TEST_P(NoDumpTest, WarnsAndChangesNothing) {
  // Arranged before the connections are set, so the click meets the spoiled dump straight away.
  GetParam().arrange(tempDir_ + "restore.txt", rs);
  SetConnections({{"LAN", "10.77.0.2", true}});
  form().btnStart.Click();

  // The warning comes in place of the question.
  ASSERT_EQ(headless::Boxes().size(), 1u);  // no question asked
  const Box& b = headless::Boxes()[0];
  EXPECT_EQ(b.kind, Box::Kind::Typed);
  EXPECT_EQ(b.type, ui::DlgType::Warning);
  EXPECT_EQ(b.caption, "Предупреждение");
  EXPECT_EQ(b.buttons, unsigned(ui::mbOK));
  // The text ends with the support contacts from the operator settings, after a LF CR.
  EXPECT_EQ(b.text,
            "Не удалось сохранить текущие сетевые настройки, поэтому после неудачного переключения их нельзя "
            "было бы восстановить. Переход на DHCP отменен, настройки не изменены.\n\r"
            "Если у Вас возникли вопросы свяжитесь с отделом технической поддержки.\n\r" +
                std::string(settings::SupportContacts));

  ExpectNothingSwitched();
  EXPECT_EQ(form().btnStart.Caption(), "Запустить");

  // Nothing was spent: the next click warns again.
  form().btnStart.Click();
  // A second click shows a second warning and still starts nothing.
  EXPECT_EQ(headless::Boxes().size(), 2u);
  EXPECT_TRUE(headless::Starts().empty());
}

// Four ways to lose the dump: the file removed, truncated to empty, replaced by a folder, or
// DumpEnded left false with the file intact.
INSTANTIATE_TEST_SUITE_P(
    Dumps, NoDumpTest,
    ::testing::Values(
        NoDumpCase{"Missing", [](const std::string& p, RunState&) { std::filesystem::remove(p); }},
        NoDumpCase{"Empty", [](const std::string& p, RunState&) { std::ofstream(p, std::ios::binary); }},
        NoDumpCase{"AFolder",
                   [](const std::string& p, RunState&) {
                     // The file goes first, since create_directory does not replace an existing
                     // file.
                     std::filesystem::remove(p);
                     std::filesystem::create_directory(p);
                   }},
        NoDumpCase{"NotEndedInTime", [](const std::string&, RunState& rs) { rs.DumpEnded = false; }}),
    [](const auto& info) { return std::string(info.param.label); });

// A checked slot above ConnCount is left over from a dropped interface.
TEST_F(SwitchoverTest, SlotsAboveTheCountAreNotVisited) {
  // Both rows are checked, then ConnCount drops to 1, so slot 2 keeps its name, IP and mark but
  // lies above the count.
  SetConnections({{"LAN", "10.77.0.2", true}, {"Loopback", "127.0.0.1", true}});
  rs.ConnCount = 1;
  form().btnStart.Click();
  // Only LAN's lines appear, so the walk over slots stops at ConnCount.
  EXPECT_EQ(ReadAll(ScriptPath()), Commands("LAN") + "\r\n");
  EXPECT_EQ(rs.SwitchedIPs, "10.77.0.2; ");
}

// A connection name Start refuses, and the plain message it must show.
struct RefusedCase {
  const char* label;
  std::string name;
  std::string message;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.label; }

class RefusedNameTest : public MainWindowTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedNameTest, ShowsWhyAndDoesNothing) {
  const RefusedCase& c = GetParam();
  // The refused name sits after a good checked one, yet the box still comes before the question
  // and nothing is written, so every checked name is checked before any output.
  SetConnections({{"LAN", "10.77.0.2", true}, {c.name, "10.77.0.3", true}});
  form().btnStart.Click();

  ASSERT_EQ(headless::Boxes().size(), 1u);  // no question asked
  const Box& b = headless::Boxes()[0];
  EXPECT_EQ(b.kind, Box::Kind::Plain);
  EXPECT_EQ(b.caption, "Nelvora");
  EXPECT_EQ(b.text, c.message);

  ExpectNothingSwitched();
}

INSTANTIATE_TEST_SUITE_P(
    Names, RefusedNameTest,
    ::testing::Values(
        RefusedCase{
            "Quote", "Сеть \"2\"",
            "Имя соединения «Сеть \"2\"» содержит двойную кавычку, такое имя нельзя безопасно записать в "
            "командный файл. Настройки не изменены."},
        RefusedCase{"LoneQuote", "\"",
                    "Имя соединения «\"» содержит двойную кавычку, такое имя нельзя безопасно записать в "
                    "командный файл. Настройки не изменены."},
        RefusedCase{
            "Tab", "LAN\t2",
            "Имя соединения «LAN?2» содержит управляющий символ, такое имя нельзя безопасно записать в "
            "командный файл. Настройки не изменены."},
        RefusedCase{
            "LineBreak", "x\r\ndel C:\\boot.ini",
            "Имя соединения «x??del C:\\boot.ini» содержит управляющий символ, такое имя нельзя безопасно "
            "записать в командный файл. Настройки не изменены."},
        RefusedCase{
            "ControlByte", std::string("LAN\x01", 4),
            "Имя соединения «LAN?» содержит управляющий символ, такое имя нельзя безопасно записать в "
            "командный файл. Настройки не изменены."}),
    [](const auto& info) { return std::string(info.param.label); });

// The bad name is unchecked, so it is never checked and the switch-over goes on with LAN alone.
TEST_F(SwitchoverTest, AnUncheckedOddNameDoesNotStopTheSwitchOver) {
  SetConnections({{"bad\"name", "10.0.0.1", false}, {"LAN", "10.77.0.2", true}});
  form().btnStart.Click();
  EXPECT_EQ(ReadAll(ScriptPath()), Commands("LAN") + "\r\n");
  EXPECT_EQ(headless::Starts().size(), 1u);
}

// How to make writing the script fail, and the verb the error message must use.
struct WriteFailure {
  const char* label;
  void (*prepare)(const std::string& scriptPath);
  const char* step;  // the message's verb
};

void PrintTo(const WriteFailure& c, std::ostream* os) { *os << c.label; }

class WriteFailureTest : public MainWindowTest, public ::testing::WithParamInterface<WriteFailure> {};

TEST_P(WriteFailureTest, ReachesTheErrorReportAndKeepsStartEnabled) {
  const WriteFailure& c = GetParam();
  // CloseFails needs /dev/full, so it is skipped where that device does not exist.
  if (std::string(c.label) == "CloseFails" && !std::filesystem::exists("/dev/full"))
    GTEST_SKIP() << "no /dev/full";
  // The placeholder goes first so prepare can put a folder or a link at the script's path.
  std::filesystem::remove(ScriptPath());  // start-up's placeholder
  c.prepare(ScriptPath());
  SetConnections({{"LAN", "10.77.0.2", true}});
  form().btnStart.Click();

  // Two boxes: the question, then the error report.
  ASSERT_EQ(headless::Boxes().size(), 2u);
  const Box& b = headless::Boxes()[1];
  EXPECT_EQ(b.kind, Box::Kind::ErrorReport);
  EXPECT_EQ(b.caption, "Nelvora");
  EXPECT_EQ(b.text, std::string("Не удалось ") + c.step + " файл " + ScriptPath() + ".");

  EXPECT_TRUE(headless::Starts().empty());
  EXPECT_FALSE(form().tmrMain.Enabled());
  EXPECT_TRUE(form().btnStart.Enabled());
  EXPECT_FALSE(form().workingFiles.switchScript.IsOpen());
  // Nothing runs: closing the window is not held up.
  EXPECT_FALSE(rs.SwitchInProgress);
  // Steps before the write keep their effect.
  EXPECT_TRUE(rs.SwitchStarted);
  EXPECT_TRUE(rs.CheckPending);
  // Counting happens before the write, so one checked connection still counts 1.
  EXPECT_EQ(rs.SwitchedCount, 1);
  EXPECT_EQ(rs.SwitchedIPs, "10.77.0.2; ");
}

// A folder at the script's path makes creating the file fail; a link to /dev/full lets it open and
// fail only when closed.
INSTANTIATE_TEST_SUITE_P(
    Failures, WriteFailureTest,
    ::testing::Values(
        WriteFailure{"CreateFails", [](const std::string& p) { std::filesystem::create_directory(p); },
                     "создать"},
        // /dev/full takes the bytes into the buffer and refuses them at the flush.
        WriteFailure{"CloseFails",
                     [](const std::string& p) { std::filesystem::create_symlink("/dev/full", p); },
                     "закрыть"}),
    [](const auto& info) { return std::string(info.param.label); });

// With a folder at the script's path every write fails until the folder is removed.
TEST_F(SwitchoverTest, AfterAFailedWriteASecondClickAddsAgain) {
  std::filesystem::remove(ScriptPath());  // start-up's placeholder
  std::filesystem::create_directory(ScriptPath());
  SetConnections({{"LAN", "10.77.0.2", true}, {"WLAN", "192.168.1.4", true}});
  form().btnStart.Click();
  form().btnStart.Click();
  // Each click adds its two connections again: two failed clicks give 4, and the third click below
  // gives 6.
  EXPECT_EQ(rs.SwitchedCount, 4);
  // The IPs pile up the same way, once per click.
  EXPECT_EQ(rs.SwitchedIPs, "10.77.0.2; 192.168.1.4; 10.77.0.2; 192.168.1.4; ");
  EXPECT_EQ(headless::Boxes().size(), 4u);  // question, report, question, report
  EXPECT_TRUE(headless::Starts().empty());

  // Once the way is clear the next click writes and starts the script.
  std::filesystem::remove(ScriptPath());
  form().btnStart.Click();
  EXPECT_EQ(rs.SwitchedCount, 6);
  // The file holds only this click's lines, not those counted by the failed clicks.
  EXPECT_EQ(ReadAll(ScriptPath()), Commands("LAN") + Commands("WLAN") + "\r\n");
  ASSERT_EQ(headless::Starts().size(), 1u);
  EXPECT_TRUE(form().tmrMain.Enabled());
  EXPECT_FALSE(form().btnStart.Enabled());
}

}  // namespace
