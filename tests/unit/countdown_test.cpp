// The countdown on the Start button, the check of the network and the rollback.
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "OperatorSettings.h"
#include "report/Report.h"
#include "tests/unit/switchover_fixture.h"

namespace {

using headless::Box;

constexpr const char* kRollbackText =
    "Настройки применились, но сеть недоступна\n\rБудем возвращать настройки обратно?";

class CountdownTest : public MainWindowTest {
 protected:
  // A confirmed switch-over: the first countdown is running.
  void StartSwitchOver() {
    SetConnections({{"LAN", "10.77.0.2", true}});
    form().btnStart.Click();
    ASSERT_TRUE(form().tmrMain.Enabled());
    headless::Boxes().clear();
    rs.ReportText = "stale";
  }

  // Ticks 1..29: every caption, with Start disabled and the timer on throughout;
  // the report button keeps the state it had before.
  void ExpectCountdownCaptions(bool reportEnabled) {
    for (int k = 1; k <= 29; ++k) {
      form().btnStart.SetEnabled(true);  // every tick disables it again
      form().tmrMain.Tick();
      EXPECT_EQ(form().btnStart.Caption(), "Ждем " + std::to_string(30 - k) + " сек") << "tick " << k;
      EXPECT_FALSE(form().btnStart.Enabled()) << "tick " << k;
      EXPECT_TRUE(form().tmrMain.Enabled()) << "tick " << k;
      EXPECT_EQ(form().btnReport.Enabled(), reportEnabled) << "tick " << k;
    }
  }

