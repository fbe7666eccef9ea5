/*
 * Tests the report mail dialog TfrmMail on top of ProgramWindows, which builds the main and mail
 * windows and fills RunState with a fixed run of two switched connections out of three. Each test
 * opens the dialog by clicking the main window's report button, and the actions given to
 * OpenDialog run through headless::OnModal while the dialog is modal. The tests check the layout
 * and mail settings, and that a later opening replaces only the first memo row. They also check
 * that declining asks first and then empties two rows, that sending mails the memo's rows to an
 * SmtpSink, and that a failed send keeps the dialog open for a successful retry against a
 * ScriptedServer.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "OperatorSettings.h"
#include "mail_support.h"
#include "platform/codepage.h"
#include "platform/headless/net_fake.h"
#include "report/Report.h"

namespace {

using namespace mailtest;

struct MailDialog : ProgramWindows {
  void SetUp() override {
    ProgramWindows::SetUp();
    // The report button must be enabled for Click to open the dialog.
    frmMain->btnReport.SetEnabled(true);  // as the end of a countdown leaves it
  }
  // Opens the dialog with the report button; `actions` run while it is modal.
  void OpenDialog(std::vector<std::function<void(TfrmMail&)>> actions = {}) {
    // Each action becomes an OnModal handler for "frmMail", registered before the click so that it
    // runs while the dialog is modal. The failed-send test passes two actions, and the second
    // retries after the first has failed.
    for (auto& a : actions) headless::OnModal("frmMail", [this, a](ui::Form&) { a(*frmMail); });
    frmMain->btnReport.Click();
  }
  // Rebuilds the text from the memo's displayed rows, with CR LF after each one, including the
  // last; the sending test compares the mailed body with this.
  static std::string JoinedRows(const TfrmMail& d) {
    std::string out;
    for (const auto& line : d.sntTxt.Lines()) out += line + "\r\n";
    return out;
  }
};

TEST_F(MailDialog, IsBuiltAsTheLayoutSays) {
  const TfrmMail& d = *frmMail;
  EXPECT_EQ(d.Caption(), "Отправка сообщения");
  EXPECT_EQ(d.clientWidth, 375);
  EXPECT_EQ(d.clientHeight, 203);
  EXPECT_EQ(d.border, ui::BorderStyle::Dialog);
  EXPECT_FALSE(d.systemMenu);
  EXPECT_EQ(d.position, ui::Position::ScreenCenter);
  EXPECT_EQ(d.font.name, "MS Sans Serif");
  EXPECT_EQ(d.font.points, 8);
  EXPECT_FALSE(d.Visible());

  struct Place {
    const ui::Control& c;
    int left, top, width, height;
  } places[] = {{d.lblText, 8, 0, 346, 52},
                {d.sntTxt, 8, 56, 361, 105},
                {d.SentMessage, 24, 168, 145, 25},
                {d.NotSentMessage, 192, 168, 145, 25}};
  // Geometry of the four controls, with the control's name in each failure message.
  for (const auto& p : places) {
    EXPECT_EQ(p.c.left, p.left) << p.c.name;
    EXPECT_EQ(p.c.top, p.top) << p.c.name;
    EXPECT_EQ(p.c.width, p.width) << p.c.name;
    EXPECT_EQ(p.c.height, p.height) << p.c.name;
  }
  EXPECT_TRUE(d.lblText.wordWrap);
  EXPECT_EQ(
      d.lblText.Caption(),
      "Данный текст будет отправлен по почте сотрудникам технической поддержки. При неуспешной замене Static "
      "IP на автоматическое определение, в ближайшее время с Вами свяжутся сотрудники для исправления "
      "проблемы.");
  EXPECT_TRUE(d.sntTxt.readOnly);
  EXPECT_TRUE(d.sntTxt.wordWrap);
  EXPECT_EQ(d.sntTxt.Text(), "");
  EXPECT_EQ(d.sntTxt.tabOrder, 0);
  EXPECT_EQ(d.SentMessage.Caption(), "Отправить сообщение");
  EXPECT_EQ(d.SentMessage.tabOrder, 1);
  EXPECT_EQ(d.NotSentMessage.Caption(), "Не отправлять сообщение");
  EXPECT_EQ(d.NotSentMessage.tabOrder, 2);

  // Its own mail pair, set up like the main window's.
  EXPECT_EQ(d.IdMessage.fromName, "NOC");
  EXPECT_EQ(d.IdMessage.fromAddress, settings::MailFrom);
  EXPECT_EQ(d.IdMessage.charset, "windows-1251");
  EXPECT_EQ(d.IdMessage.contentType, "text/plain");
  EXPECT_EQ(d.IdMessage.fromAddress, frmMain->IdMessage.fromAddress);
  EXPECT_EQ(d.IdSMTP.host, frmMain->IdSMTP.host);
  EXPECT_EQ(d.IdSMTP.port, 225);
  EXPECT_EQ(frmMain->IdSMTP.port, 225);
}

TEST_F(MailDialog, FirstOpeningShowsTheReportAndALaterOneReplacesOnlyRowZero) {
  std::string shown;
  bool modal = false, mainEnabled = true;
  OpenDialog({[&](TfrmMail& d) {
    shown = d.sntTxt.Text();
    modal = d.IsModal() && d.Visible();
    mainEnabled = frmMain->Enabled();
  }});
  EXPECT_EQ(shown, BuildReportText(rs));
  EXPECT_TRUE(modal);
  EXPECT_TRUE(mainEnabled);
  EXPECT_TRUE(headless::Boxes().empty());

  // The report is wider than the memo: its first row is only part of it.
  const std::string first = frmMail->sntTxt.Text();
  // The second member of a row is used as the offset where that row ends in the text; its being
  // below the full length proves the report wraps onto further rows.
  const auto row0 = frmMail->sntTxt.Rows().at(0);
  ASSERT_LT(row0.second, first.size());
  frmMail->Hide();
  // Changing PingOk yields a different report. Reopening puts it in place of the old row 0 only,
  // so if row 0 ended at offset k, the memo reads second followed by first from k onward.
  rs.PingOk = false;
  const std::string second = BuildReportText(rs);
  OpenDialog();
  EXPECT_EQ(frmMail->sntTxt.Text(), second + first.substr(row0.second));
}

// In each case, the first click is answered No and must change nothing; the second takes the
// default, Yes. Rows are emptied one after the other, so with wrapping the second emptying hits
// whatever moved up. For A×58 B×58 C×10, the A row goes, the Bs become row 0 and the Cs row 1, and
// emptying row 1 leaves 58 Bs. CR LF rows keep their breaks, and a single row empties to nothing.
TEST_F(MailDialog, NotSendingAsksAndOnYesEmptiesTwoRowsAsTheyStand) {
  struct Case {
    const char* name;
    std::string text, after;
  } cases[] = {
      {"rows ending in CR LF", "Строка один\r\nСтрока два\r\nСтрока три", "\r\n\r\nСтрока три"},
      // 58 characters fill a row: emptying row 0 lets the rest move up.
      {"wrapped rows", std::string(58, 'A') + std::string(58, 'B') + std::string(10, 'C'),
       std::string(58, 'B')},
      {"one row only", "Только одна", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    headless::Boxes().clear();
    frmMail->sntTxt.SetText(c.text);
    frmMain->SetEnabled(false);  // as a failed send leaves it
    frmMail->Show();
    // Only one answer, IDNO, is queued, so it serves the first click; the second click finds the
    // queue empty and gets the box's default button.
    headless::QueueSystemAnswer(ui::IDNO);
    frmMail->NotSentMessage.Click();
    ASSERT_EQ(headless::Boxes().size(), 1u);
    const auto& box = headless::Boxes()[0];
    EXPECT_EQ(box.kind, headless::Box::Kind::System);
    EXPECT_EQ(box.text, "Уверены, что не хотите отправить сообщение в техническую поддержку?");
    EXPECT_EQ(box.caption, "Подтверждение");
    EXPECT_EQ(box.flags, ui::MB_YESNO | ui::MB_ICONSTOP);  // Yes is the default button
    EXPECT_EQ(frmMail->sntTxt.Text(), c.text);
    EXPECT_TRUE(frmMail->Visible());
    EXPECT_FALSE(frmMain->Enabled());

    frmMail->NotSentMessage.Click();  // the default answer: Yes
    EXPECT_EQ(frmMail->sntTxt.Text(), c.after);
    EXPECT_FALSE(frmMail->Visible());
    EXPECT_TRUE(frmMain->Enabled());
    // Yes closes the dialog, re-enables the main window that the case had disabled, and leaves the
    // report button enabled for a later send.
    EXPECT_TRUE(frmMain->btnReport.Enabled());
  }
}

// Declining the freshly built report empties only its leading rows; the text stays non-empty and
// still ends with the footer line.
TEST_F(MailDialog, NotSendingTheReportKeepsItsLaterRows) {
  OpenDialog({[](TfrmMail& d) { d.NotSentMessage.Click(); }});
  EXPECT_FALSE(frmMail->Visible());
  EXPECT_TRUE(frmMain->Enabled());
  const std::string& t = frmMail->sntTxt.Text();
  EXPECT_NE(t, "");
  EXPECT_EQ(t.substr(t.size() - std::string("\r---\n\rOrvesk Telecom Nelvora Ver. 0.1.2.2").size()),
            "\r---\n\rOrvesk Telecom Nelvora Ver. 0.1.2.2");
}

// The sink listens on a free port, and RedirectPort sends the program's connection to
// settings::SmtpPort there instead. After a good send, the dialog is closed, no box was shown, and
// the report button is disabled.
TEST_F(MailDialog, SendingMailsTheMemoRowsThenClosesAndDisablesTheButton) {
  SmtpSink sink;
  headless::RedirectPort(settings::SmtpPort, sink.Port());
  std::string body;
  std::size_t rows = 0;
  OpenDialog({[&](TfrmMail& d) {
    body = JoinedRows(d);
    rows = d.sntTxt.Lines().size();
    d.SentMessage.Click();
  }});
  EXPECT_TRUE(headless::Boxes().empty());
  EXPECT_FALSE(frmMail->Visible());
  EXPECT_FALSE(frmMain->btnReport.Enabled());
  EXPECT_TRUE(frmMain->Enabled());

  ASSERT_EQ(sink.Count(), 1u);
  ReceivedMail mail = sink.Mail(1);
  EXPECT_EQ(mail.All("rcpt_to"), std::vector<std::string>{settings::DialogReportRecipient});
  // The subject carries rs.SwitchedIPs as set by the fixture.
  EXPECT_EQ(mail.Get("subject"), "Changing IP to DHCP  10.77.0.5; 198.51.100.23; ");
  // A line end at each of the memo's wrap points, unlike the automatic mail.
  EXPECT_GT(rows, 2u);
  // The body is the memo's displayed rows joined with CR LF and converted to CP1251, so it differs
  // from the report text with one final CR LF appended.
  EXPECT_EQ(mail.Get("body"), cp::Utf8ToCp1251(body));
  EXPECT_NE(mail.Get("body"), cp::Utf8ToCp1251(BuildReportText(rs)) + "\r\n");
}

TEST_F(MailDialog, AFailedSendLeavesTheDialogOpenAndAResendCanSucceed) {
  struct Case {
    const char* name;
    std::string verb, reply, error;
  } cases[] = {
      {"recipient rejected", "RCPT", "550 5.1.1 User unknown\r\n",
       "Сервер SMTP отклонил получателя " + std::string(settings::DialogReportRecipient) +
           ": 550 5.1.1 User unknown."},
      {"server stalls", "DATA", kStall, "Сервер SMTP не ответил за 300 мс."},
      {"connection refused", "", "", "Не удалось соединиться с 127.0.0.1:225: Connection refused."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    headless::Boxes().clear();
    headless::ResetNet();
    frmMain->btnReport.SetEnabled(true);
    frmMail->IdSMTP.readTimeoutMs = 300;
    Script script;
    if (!c.verb.empty()) script.replies[c.verb] = c.reply;
    // The resend holds the dialog too: the wait pointer is up for each command.
    std::atomic<int> withoutPointer{0};
    Script goodScript;
    goodScript.onCommand = [&](const std::string&) { withoutPointer += !headless::WaitCursorShown(); };
    ScriptedServer bad{script}, good{goodScript};
    if (!c.verb.empty()) headless::RedirectPort(settings::SmtpPort, bad.Port());

    std::string memo;
    OpenDialog({[&](TfrmMail& d) {
                  memo = d.sntTxt.Text();
                  d.SentMessage.Click();
                  // After the failure, exactly one error report is shown, without a wait cursor.
                  // The dialog stays visible and modal with its text unchanged, the report button
                  // stays enabled, and the main window stays disabled.
                  ASSERT_EQ(headless::Boxes().size(), 1u);
                  EXPECT_EQ(headless::Boxes()[0].kind, headless::Box::Kind::ErrorReport);
                  EXPECT_EQ(headless::Boxes()[0].caption, "Nelvora");
                  EXPECT_EQ(headless::Boxes()[0].text, c.error);
                  EXPECT_FALSE(headless::Boxes()[0].waitCursor);
                  EXPECT_TRUE(d.Visible());
                  EXPECT_TRUE(d.IsModal());
                  EXPECT_EQ(d.sntTxt.Text(), memo);
                  EXPECT_TRUE(frmMain->btnReport.Enabled());
                  EXPECT_FALSE(frmMain->Enabled());  // no input while the dialog is open
                },
                [&](TfrmMail& d) {
                  // Redirected only now, so the retry reaches the good server while the first
                  // attempt went to the bad one or to the closed port.
                  headless::RedirectPort(settings::SmtpPort, good.Port());
                  d.SentMessage.Click();
                }});
    EXPECT_EQ(headless::Boxes().size(), 1u);
    EXPECT_FALSE(frmMail->Visible());
    EXPECT_FALSE(frmMain->btnReport.Enabled());
    EXPECT_TRUE(frmMain->Enabled());
    // Stop joins the server thread, so Messages and Commands are complete when read. A single
    // message with a single RCPT TO and one recipient shows that the retry did not add the
    // recipient a second time.
    good.Stop();
    EXPECT_FALSE(headless::WaitCursorShown());
    EXPECT_EQ(withoutPointer, 0);
    ASSERT_EQ(good.Messages().size(), 1u);
    auto commands = good.Commands();
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                            [](const std::string& s) { return s.rfind("RCPT TO:", 0) == 0; }),
              1);
    EXPECT_EQ(frmMail->IdMessage.recipients, std::vector<std::string>{settings::DialogReportRecipient});
    // Empties the memo so that the next case's opening, which replaces only row 0 of an existing
    // text, starts from an empty memo.
    frmMail->sntTxt.SetText("");
  }
}

}  // namespace
