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

// A server's replies, one per turn: the greeting, then the answers to EHLO,
// MAIL, RCPT, DATA, the message and QUIT.
const std::vector<std::string> kReplies = {
    "220-mx.orvesk.example ESMTP\r\n220 ready\r\n",
    "250-mx.orvesk.example\r\n250-8BITMIME\r\n250 HELP\r\n",
    "250 2.1.0 Ok\r\n",
    "251 2.1.5 will forward\r\n",
    "354 go ahead\r\n",
    "250-queued\r\n250 as 4F2A1\r\n",
    "221 bye\r\n",
};
// What the client writes after each of them.
const char* const kAfter[] = {"EHLO", "MAIL", "RCPT", "DATA", "the message", "QUIT"};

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
  std::vector<std::size_t> writeStarts;  // where in `written` each write began
  bool open = true;
};

// Connect, Send, Disconnect over the pieces; what the client wrote and the
// first error. sendLimit: bytes the system takes per Send (0: all).
Outcome Session(std::vector<Piece> pieces, std::size_t sendLimit = 0) {
  auto owned = std::make_unique<MemoryTransport>(std::move(pieces));
  MemoryTransport& t = *owned;
  t.sendLimit = sendLimit;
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
    for (const auto& w : t.writes) r.writeStarts.push_back(w.writtenBefore);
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
  const Outcome whole = Session(MemoryTransport::Turns(kReplies, 0));
  ASSERT_EQ(whole.error, "");
  EXPECT_TRUE(HasCommands(whole.written)) << whole.written;
  EXPECT_FALSE(whole.open);
  for (std::size_t size : {1, 2, 3, 5, 13, 29, 64, 200}) {
    const Outcome r = Session(MemoryTransport::Turns(kReplies, size));
    EXPECT_EQ(r.error, "") << size;
    EXPECT_EQ(r.written.substr(0, r.written.find("Date:")),
              whole.written.substr(0, whole.written.find("Date:")))
        << size;
    EXPECT_TRUE(HasCommands(r.written)) << size;
    EXPECT_FALSE(r.open) << size;
  }
  // Written a little at a time, as into a full system buffer, the message is the same.
  const Outcome slow = Session(MemoryTransport::Turns(kReplies, 0), 7);
  EXPECT_EQ(slow.error, "");
  EXPECT_TRUE(HasCommands(slow.written)) << slow.written;
}

// A reply that comes before the client has said what it answers would be read
// as the answer to the client's next command: the session ends there, without
// a word more to the server, however the bytes are cut. Above all "354" and
// "250" together must not pass for a delivered message.
TEST(SmtpReplies, BytesAheadOfTheirTurnEndTheSession) {
  const Outcome inTurn = Session(MemoryTransport::Turns(kReplies, 0));
  ASSERT_EQ(inTurn.writeStarts.size(), kReplies.size() - 1);
  for (std::size_t turn = 0; turn + 1 < kReplies.size(); ++turn) {
    SCOPED_TRACE(std::string("early before ") + kAfter[turn]);
    // Reply `turn` and the next one sent together, the rest in turn.
    std::vector<std::string> replies = kReplies;
    replies[turn] += replies[turn + 1];
    replies.erase(replies.begin() + static_cast<std::ptrdiff_t>(turn) + 1);
    // What the client has written when it notices: the commands before the
    // early reply, nothing after.
    const std::string upTo = inTurn.written.substr(0, inTurn.writeStarts[turn]);
    for (std::size_t size : {0, 1, 5, 64}) {
      const Outcome r = Session(MemoryTransport::Turns(replies, size));
      if (turn + 2 == kReplies.size()) {
        // "221" with the message's "250": the message went through, in turn;
        // a server out of step then gets no QUIT.
        EXPECT_EQ(r.error, "") << size;
        EXPECT_EQ(r.written.find("QUIT"), std::string::npos) << size;
      } else {
        EXPECT_EQ(r.error.rfind("Сервер SMTP ответил не в свой черед: \"", 0), 0u) << size << ": " << r.error;
        EXPECT_EQ(r.written, upTo) << size;
      }
      EXPECT_FALSE(r.open) << size;
    }
  }
}

