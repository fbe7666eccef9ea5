#include "report/Smtp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>

#include "OperatorSettings.h"
#include "mail_support.h"
#include "platform/codepage.h"
#include "platform/headless/icmp_fake.h"
#include "platform/headless/net_fake.h"
#include "platform/net.h"
#include "report/Report.h"
#include "startup/Unit1.h"
#include "state/RunState.h"

namespace {

using namespace mailtest;
using Clock = std::chrono::steady_clock;

long ElapsedMs(Clock::time_point since) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

TEST(SmtpDataBlock, EndsEveryLineInCrLfAndDoublesLeadingDots) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\r\nb\r\n", "a\r\nb\r\n.\r\n"},
      {".\r\n..x\r\nx.\r\n", "..\r\n...x\r\nx.\r\n.\r\n"},
      {"bare\nlf\rcr\r\n.", "bare\r\nlf\r\ncr\r\n..\r\n.\r\n"},
      {"no end", "no end\r\n.\r\n"},
      {"", ".\r\n"},
      {"\r\n\r\n", "\r\n\r\n.\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(SmtpDataBlock(c.in), c.out) << c.in;
}

TEST(FormatMailMessage, HeadersAndBase64BodyWithCrLfAfterEachLine) {
  MailMessage m;
  m.fromAddress = "noc@orvesk.example";
  m.recipients = {"support@orvesk.example"};
  m.subject = "Changing IP to DHCP  ";
  m.body = {"Да\n\r.", ""};
  std::string text = FormatMailMessage(m, std::time(nullptr));
  std::regex expected(
      "From: \"NOC\" <noc@orvesk\\.example>\r\n"
      "To: support@orvesk\\.example\r\n"
      "Subject: Changing IP to DHCP  \r\n"
      "Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-3][0-9] (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
      "[0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [+-][0-9]{4}\r\n"
      "MIME-Version: 1\\.0\r\n"
      "Content-Type: text/plain; charset=windows-1251\r\n"
      "Content-Transfer-Encoding: base64\r\n"
      "\r\n"
      // "\xC4\xE0\n\r.\r\n\r\n"
      "xOAKDS4NCg0K\r\n");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

// The Date field in local time, with the zone's offset from UTC: zero-padded
// fields, offsets east and west of Greenwich, half hours, and a local date
// that is not the UTC one (a year apart too).
TEST(FormatMailMessage, DateFieldInLocalTimeWithItsOffset) {
  // The process's zone comes back whatever the outcome.
  struct ZoneRestore {
    const char* was = std::getenv("TZ");
    std::string saved = was ? was : "";
    ~ZoneRestore() {
      if (was)
        setenv("TZ", saved.c_str(), 1);
      else
        unsetenv("TZ");
      tzset();
    }
  } restore;
  struct Case {
    const char* tz;
    std::time_t when;
    const char* date;
  } cases[] = {
      {"UTC0", 1709647629, "Tue, 05 Mar 2024 14:07:09 +0000"},
      {"MSK-3", 1709647629, "Tue, 05 Mar 2024 17:07:09 +0300"},
      {"EST5", 1709647629, "Tue, 05 Mar 2024 09:07:09 -0500"},
      {"IST-5:30", 1709647629, "Tue, 05 Mar 2024 19:37:09 +0530"},
      {"NST3:30", 1709647629, "Tue, 05 Mar 2024 10:37:09 -0330"},
      {"UTC0", 0, "Thu, 01 Jan 1970 00:00:00 +0000"},
      {"VLAT-10", 1704063600, "Mon, 01 Jan 2024 09:00:00 +1000"},  // 2023-12-31 23:00 UTC
      {"HST10", 1704070800, "Sun, 31 Dec 2023 15:00:00 -1000"},    // 2024-01-01 01:00 UTC
      {"LINT-14", 1709596800, "Tue, 05 Mar 2024 14:00:00 +1400"},  // 2024-03-05 00:00 UTC
      {"UTC0", 2147483647, "Tue, 19 Jan 2038 03:14:07 +0000"},
  };
  MailMessage m;
  m.fromAddress = "noc@orvesk.example";
  m.recipients = {"support@orvesk.example"};
  for (const auto& c : cases) {
    setenv("TZ", c.tz, 1);
    tzset();
    std::string text = FormatMailMessage(m, c.when);
    std::size_t at = text.find("\r\nDate: ");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.substr(at + 8, text.find("\r\n", at + 2) - at - 8), c.date) << c.tz << " " << c.when;
  }
}

TEST(FormatMailMessage, RefusesAddressesThatWouldBreakTheEnvelope) {
  for (const char* bad : {"", "a b@example", "x@example>\r\nRCPT TO:<y@example", "ящик@example"}) {
    MailMessage m;
    m.fromAddress = "noc@orvesk.example";
    m.recipients = {bad};
    EXPECT_THROW(FormatMailMessage(m, 0), std::runtime_error) << bad;
  }
}

TEST(NetHeadless, ConnectsOnlyToThisMachine) {
  headless::Reset();
  net::TcpStream s;
  // Numbers only, loopback only: no name is looked up, nothing leaves the machine.
  for (const char* host : {"0.0.0.0", "smtp.orvesk.example", "::"}) {
    EXPECT_THROW(s.Connect(host, ClosedPort(), 300), std::runtime_error) << host;
    EXPECT_FALSE(s.IsOpen());
  }
  // A stand-in name service may only lead back to this machine.
  headless::SetNameLookup([](const std::string& name) { return name == "away.example" ? "192.0.2.1" : ""; });
  for (const char* host : {"away.example", "unknown.example"}) {
    EXPECT_THROW(s.Connect(host, ClosedPort(), 300), std::runtime_error) << host;
    EXPECT_FALSE(s.IsOpen());
  }
  try {
    s.Connect("unknown.example", 225, 300);
    FAIL() << "connected to an unknown name";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Не удалось соединиться с unknown.example:225: адрес не найден");
  }
  headless::ResetNet();
  try {
    s.Connect("127.0.0.1", ClosedPort(), 300);
    FAIL() << "connected to a closed port";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Connection refused"), std::string::npos) << e.what();
  }
}

TEST(NetHeadless, MailPortIsRefusedUnlessRedirected) {
  headless::Reset();
  int port;
  int listener = ListenLoopback(port);
  net::TcpStream s;
  try {
    s.Connect("127.0.0.1", headless::kGuardedPort, 300);
    FAIL() << "connected to the guarded port";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Не удалось соединиться с 127.0.0.1:225: Connection refused");
  }
  headless::RedirectPort(headless::kGuardedPort, port);
  s.Connect("127.0.0.1", headless::kGuardedPort, 300);
  EXPECT_TRUE(s.IsOpen());
  EXPECT_EQ(s.LocalAddress(), "127.0.0.1");
  s.Close();
  headless::Reset();  // forgets the redirection
  EXPECT_THROW(s.Connect("127.0.0.1", headless::kGuardedPort, 300), std::runtime_error);
  ::close(listener);
}

TEST(NetHeadless, ConnectionAttemptIsBounded) {
  headless::Reset();
  // A full accept queue makes the system drop further connection requests.
  int port;
  int listener = ListenLoopback(port);
  ::listen(listener, 0);
  std::vector<std::unique_ptr<net::TcpStream>> fillers;
  auto start = Clock::now();
  bool timedOut = false;
  for (int i = 0; i < 8 && !timedOut; ++i) {
    auto s = std::make_unique<net::TcpStream>();
    try {
      s->Connect("127.0.0.1", port, 300);
      fillers.push_back(std::move(s));
    } catch (const net::TimeoutError& e) {
      timedOut = true;
      EXPECT_NE(std::string(e.what()).find("нет ответа за 300 мс"), std::string::npos) << e.what();
    }
  }
  EXPECT_TRUE(timedOut);
  EXPECT_LT(ElapsedMs(start), 5000);
  ::close(listener);
}

// The automatic path against Debian's aiosmtpd.
struct SmtpWithSink : ProgramWindows {
  std::unique_ptr<SmtpSink> sink;
  void SetUp() override {
    ProgramWindows::SetUp();
    sink = std::make_unique<SmtpSink>();
    headless::RedirectPort(settings::SmtpPort, sink->Port());
  }
  void TearDown() override {
    sink.reset();
    ProgramWindows::TearDown();
  }
};

TEST_F(SmtpWithSink, AutomaticReportArrivesExactlyAsComposed) {
  const std::time_t before = std::time(nullptr);
  ui::Guard([&] {
    rs.ReportText = BuildReportText(rs);
    SendReportMail(frmMain->IdSMTP, frmMain->IdMessage, {rs.ReportText}, settings::AutoReportRecipient,
                   rs.SwitchedIPs);
  });
  EXPECT_TRUE(headless::Boxes().empty());
  EXPECT_FALSE(frmMain->IdSMTP.Connected());
  ASSERT_EQ(sink->Count(), 1u);
  ReceivedMail mail = sink->Mail(1);

  EXPECT_EQ(mail.Get("helo"), "[127.0.0.1]");
  EXPECT_EQ(mail.Get("mail_from"), settings::MailFrom);
  EXPECT_EQ(mail.All("rcpt_to"), std::vector<std::string>{settings::AutoReportRecipient});
  EXPECT_EQ(mail.Get("from_name"), "NOC");
  EXPECT_EQ(mail.Get("from_address"), settings::MailFrom);
  EXPECT_EQ(mail.All("to"), std::vector<std::string>{settings::AutoReportRecipient});
  EXPECT_EQ(mail.Get("subject"), "Changing IP to DHCP  10.77.0.5; 198.51.100.23; ");
  EXPECT_EQ(mail.Get("mime_version"), "1.0");
  EXPECT_EQ(mail.Get("content_type"), "text/plain");
  EXPECT_EQ(mail.Get("charset"), "windows-1251");
  EXPECT_EQ(mail.Get("transfer_encoding"), "base64");
  // One body line: the whole report with its LF CR separators, then CR LF.
  EXPECT_EQ(mail.Get("body"), cp::Utf8ToCp1251(rs.ReportText) + "\r\n");
  const long sent = std::stol(mail.Get("date_epoch"));
  EXPECT_GE(sent, before - 1);
  EXPECT_LE(sent, std::time(nullptr) + 1);

  // On the wire: 7-bit lines, each ending in CR LF, none over 78 characters.
  const std::string raw = mail.Get("raw");
  std::size_t pos = 0;
  while (pos < raw.size()) {
    std::size_t crlf = raw.find("\r\n", pos);
    ASSERT_NE(crlf, std::string::npos) << "unterminated last line";
    std::string line = raw.substr(pos, crlf - pos);
    EXPECT_LE(line.size(), 78u) << line;
    for (unsigned char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << line;
    pos = crlf + 2;
  }
}

TEST_F(SmtpWithSink, NoConnectionSwitchedLeavesTheBarePrefixAsSubject) {
  rs.SwitchedCount = 0;
  rs.SwitchedIPs.clear();
  ui::Guard([&] {
    SendReportMail(frmMain->IdSMTP, frmMain->IdMessage, {BuildReportText(rs)}, settings::AutoReportRecipient,
                   rs.SwitchedIPs);
  });
  EXPECT_TRUE(headless::Boxes().empty());
  ASSERT_EQ(sink->Count(), 1u);
  EXPECT_EQ(sink->Mail(1).Get("subject"), "Changing IP to DHCP  ");
}

TEST_F(SmtpWithSink, TwoSendsFromOneMessageCarryOneRecipientEach) {
  MailMessage& message = frmMail->IdMessage;
  SendReportMail(frmMail->IdSMTP, message, {"first"}, settings::DialogReportRecipient, rs.SwitchedIPs);
  SendReportMail(frmMail->IdSMTP, message, {"second", "lines"}, settings::AutoReportRecipient,
                 rs.SwitchedIPs);
  ASSERT_EQ(sink->Count(), 2u);
  EXPECT_EQ(sink->Mail(1).All("rcpt_to"), std::vector<std::string>{settings::DialogReportRecipient});
  EXPECT_EQ(sink->Mail(1).Get("body"), "first\r\n");
  EXPECT_EQ(sink->Mail(2).All("rcpt_to"), std::vector<std::string>{settings::AutoReportRecipient});
  EXPECT_EQ(sink->Mail(2).All("to"), std::vector<std::string>{settings::AutoReportRecipient});
  EXPECT_EQ(sink->Mail(2).Get("body"), "second\r\nlines\r\n");
  EXPECT_EQ(message.recipients, std::vector<std::string>{settings::AutoReportRecipient});
}

TEST_F(SmtpWithSink, TextsBeyondPlainAsciiAndLongSubjectsDecodeExactly) {
  std::string longSubject;
  for (int i = 0; i < 70; ++i) longSubject += "198.51.100." + std::to_string(100 + i) + "; ";
  struct Case {
    std::string fromName, subject;
  } cases[] = {
      {"Центр \"NOC\"", "Отчёт  о переключении; 10.77.0.5; "},
      {"NOC", longSubject},  // past the 998-character line limit: folded
      {"N\\O\"C", "=?looks like?= an encoded word"},
  };
  SmtpClient client;
  client.host = "127.0.0.1";
  client.port = sink->Port();
  int n = 0;
  for (const auto& c : cases) {
    MailMessage m;
    m.fromName = c.fromName;
    m.fromAddress = "noc@orvesk.example";
    m.subject = c.subject;
    m.body = {".\n\r. Ёж", "..", ""};
    m.recipients = {"support@orvesk.example"};
    client.Connect();
    client.Send(m);
    client.Disconnect();
    ReceivedMail mail = sink->Mail(++n);
    EXPECT_EQ(mail.Get("from_name"), c.fromName);
    EXPECT_EQ(mail.Get("subject"), c.subject);
    EXPECT_EQ(mail.Get("body"), ".\n\r. \xA8\xE6\r\n..\r\n\r\n");
  }
}

TEST(SmtpClient, SendWithoutConnectionOrRecipientFailsWithoutTraffic) {
  headless::Reset();
  ScriptedServer server{Script{}};
  SmtpClient client;
  client.host = "127.0.0.1";
  client.port = server.Port();
  MailMessage m;
  m.fromAddress = "noc@orvesk.example";
  m.recipients = {"support@orvesk.example"};
  EXPECT_THROW(client.Send(m), std::runtime_error);
  client.Connect();
  EXPECT_TRUE(client.Connected());
  m.recipients.clear();
  EXPECT_THROW(client.Send(m), std::runtime_error);
  client.Disconnect();
  EXPECT_FALSE(client.Connected());
  server.Stop();
  EXPECT_EQ(server.Commands(), (std::vector<std::string>{"EHLO [127.0.0.1]", "QUIT"}));
}

// Servers that are well within the protocol, if unusual.
TEST(SmtpClient, GetsThroughOldAndVerboseServers) {
  struct Case {
    const char* name;
    Script script;
    std::vector<std::string> commands;
  } cases[] = {
      {"EHLO unknown: HELO",
       [] {
         Script s;
         s.replies["EHLO"] = "500 5.5.1 Command unrecognized\r\n";
         return s;
       }(),
       {"EHLO [127.0.0.1]", "HELO [127.0.0.1]", "MAIL FROM:<noc@orvesk.example>",
        "RCPT TO:<support@orvesk.example>", "DATA", "QUIT"}},
      {"multi-line replies, a reply line of exactly 512 octets, 251 for the recipient",
       [] {
         Script s;
         s.greeting = "220-first line\r\n220-second line\r\n220 ready\r\n";
         s.replies["EHLO"] = "250-" + std::string(506, 'x') + "\r\n250 SIZE 1000000\r\n";
         s.replies["RCPT"] = "251 User not local; will forward\r\n";
         s.replies["."] = "250-queued\r\n250 as 12345\r\n";
         return s;
       }(),
       {"EHLO [127.0.0.1]", "MAIL FROM:<noc@orvesk.example>", "RCPT TO:<support@orvesk.example>", "DATA",
        "QUIT"}},
  };
  for (auto& c : cases) {
    headless::Reset();
    ScriptedServer server{c.script};
    SmtpClient client;
    client.host = "127.0.0.1";
    client.port = server.Port();
    MailMessage m;
    m.fromAddress = "noc@orvesk.example";
    m.recipients = {"support@orvesk.example"};
    EXPECT_NO_THROW({
      client.Connect();
      client.Send(m);
      client.Disconnect();
    }) << c.name;
    server.Stop();
    EXPECT_EQ(server.Commands(), c.commands) << c.name;
    EXPECT_EQ(server.Messages().size(), 1u) << c.name;
  }
}

// Servers that refuse, reject, stall or break the protocol, met on the
// automatic path: each ends in the standard error report, and the program
// goes on to send the next mail normally.
struct FailingServers : ProgramWindows {};

TEST_F(FailingServers, EachFailureEndsInTheErrorReportAndTheNextSendWorks) {
  struct Case {
    const char* name;
    Script script;
    std::string error;     // the error report's text holds this
    bool quit;             // the session still ended with QUIT
    bool refuse = false;   // nothing listens at all
    bool guarded = false;  // the mail port is not redirected at all
  };
  auto with = [](const char* verb, std::string reply) {
    Script s;
    s.replies[verb] = std::move(reply);
    return s;
  };
  auto greeting = [](std::string g) {
    Script s;
    s.greeting = std::move(g);
    return s;
  };
  Case cases[] = {
      {"refused", {}, "Не удалось соединиться с 127.0.0.1:225: Connection refused.", false, true},
      {"mail port not redirected",
       {},
       "Не удалось соединиться с 127.0.0.1:225: Connection refused.",
       false,
       false,
       true},
      {"4xx greeting", greeting("421 4.3.2 Service not available\r\n"),
       "Сервер SMTP отклонил соединение: 421 4.3.2 Service not available.", true},
      {"5xx greeting", greeting("554 No SMTP service here\r\n"),
       "Сервер SMTP отклонил соединение: 554 No SMTP service here.", true},
      {"greeting never comes", greeting(kStall), "Сервер SMTP не ответил за 300 мс.", false},
      {"EHLO and HELO refused",
       [] {
         Script s;
         s.replies["EHLO"] = "502 Not implemented\r\n";
         s.replies["HELO"] = "501 Bad name\r\n";
         return s;
       }(),
       "Сервер SMTP отклонил HELO: 501 Bad name.", true},
      {"EHLO refused for now", with("EHLO", "451 Try again later\r\n"),
       "Сервер SMTP отклонил EHLO: 451 Try again later.", true},
      {"sender rejected", with("MAIL", "451 4.3.0 Temporary failure\r\n"),
       "Сервер SMTP отклонил отправителя: 451 4.3.0 Temporary failure.", true},
      {"recipient rejected", with("RCPT", "550-5.1.1 User unknown\r\n550 5.1.1 Mailbox gone\r\n"),
       "Сервер SMTP отклонил получателя " + std::string(settings::AutoReportRecipient) +
           ": 550 5.1.1 User unknown 5.1.1 Mailbox gone.",
       true},
      {"DATA rejected", with("DATA", "554 5.5.1 No valid recipients\r\n"),
       "Сервер SMTP отклонил команду DATA: 554 5.5.1 No valid recipients.", true},
      {"message rejected", with(".", "552 5.3.4 Message too big\r\n"),
       "Сервер SMTP отклонил письмо: 552 5.3.4 Message too big.", true},
      {"reply line of 513 octets", with("EHLO", "250-" + std::string(507, 'x') + "\r\n250 OK\r\n"),
       "Сервер SMTP прислал строку ответа длиннее 512 байт", false},
      {"over-long line that never ends", greeting(std::string(2000, 'x')),
       "Сервер SMTP прислал строку ответа длиннее 512 байт", false},
      {"server stops answering mid-transaction", with("RCPT", kStall), "Сервер SMTP не ответил за 300 мс.",
       false},
      {"connection dropped mid-transaction", with("MAIL", kDrop), "Сервер SMTP разорвал соединение.", false},
      {"connection dropped after the message", with(".", kDrop), "Сервер SMTP разорвал соединение.", false},
      {"garbage reply", with("EHLO", "hello there\r\n"),
       "Сервер SMTP прислал ответ не по протоколу: \"hello there\"", false},
      {"codes differ inside one reply", with("EHLO", "250-a\r\n251 b\r\n"),
       "Сервер SMTP прислал ответ не по протоколу: \"251 b\"", false},
      {"positive reply of the wrong kind", with("DATA", "250 OK\r\n"),
       "Неожиданный ответ сервера SMTP на команду DATA: 250 OK.", false},
      {"EHLO answered before it is said", greeting("220 ready\r\n250 early\r\n"),
       "Сервер SMTP ответил не в свой черед: \"250 early\"", false},
      {"two replies to one recipient", with("RCPT", "250 OK\r\n250 OK\r\n"),
       "Сервер SMTP ответил не в свой черед: \"250 OK\"", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    headless::Boxes().clear();
    headless::ResetNet();
    std::unique_ptr<ScriptedServer> server;
    if (c.refuse)
      headless::RedirectPort(settings::SmtpPort, ClosedPort());
    else if (!c.guarded) {
      server = std::make_unique<ScriptedServer>(c.script);
      headless::RedirectPort(settings::SmtpPort, server->Port());
    }
    frmMain->IdSMTP.readTimeoutMs = 300;
    frmMain->IdSMTP.connectTimeoutMs = 300;

    auto start = Clock::now();
    ui::Guard([&] {
      rs.ReportText = BuildReportText(rs);
      SendReportMail(frmMain->IdSMTP, frmMain->IdMessage, {rs.ReportText}, settings::AutoReportRecipient,
                     rs.SwitchedIPs);
    });
    EXPECT_LT(ElapsedMs(start), 3000);
    ASSERT_EQ(headless::Boxes().size(), 1u);
    EXPECT_EQ(headless::Boxes()[0].caption, "Nelvora");
    EXPECT_NE(headless::Boxes()[0].text.find(c.error), std::string::npos) << headless::Boxes()[0].text;
    EXPECT_FALSE(frmMain->IdSMTP.Connected());
    if (server) {
      server->Stop();
      auto commands = server->Commands();
      EXPECT_EQ(!commands.empty() && commands.back() == "QUIT", c.quit);
      int rcpts = 0;
      for (const auto& cmd : commands) rcpts += cmd.rfind("RCPT TO:", 0) == 0;
      EXPECT_LE(rcpts, 1);
    }

    // The program goes on: the next mail goes through with one recipient.
    headless::Boxes().clear();
    ScriptedServer good{Script{}};
    headless::RedirectPort(settings::SmtpPort, good.Port());
    ui::Guard([&] {
      SendReportMail(frmMain->IdSMTP, frmMain->IdMessage, {rs.ReportText}, settings::AutoReportRecipient,
                     rs.SwitchedIPs);
    });
    EXPECT_TRUE(headless::Boxes().empty());
    good.Stop();
    EXPECT_EQ(good.Messages().size(), 1u);
    EXPECT_EQ(good.Commands().size(), 5u);
    EXPECT_TRUE(frmMain->Enabled());
    EXPECT_FALSE(ui::app::Terminated());
  }
}

// A name lookup that hangs until the test lets it go, on the lookup's own
// thread; the record is shared so that nothing it touches dies before it ends.
struct HangingLookup {
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int finished = 0;
    std::vector<std::string> names;
  };
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();

  headless::NameLookup Lookup() const {
    return [g = gate](const std::string& name) {
      std::unique_lock<std::mutex> l(g->m);
      g->names.push_back(name);
      g->cv.wait(l, [&] { return g->open; });
      ++g->finished;
      g->cv.notify_all();
      return std::string("127.0.0.1");
    };
  }
  // Lets every lookup answer and waits until `count` have.
  void Release(int count) {
    std::unique_lock<std::mutex> l(gate->m);
    gate->open = true;
    gate->cv.notify_all();
    gate->cv.wait(l, [&] { return gate->finished == count; });
  }
};

TEST(SmtpClient, ANameLookupIsBoundedAndALateAnswerIsDropped) {
  headless::Reset();
  ScriptedServer server{Script{}};
  HangingLookup hanging;
  headless::SetNameLookup(hanging.Lookup());
  struct Case {
    unsigned sessionMs, connectMs;
    const char* figure;  // the bound that runs out, as the text gives it
  } cases[] = {{300, 5000, "300 мс"}, {5000, 200, "200 мс"}};
  SmtpClient client;
  client.host = "smtp.orvesk.example";
  client.port = server.Port();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.figure);
    client.sessionTimeoutMs = c.sessionMs;
    client.connectTimeoutMs = c.connectMs;
    const auto start = Clock::now();
    try {
      client.Connect();
      FAIL() << "connected without an address";
    } catch (const net::TimeoutError& e) {
      EXPECT_EQ(std::string(e.what()), "Не удалось соединиться с smtp.orvesk.example:" +
                                           std::to_string(server.Port()) + ": нет ответа за " + c.figure);
    }
    const long took = ElapsedMs(start);
    EXPECT_GE(took, std::min(c.sessionMs, c.connectMs));
    EXPECT_LT(took, std::min(c.sessionMs, c.connectMs) + 500);
    EXPECT_FALSE(client.Connected());
  }
  // The answers come late, to nobody: no connection is made with them.
  hanging.Release(2);
  EXPECT_EQ(hanging.gate->names, (std::vector<std::string>{"smtp.orvesk.example", "smtp.orvesk.example"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(server.Connections(), 0);
  EXPECT_FALSE(client.Connected());

  // A lookup that answers in time leads to the server.
  headless::SetNameLookup([](const std::string&) { return std::string("127.0.0.1"); });
  MailMessage m;
  m.fromAddress = "noc@orvesk.example";
  m.recipients = {"support@orvesk.example"};
  client.Connect();
  client.Send(m);
  client.Disconnect();
  server.Stop();
  EXPECT_EQ(server.Messages().size(), 1u);
  headless::Reset();
}

// Every reply well within its own bound, the whole send beyond its bound: it
// ends at the session's bound, with the figure as configured.
TEST_F(FailingServers, ASlowServerMeetsTheBoundOnTheWholeSend) {
  EXPECT_EQ(frmMain->IdSMTP.sessionTimeoutMs, settings::SmtpSendTimeout * 1000u);
  EXPECT_EQ(frmMail->IdSMTP.sessionTimeoutMs, settings::SmtpSendTimeout * 1000u);
  struct Case {
    unsigned sessionMs;
    int delayMs;
    std::string error;
    std::vector<std::string> commands;  // what the server heard before the end
  } cases[] = {
      {400, 150, "Сервер SMTP не ответил за 400 мс.", {"EHLO [127.0.0.1]", "MAIL FROM:<noc@orvesk.example>"}},
      {1000,
       300,
       "Сервер SMTP не ответил за 1 с.",
       {"EHLO [127.0.0.1]", "MAIL FROM:<noc@orvesk.example>",
        "RCPT TO:<" + std::string(settings::AutoReportRecipient) + ">"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    headless::Boxes().clear();
    Script script;
    script.delayMs = c.delayMs;
    ScriptedServer server{script};
    headless::RedirectPort(settings::SmtpPort, server.Port());
    frmMain->IdSMTP.readTimeoutMs = 5000;
    frmMain->IdSMTP.sessionTimeoutMs = c.sessionMs;
    const auto start = Clock::now();
    ui::Guard([&] {
      SendReportMail(frmMain->IdSMTP, frmMain->IdMessage, {BuildReportText(rs)},
                     settings::AutoReportRecipient, rs.SwitchedIPs);
    });
    const long took = ElapsedMs(start);
    EXPECT_GE(took, static_cast<long>(c.sessionMs));
    EXPECT_LT(took, static_cast<long>(c.sessionMs) + 500);
    ASSERT_EQ(headless::Boxes().size(), 1u);
    EXPECT_EQ(headless::Boxes()[0].text, c.error);
    server.Stop();
    EXPECT_EQ(server.Commands(), c.commands);  // out of time: no QUIT either
    EXPECT_TRUE(server.Messages().empty());
  }

  // QUIT has only what is left of the bound: a server that never answers it
  // keeps the program no longer than that.
  headless::Boxes().clear();
  Script script;
  script.replies["QUIT"] = kStall;
  ScriptedServer server{script};
  headless::RedirectPort(settings::SmtpPort, server.Port());
  frmMain->IdSMTP.sessionTimeoutMs = 400;
  const auto start = Clock::now();
  ui::Guard([&] {
    SendReportMail(frmMain->IdSMTP, frmMain->IdMessage, {BuildReportText(rs)}, settings::AutoReportRecipient,
                   rs.SwitchedIPs);
  });
  const long took = ElapsedMs(start);
  EXPECT_GE(took, 400);
  EXPECT_LT(took, 900);
  EXPECT_TRUE(headless::Boxes().empty());
  server.Stop();
  EXPECT_EQ(server.Messages().size(), 1u);
}

// "354" and an early "250" for a message that the server then rejects: the
// report is never taken for delivered, whether the "250" comes in the same
// write or in a later one while the message is still going out.
TEST_F(FailingServers, AnEarlyAnswerToTheMessageIsAnErrorNotADelivery) {
  // More than the system's buffers hold: the message is still going out when
  // the server, which reads nothing before its second write, sends the "250".
  const std::string large(8 << 20, 'x');
  struct Case {
    const char* name;
    std::string dataReply;
    std::string body;
  } cases[] = {
      {"in one write", "354 go ahead\r\n250 OK\r\n", BuildReportText(rs)},
      {"in two writes, the second while the message goes out", "354 go ahead\r\n" + kPause + "250 OK\r\n",
       large},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    headless::Boxes().clear();
    Script script;
    script.replies["DATA"] = c.dataReply;
    script.replies["."] = "554 5.7.1 Message rejected\r\n";
    ScriptedServer server{script};
    headless::RedirectPort(settings::SmtpPort, server.Port());
    ui::Guard([&] {
      SendReportMail(frmMain->IdSMTP, frmMain->IdMessage, {c.body}, settings::AutoReportRecipient,
                     rs.SwitchedIPs);
    });
    ASSERT_EQ(headless::Boxes().size(), 1u);
    EXPECT_EQ(headless::Boxes()[0].kind, headless::Box::Kind::ErrorReport);
    EXPECT_EQ(headless::Boxes()[0].text, "Сервер SMTP ответил не в свой черед: \"250 OK\"");
    EXPECT_FALSE(frmMain->IdSMTP.Connected());
    server.Stop();
    EXPECT_TRUE(server.Messages().empty());  // its end never went out
    EXPECT_EQ(server.Commands().back(), "DATA");
  }
}

// The wait pointer is up while the echo and the send hold the window, and
// down again for every box: the success message, the rollback question and
// the error report.
TEST_F(FailingServers, TheWaitPointerShowsWhileTheCheckAndTheSendRun) {
  struct Case {
    const char* name;
    bool echoOk;
    std::string rcptReply;  // empty: no server at all
    std::vector<headless::Box::Kind> boxes;
  } cases[] = {
      {"check and send succeed", true, "250 OK\r\n", {headless::Box::Kind::Typed}},
      {"the send fails",
       true,
       "550 5.1.1 User unknown\r\n",
       {headless::Box::Kind::Typed, headless::Box::Kind::ErrorReport}},
      {"the check fails", false, "", {headless::Box::Kind::System}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    headless::Boxes().clear();
    headless::ResetEcho();
    headless::ResetNet();
    auto pointerAtCommands = std::make_shared<std::vector<bool>>();
    auto seen = std::make_shared<std::mutex>();
    Script script;
    script.replies["RCPT"] = c.rcptReply;
    script.onCommand = [=](const std::string&) {
      std::lock_guard<std::mutex> l(*seen);
      pointerAtCommands->push_back(headless::WaitCursorShown());
    };
    ScriptedServer server{script};
    if (!c.rcptReply.empty()) headless::RedirectPort(settings::SmtpPort, server.Port());
    if (c.echoOk) headless::QueueEchoReply();
    headless::QueueSystemAnswer(ui::IDNO);  // the rollback question, if it comes
    rs.PingOk = false;                      // only the echo's reply sets it
    rs.CheckPending = true;
    frmMain->tmrMain.SetEnabled(true);
    for (int k = 1; k < 30; ++k) frmMain->tmrMain.Tick();  // the countdown
    frmMain->tmrMain.Tick();                               // the 30th tick: the check, then the send

    EXPECT_FALSE(headless::WaitCursorShown());
    ASSERT_EQ(headless::EchoRequests().size(), 1u);
    EXPECT_TRUE(headless::EchoRequests()[0].waitCursor);
    std::vector<headless::Box::Kind> kinds;
    for (const auto& b : headless::Boxes()) {
      kinds.push_back(b.kind);
      EXPECT_FALSE(b.waitCursor) << b.text;
    }
    EXPECT_EQ(kinds, c.boxes);
    server.Stop();
    std::lock_guard<std::mutex> l(*seen);
    EXPECT_EQ(*pointerAtCommands, std::vector<bool>(server.Commands().size(), true));
    EXPECT_EQ(pointerAtCommands->empty(), c.rcptReply.empty());
  }
}

}  // namespace