  void ExpectFinalState() {
    EXPECT_EQ(form().btnStart.Caption(), "Выполнено");
    EXPECT_FALSE(form().btnStart.Enabled());
    EXPECT_FALSE(form().tmrMain.Enabled());
    EXPECT_TRUE(form().btnReport.Enabled());
    EXPECT_FALSE(form().btnReport.Visible());
    EXPECT_FALSE(rs.CheckPending);
  }
};

TEST_F(CountdownTest, ThirtyTicksThenTheCheck) {
  StartSwitchOver();
  EXPECT_EQ(form().btnStart.Caption(), "Запустить");
  ExpectCountdownCaptions(false);
  EXPECT_TRUE(headless::EchoRequests().empty());  // no check before tick 30
  EXPECT_TRUE(rs.CheckPending);

  // While the echo runs the countdown is already over.
  headless::QueueEchoReply();
  bool seen = false;
  auto reply = form().icmpcl.onReply;
  form().icmpcl.onReply = [&](const icmp::Reply& r) {
    seen = true;
    EXPECT_EQ(form().btnStart.Caption(), "Выполнено");
    EXPECT_FALSE(form().tmrMain.Enabled());
    EXPECT_TRUE(form().btnReport.Enabled());
    EXPECT_FALSE(rs.CheckPending);
    reply(r);
  };
  form().tmrMain.Tick();
  EXPECT_TRUE(seen);
  ExpectFinalState();
  ASSERT_EQ(headless::EchoRequests().size(), 1u);
  EXPECT_EQ(headless::EchoRequests()[0].host, settings::CheckHost);
  EXPECT_EQ(headless::EchoRequests()[0].host, "127.0.0.1");
  EXPECT_EQ(headless::EchoRequests()[0].receiveTimeoutMs, 3000u);
}

TEST_F(CountdownTest, EchoReplySucceeds) {
  StartSwitchOver();
  headless::QueueEchoReply();
  for (int k = 0; k < 30; ++k) form().tmrMain.Tick();
  ExpectFinalState();
  EXPECT_TRUE(rs.PingOk);
  ASSERT_GE(headless::Boxes().size(), 1u);  // what the mail delivery shows afterwards is its own affair
  const Box& b = headless::Boxes()[0];
  EXPECT_EQ(b.kind, Box::Kind::Typed);
  EXPECT_EQ(b.type, ui::DlgType::Information);
  EXPECT_EQ(b.caption, "Информация");
  EXPECT_EQ(b.text, "Переход на DHCP успешно завершен");
  EXPECT_EQ(b.buttons, unsigned(ui::mbOK));
  EXPECT_NE(rs.ReportText, "stale");
  EXPECT_EQ(rs.ReportText, BuildReportText(rs));
  EXPECT_EQ(headless::Starts().size(), 1u);  // no rollback
}

struct FailedCheck {
  const char* label;
  std::function<void()> queue;
};

void PrintTo(const FailedCheck& c, std::ostream* os) { *os << c.label; }

class FailedCheckTest : public CountdownTest, public ::testing::WithParamInterface<FailedCheck> {};

// Anything but an echo reply is a failed check and leads to the rollback question.
TEST_P(FailedCheckTest, AsksToRollBackAndNoStopsThere) {
  StartSwitchOver();
  GetParam().queue();
  headless::QueueSystemAnswer(ui::IDNO);
  for (int k = 0; k < 30; ++k) form().tmrMain.Tick();

  ExpectFinalState();
  EXPECT_FALSE(rs.PingOk);
  EXPECT_EQ(headless::EchoRequests().size(), 1u);
  ASSERT_EQ(headless::Boxes().size(), 1u);  // the question alone: the echo's error is dropped
  const Box& b = headless::Boxes()[0];
  EXPECT_EQ(b.kind, Box::Kind::System);
  EXPECT_EQ(b.caption, "Подтверждение");
  EXPECT_EQ(b.text, kRollbackText);
  EXPECT_EQ(b.flags, ui::MB_YESNO | ui::MB_ICONSTOP);
  EXPECT_EQ(rs.ReportText, "stale");
  EXPECT_EQ(headless::Starts().size(), 1u);  // nothing run

  // Declined is final: the timer is off, further ticks change nothing.
  form().tmrMain.Tick();
  ExpectFinalState();
  EXPECT_EQ(headless::Boxes().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, FailedCheckTest,
    ::testing::Values(FailedCheck{"Silence", [] { headless::QueueEchoTimeout(); }},
                      FailedCheck{"HostUnreachable",
                                  [] { headless::QueueEchoErrorAnswer(headless::kEchoDestHostUnreachable); }},
                      FailedCheck{"TtlExpired",
                                  [] { headless::QueueEchoErrorAnswer(headless::kEchoTtlExpired); }},
                      FailedCheck{"EchoThrows", [] { headless::QueueEchoException("Socket Error # 10065"); }},
                      FailedCheck{"NothingQueued", [] {}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(CountdownTest, RollbackYesRunsRestoreAndASecondCountdownWithoutCheck) {
  StartSwitchOver();
  headless::QueueEchoTimeout();
  headless::QueueSystemAnswer(ui::IDYES);
  for (int k = 0; k < 30; ++k) form().tmrMain.Tick();

  ASSERT_EQ(headless::Starts().size(), 2u);
  EXPECT_EQ(headless::Starts()[1].commandLine, ScriptStart("restore.cmd"));
  EXPECT_FALSE(headless::Starts()[1].waited);
  EXPECT_TRUE(form().tmrMain.Enabled());
  EXPECT_EQ(form().btnStart.Caption(), "Выполнено");  // until the first tick of the second countdown
  EXPECT_FALSE(form().btnStart.Enabled());
  ASSERT_EQ(headless::Boxes().size(), 1u);

  headless::QueueEchoReply();  // would turn the outcome if anything pinged again
  ExpectCountdownCaptions(true);
  form().tmrMain.Tick();
  ExpectFinalState();
  EXPECT_EQ(headless::EchoRequests().size(), 1u);
  EXPECT_FALSE(rs.PingOk);
  EXPECT_EQ(headless::Boxes().size(), 1u);  // no message, no mail
  EXPECT_EQ(rs.ReportText, "stale");
  EXPECT_EQ(headless::Starts().size(), 2u);

  form().tmrMain.Tick();  // Done is final
  EXPECT_EQ(headless::Starts().size(), 2u);
}

TEST_F(CountdownTest, ReplyHandlerCountsOnlyAnEchoReply) {
  struct Case {
    icmp::Status status;
    bool ok;
  } cases[] = {
      {icmp::Status::TimedOut, false}, {icmp::Status::ErrorAnswer, false}, {icmp::Status::EchoReply, true}};
  for (const auto& c : cases) {
    rs.PingOk = false;
    form().icmpclReply(icmp::Reply{c.status, 0});
    EXPECT_EQ(rs.PingOk, c.ok) << int(c.status);
  }
  // Once reached, always reached.
  form().icmpclReply(icmp::Reply{icmp::Status::TimedOut, headless::kEchoTimedOut});
  EXPECT_TRUE(rs.PingOk);
}

constexpr const char* kWaitMessage = "Дождитесь окончания проверки сети.";
const char* const kFiveFiles[] = {"dmpnetsh.cmd", "netcfg.txt", "newnetsh.cmd", "restore.cmd", "restore.txt"};

// From a confirmed Start until the last countdown ends the window stays and
// so do the working files.
class CloseTest : public CountdownTest {
 protected:
  void SetUp() override {
    CountdownTest::SetUp();
    form().Show();
    for (const char* name : {"dmpnetsh.cmd", "netcfg.txt", "restore.cmd"})
      std::ofstream(tempDir_ + name, std::ios::binary) << name;
  }

  std::vector<std::string> FilesLeft() const {
    std::vector<std::string> out;
    for (const char* name : kFiveFiles)
      if (std::filesystem::exists(tempDir_ + name)) out.push_back(name);
    return out;
  }

  // A close that is refused: the box, the window still there, every file kept.
  void ExpectCloseRefused(const char* when) {
    SCOPED_TRACE(when);
    const std::size_t before = headless::Boxes().size();
    form().Close();
    ASSERT_EQ(headless::Boxes().size(), before + 1);
    const Box& b = headless::Boxes().back();
    EXPECT_EQ(b.kind, Box::Kind::Typed);
    EXPECT_EQ(b.type, ui::DlgType::Information);
    EXPECT_EQ(b.caption, "Информация");
    EXPECT_EQ(b.text, kWaitMessage);
    EXPECT_EQ(b.buttons, unsigned(ui::mbOK));
    EXPECT_TRUE(form().Visible());
    EXPECT_FALSE(ui::app::Terminated());
    EXPECT_EQ(FilesLeft().size(), 5u);
  }

  void ExpectCloseRemovesTheFiles() {
    const std::size_t before = headless::Boxes().size();
    form().Close();
    EXPECT_EQ(headless::Boxes().size(), before);
    EXPECT_FALSE(form().Visible());
    EXPECT_TRUE(ui::app::Terminated());
    EXPECT_EQ(FilesLeft(), std::vector<std::string>{});
  }
};

TEST_F(CloseTest, RefusedInBothCountdownsAndTheRollbackQuestionThenWorks) {
  StartSwitchOver();
  for (int k = 0; k < 5; ++k) form().tmrMain.Tick();
  ExpectCloseRefused("first countdown");
  EXPECT_TRUE(form().tmrMain.Enabled());
  form().tmrMain.Tick();
  EXPECT_EQ(form().btnStart.Caption(), "Ждем 24 сек");  // the countdown goes on

  // The check fails; the user tries to close while the question is shown.
  headless::QueueEchoException("Socket Error # 10065");
  headless::QueueSystemAnswer(ui::IDYES);
  bool asked = false;
  headless::OnBox([&](const Box& b) {
    if (b.kind != Box::Kind::System) return;
    asked = true;
    ExpectCloseRefused("rollback question");
  });
  for (int k = 6; k < 30; ++k) form().tmrMain.Tick();
  headless::OnBox(nullptr);
  EXPECT_TRUE(asked);
  // The refusal came over the question, which then took its answer.
  ASSERT_EQ(headless::Boxes().size(), 3u);
  EXPECT_EQ(headless::Boxes()[1].kind, Box::Kind::System);
  EXPECT_EQ(headless::Boxes()[2].text, kWaitMessage);
  // The answer given after the refusal still counts: the rollback runs.
  ASSERT_EQ(headless::Starts().size(), 2u);
  EXPECT_EQ(headless::Starts()[1].commandLine, ScriptStart("restore.cmd"));
  EXPECT_TRUE(form().tmrMain.Enabled());

  for (int k = 0; k < 10; ++k) form().tmrMain.Tick();
  ExpectCloseRefused("second countdown");
  form().tmrMain.Tick();
  EXPECT_EQ(form().btnStart.Caption(), "Ждем 19 сек");

  for (int k = 11; k < 30; ++k) form().tmrMain.Tick();
  ExpectFinalState();
  ExpectCloseRemovesTheFiles();
}

// The last countdown has ended: with the success, or with No to the rollback.
TEST_F(CloseTest, AfterTheLastCountdownClosingRemovesTheFiles) {
  for (bool reached : {true, false}) {
    SCOPED_TRACE(reached ? "success" : "rollback declined");
    SetUp();
    StartSwitchOver();
    ExpectCloseRefused("first countdown");
    if (reached) {
      headless::QueueEchoReply();
    } else {
      headless::QueueEchoTimeout();
      headless::QueueSystemAnswer(ui::IDNO);
    }
    for (int k = 0; k < 30; ++k) form().tmrMain.Tick();
    EXPECT_FALSE(rs.SwitchInProgress);
    ExpectCloseRemovesTheFiles();
    TearDown();
  }
}

TEST_F(CloseTest, EndOfSessionKeepsTheFilesOnlyDuringASwitchOver) {
  // Before Start: removed as at close, without a word.
  SetConnections({{"LAN", "10.77.0.2", true}});
  std::ofstream(ScriptPath(), std::ios::binary) << " \r\n";
  ui::app::EndSession();
  EXPECT_EQ(FilesLeft(), std::vector<std::string>{});
  EXPECT_TRUE(headless::Boxes().empty());

  // During the switch-over: the dump and restore.cmd are the way back.
  SetUp();
  StartSwitchOver();
  for (int k = 0; k < 3; ++k) form().tmrMain.Tick();
  ui::app::EndSession();
  EXPECT_EQ(FilesLeft().size(), 5u);
  EXPECT_TRUE(headless::Boxes().empty());
  headless::QueueEchoTimeout();
  headless::QueueSystemAnswer(ui::IDYES);
  for (int k = 3; k < 30; ++k) form().tmrMain.Tick();
  ui::app::EndSession();  // during the second countdown
  EXPECT_EQ(FilesLeft().size(), 5u);

  // After the last countdown: removed again; one that stays brings no message.
  for (int k = 0; k < 30; ++k) form().tmrMain.Tick();
  ExpectFinalState();
  std::filesystem::remove(tempDir_ + "restore.cmd");
  std::filesystem::create_directory(tempDir_ + "restore.cmd");
  std::ofstream(tempDir_ + "restore.cmd/inside") << "x";
  const std::size_t boxes = headless::Boxes().size();
  ui::app::EndSession();
  EXPECT_EQ(FilesLeft(), (std::vector<std::string>{"restore.cmd", "restore.txt"}));
  EXPECT_EQ(headless::Boxes().size(), boxes);
}

}  // namespace