TEST(SmtpReplies, AnEarlyAnswerToTheMessageIsNeverTakenForDelivery) {
  // The greeting and the answers to EHLO, MAIL and RCPT in turn, then `tail`.
  auto pieces = [&](std::vector<Piece> tail) {
    std::vector<Piece> out;
    for (std::size_t i = 0; i < 4; ++i) {
      if (i > 0) out.push_back(MemoryTransport::TurnAfter(kReplies[i - 1]));
      out.push_back({Piece::Kind::Data, kReplies[i]});
    }
    out.push_back(MemoryTransport::TurnAfter(kReplies[3]));
    for (auto& p : tail) out.push_back(std::move(p));
    return out;
  };
  struct Case {
    const char* name;
    std::vector<Piece> tail;  // from the answer to DATA on
    std::size_t sendLimit;
  } cases[] = {
      {"in one write",
       {{Piece::Kind::Data, "354 go ahead\r\n250 OK\r\n"},
        {Piece::Kind::Turn, {}},
        {Piece::Kind::Data, "554 5.7.1 rejected\r\n"}},
       0},
      {"in two writes, both there before the message",
       {{Piece::Kind::Data, "354 go ahead\r\n"},
        {Piece::Kind::Data, "250 OK\r\n"},
        {Piece::Kind::Turn, {}},
        {Piece::Kind::Data, "554 5.7.1 rejected\r\n"}},
       0},
      {"the second while the message goes out",
       {{Piece::Kind::Data, "354 go ahead\r\n"},
        {Piece::Kind::Turn, {}},
        {Piece::Kind::Data, "250 OK\r\n"},
        {Piece::Kind::Turn, {}},
        {Piece::Kind::Data, "554 5.7.1 rejected\r\n"}},
       16},
  };
  for (auto& c : cases) {
    const Outcome r = Session(pieces(c.tail), c.sendLimit);
    EXPECT_EQ(r.error, "Сервер SMTP ответил не в свой черед: \"250 OK\"") << c.name;
    EXPECT_EQ(r.written.find("\r\n.\r\n"), std::string::npos) << c.name;  // the message never ended
    EXPECT_EQ(r.written.find("QUIT"), std::string::npos) << c.name;
    EXPECT_FALSE(r.open) << c.name;
  }
}

// 512 octets with CR LF is the longest reply line; the limit holds however
// the line arrives, also when its end comes in a later piece.
TEST(SmtpReplies, TheLineLimitHoldsAcrossPieces) {
  const std::string longest = "220 " + std::string(506, 'x') + "\r\n";
  const std::string over = "220 " + std::string(507, 'x') + "\r\n";
  const std::string bareLf = "220 " + std::string(507, 'x') + "\n";  // 512 octets with its LF
  ASSERT_EQ(longest.size(), 512u);
  auto withGreeting = [](const std::string& greeting) {
    std::vector<std::string> replies = kReplies;
    replies[0] = greeting;
    return replies;
  };
  for (std::size_t size : {1, 2, 255, 510, 511, 512, 513, 0}) {
    EXPECT_EQ(Session(MemoryTransport::Turns(withGreeting(longest), size)).error, "") << size;
    EXPECT_EQ(Session(MemoryTransport::Turns(withGreeting(bareLf), size)).error, "") << size;
    const Outcome r = Session(MemoryTransport::Turns(withGreeting(over), size));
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
      {"closed after the greeting, before EHLO",
       {{Piece::Kind::Data, "220 ready\r\n"}},
       "Сервер SMTP разорвал соединение"},
      {"reset in the middle of a line",
       {{Piece::Kind::Data, "220 ready\r\n"},
        {Piece::Kind::Turn, ""},
        {Piece::Kind::Data, "250-a"},
        {Piece::Kind::Failure, ""}},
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
