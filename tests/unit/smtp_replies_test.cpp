// The mail client's reading of replies, fed from memory: the same bytes must
// mean the same whatever pieces the network cuts them into.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "memory_transport.h"
#include "report/Smtp.h"

namespace {

using mailtest::MemoryTransport;
using Piece = MemoryTransport::Piece;

const std::string kSession =
    "220-mx.orvesk.example ESMTP\r\n220 ready\r\n"
    "250-mx.orvesk.example\r\n250-8BITMIME\r\n250 HELP\r\n"
    "250 2.1.0 Ok\r\n"
    "251 2.1.5 will forward\r\n"
    "354 go ahead\r\n"
    "250-queued\r\n250 as 4F2A1\r\n"
    "221 bye\r\n";

MailMessage Message() {
  MailMessage m;
  m.fromAddress = "noc@orvesk.example";
  m.recipients = {"support@orvesk.example"};
  m.subject = "Changing IP to DHCP  ";
  m.body = {"line"};
  return m;
}

struct Outcome {
  std::string error;  // empty: the whole session went through
  std::string written;
  bool open = true;
};

// Connect, Send, Disconnect over the pieces; what the client wrote and the first error.
Outcome Session(std::vector<Piece> pieces) {
  auto owned = std::make_unique<MemoryTransport>(std::move(pieces));
  MemoryTransport& t = *owned;
  Outcome r;
  {
    SmtpClient client(std::move(owned));
    client.host = "127.0.0.1";
    try {
      client.Connect();
      client.Send(Message());
    } catch (const std::exception& e) {
      r.error = e.what();
    }
    client.Disconnect();
    r.written = t.written;
    r.open = t.IsOpen();
  }
  return r;
}

// The commands up to DATA, and QUIT at the end; the message lies between.
bool HasCommands(const std::string& written) {
  const std::string head =
      "EHLO [127.0.0.1]\r\nMAIL FROM:<noc@orvesk.example>\r\nRCPT TO:<support@orvesk.example>\r\nDATA\r\n";
  return written.rfind(head, 0) == 0 && written.find("\r\n.\r\nQUIT\r\n") == written.size() - 11;
}

TEST(SmtpReplies, ASessionReadsTheSameInPiecesOfAnySize) {
  const Outcome whole = Session(MemoryTransport::Split(kSession, 0));
  ASSERT_EQ(whole.error, "");
  EXPECT_TRUE(HasCommands(whole.written)) << whole.written;
  EXPECT_FALSE(whole.open);
  for (std::size_t size : {1, 2, 3, 5, 13, 29, 64, 200}) {
    const Outcome r = Session(MemoryTransport::Split(kSession, size));
    EXPECT_EQ(r.error, "") << size;
    EXPECT_EQ(r.written.substr(0, r.written.find("Date:")),
              whole.written.substr(0, whole.written.find("Date:")))
        << size;
    EXPECT_TRUE(HasCommands(r.written)) << size;
    EXPECT_FALSE(r.open) << size;
  }
}

// 512 octets with CR LF is the longest reply line; the limit holds however
// the line arrives, also when its end comes in a later piece.
TEST(SmtpReplies, TheLineLimitHoldsAcrossPieces) {
  const std::string longest = "220 " + std::string(506, 'x') + "\r\n";
  const std::string over = "220 " + std::string(507, 'x') + "\r\n";
  const std::string bareLf = "220 " + std::string(507, 'x') + "\n";  // 512 octets with its LF
  ASSERT_EQ(longest.size(), 512u);
  for (std::size_t size : {1, 2, 255, 510, 511, 512, 513, 0}) {
    auto tail = kSession.substr(kSession.find("250-mx"));
    EXPECT_EQ(Session(MemoryTransport::Split(longest + tail, size)).error, "") << size;
    EXPECT_EQ(Session(MemoryTransport::Split(bareLf + tail, size)).error, "") << size;
    const Outcome r = Session(MemoryTransport::Split(over + tail, size));
    EXPECT_EQ(r.error, "Сервер SMTP прислал строку ответа длиннее 512 байт") << size;
    EXPECT_EQ(r.written, "") << size;  // a broken session gets no QUIT
    EXPECT_FALSE(r.open) << size;
  }
}

// The bytes run out, the wait runs out, the system fails: each ends the
// session as broken (closed, no QUIT) with its own text, wherever it comes.
TEST(SmtpReplies, AnEndOfTheBytesMidReplyEndsTheSession) {
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    std::string error;
  } cases[] = {
      {"nothing at all", {}, "Сервер SMTP разорвал соединение"},
      {"half a greeting", {{Piece::Kind::Data, "220 rea"}}, "Сервер SMTP разорвал соединение"},
      {"greeting without its last line",
       {{Piece::Kind::Data, "220-one\r\n220-two\r\n"}},
       "Сервер SMTP разорвал соединение"},
      {"silence after the greeting",
       {{Piece::Kind::Data, "220 ready\r\n"}, {Piece::Kind::Timeout, ""}},
       "Сервер SMTP не ответил за 30 с"},
      {"reset in the middle of a line",
       {{Piece::Kind::Data, "220 ready\r\n250-a"}, {Piece::Kind::Failure, ""}},
       "Ошибка приема данных: Connection reset by peer"},
  };
  for (auto& c : cases) {
    const Outcome r = Session(c.pieces);
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_EQ(r.written.find("QUIT"), std::string::npos) << c.name;
    EXPECT_FALSE(r.open) << c.name;
  }
}

}  // namespace
