// The mail client against whatever a server sends: a whole session (Connect
// with greeting and EHLO/HELO, one Send, Disconnect) over scripted bytes,
// delivered in pieces that the input chooses. It must end in success or in an
// error, never crash, and never wait for more than the bytes there are. It
// speaks only in turn: whenever it writes, the bytes it has been given are
// exactly one reply per write so far (the greeting counting for the first),
// and it counts a message as sent only when a reply came after the message.
//
// Input: byte 0 = K, bytes 1..K = piece codes, the rest = the server's bytes.
// The codes are used in turn, over and over:
//   0       a wait that runs out (net::TimeoutError)
//   255     a failure of the system (std::runtime_error)
//   254     as many bytes as the client asks for
//   253     a turn: the server goes on only after the client's next write
//   252     the bytes through the next line that ends a reply (all that are
//           left when none does): [252, 253] is a server that keeps its turns
//   1..251  that many bytes (fewer when the client asks for fewer)
// K = 0 hands the bytes out as the client asks for them, all at once, as a
// server that does not wait for its turn. When the bytes run out the server
// has closed the connection (after one more turn when the next code is 253);
// codes that carry no bytes at all make one round of events, and the bytes
// never arrive.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "memory_transport.h"
#include "report/Smtp.h"

namespace {

using mailtest::MemoryTransport;
using Piece = MemoryTransport::Piece;

// What the client asks for in one Receive (report/Smtp.cpp).
constexpr std::size_t kClientRead = 1024;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_smtp_reply: %s\n", what);
  std::abort();
}

// The complete replies in `bytes`, and whether it ends right after one. A
// reply's last line has a blank (or nothing) after its code; the client
// checked every line before it wrote again.
struct Replies {
  int count = 0;
  bool whole = true;
};

// A line (its LF left out) that is the last of a reply.
bool EndsReply(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line.size() == 3 || (line.size() > 3 && line[3] == ' ');
}

Replies CountReplies(std::string_view bytes) {
  Replies r;
  while (!bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    if (lf == std::string_view::npos) {
      r.whole = false;
      break;
    }
    const bool last = EndsReply(bytes.substr(0, lf));
    r.count += last;
    r.whole = last;
    bytes.remove_prefix(lf + 1);
  }
  return r;
}

std::vector<Piece> Pieces(const uint8_t* data, std::size_t size) {
  std::vector<Piece> out;
  if (size == 0) return out;
  const std::size_t k = data[0] < size ? data[0] : size - 1;
  const uint8_t* codes = data + 1;
  const std::string_view all(reinterpret_cast<const char*>(data + 1 + k), size - 1 - k);
  std::size_t pos = 0;  // what of `all` has been handed out
  // Codes without bytes alone would never get through the bytes: one round of
  // them, and the bytes never arrive.
  bool anyData = k == 0;
  for (std::size_t i = 0; i < k; ++i)
    anyData = anyData || (codes[i] != 0 && codes[i] != 255 && codes[i] != 253);
  std::size_t next = 0;
  while (pos < all.size() && (anyData || next < k)) {
    const uint8_t code = k == 0 ? 254 : codes[next++ % k];
    if (code == 0) {
      out.push_back({Piece::Kind::Timeout, {}});
      continue;
    }
    if (code == 255) {
      out.push_back({Piece::Kind::Failure, {}});
      continue;
    }
    if (code == 253) {
      out.push_back({Piece::Kind::Turn, {}});
      continue;
    }
    std::size_t end = pos + code;
    if (code == 254) end = pos + kClientRead;
    if (code == 252) {
      // Through the end of the reply under way, its lines read whole, from
      // their starts, as the checks below read them.
      end = all.size();
      const std::size_t lineStart = pos == 0 ? 0 : all.rfind('\n', pos - 1) + 1;  // npos + 1 is 0
      for (std::size_t at = lineStart, lf; (lf = all.find('\n', at)) != std::string_view::npos; at = lf + 1)
        if (lf >= pos && EndsReply(all.substr(at, lf - at))) {
          end = lf + 1;
          break;
        }
    }
    if (end > all.size()) end = all.size();
    out.push_back({Piece::Kind::Data, std::string(all.substr(pos, end - pos))});
    pos = end;
  }
  // A turn right after the last bytes: the server waits for the client once
  // more before it closes.
  if (k > 0 && pos == all.size() && codes[next % k] == 253) out.push_back({Piece::Kind::Turn, {}});
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::vector<Piece> pieces = Pieces(data, size);
  const std::size_t pieceCount = pieces.size();

  auto owned = std::make_unique<MemoryTransport>(std::move(pieces));
  MemoryTransport& transport = *owned;
  // Every Receive takes a piece or meets the closed connection, which ends the
  // session; a few more calls cover the replies still awaited when that happens.
  transport.receiveLimit = pieceCount + 8;

  MailMessage message;
  message.fromAddress = "noc@orvesk.example";
  message.recipients = {"dhcp-report@orvesk.example", "support@orvesk.example"};
  message.subject = "Changing IP to DHCP  10.77.0.5; ";
  message.body = {"Отчет\n\rо переключении", ".", ""};

  bool sent = false;
  {
    SmtpClient client(std::move(owned));
    client.host = "127.0.0.1";
    client.port = 225;
    try {
      client.Connect();
      if (!client.Connected()) Fail("Connect returned without a session");
      client.Send(message);
      sent = true;
    } catch (const std::exception&) {
      // A refusal, a broken connection, a protocol error: all reported as errors.
    }
    client.Disconnect();
    if (client.Connected()) Fail("still connected after Disconnect");
    if (transport.IsOpen()) Fail("connection left open after Disconnect");
    if (transport.connects != 1) Fail("not exactly one connection attempt");
    // Nothing goes out after QUIT.
    const std::size_t quit = transport.written.rfind("QUIT\r\n");
    if (quit != std::string::npos && quit + 6 != transport.written.size()) Fail("data written after QUIT");
    // A message counts as sent only when its data went out.
    if (sent && transport.written.find("\r\n.\r\n") == std::string::npos) Fail("sent without the message");
    // One reply per turn: at each write the client has been given the
    // greeting and one reply for each earlier write, and not a byte more.
    const std::string_view delivered(transport.delivered);
    for (std::size_t i = 0; i < transport.writes.size(); ++i) {
      const Replies r = CountReplies(delivered.substr(0, transport.writes[i].deliveredBefore));
      if (!r.whole || r.count != static_cast<int>(i) + 1)
        Fail("wrote with a reply missing or ahead of its turn");
    }
    // A sent message was answered after it had gone out: one more reply
    // before the next write (QUIT) than before the message's own.
    if (sent) {
      const std::size_t end = transport.written.find("\r\n.\r\n");
      std::size_t next = 0;
      while (next < transport.writes.size() && transport.writes[next].writtenBefore <= end) ++next;
      const std::size_t upTo =
          next < transport.writes.size() ? transport.writes[next].deliveredBefore : delivered.size();
      if (CountReplies(delivered.substr(0, upTo)).count < static_cast<int>(next) + 1)
        Fail("message counted as sent without a reply after it");
    }
  }  // the client, and with it the transport, goes here
  return 0;
}
