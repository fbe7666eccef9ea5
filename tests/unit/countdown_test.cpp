// The countdown on the Start button, the check of the network and the rollback.
#include <functional>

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
      EXPECT_EQ(rs.TickCount, k);
    }
  }

  void ExpectFinalState() {
    EXPECT_EQ(form().btnStart.Caption(), "Выполнено");
    EXPECT_FALSE(form().btnStart.Enabled());
    EXPECT_FALSE(form().tmrMain.Enabled());
    EXPECT_TRUE(form().btnReport.Enabled());
    EXPECT_FALSE(form().btnReport.Visible());
    EXPECT_EQ(rs.TickCount, 0);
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
  EXPECT_EQ(rs.ReportText, BuildReportText());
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
  EXPECT_EQ(rs.TickCount, 0);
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
  EXPECT_EQ(rs.TickCount, 0);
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

}  // namespace
