// The mail client against whatever a server sends: a whole session (Connect
// with greeting and EHLO/HELO, one Send, Disconnect) over scripted bytes,
// delivered in pieces that the input chooses. It must end in success or in an
// error, never crash, and never wait for more than the bytes there are.
//
// Input: byte 0 = K, bytes 1..K = piece codes, the rest = the server's bytes.
// The codes are used in turn, over and over, one per Receive:
//   0       a wait that runs out (net::TimeoutError)
//   255     a failure of the system (std::runtime_error)
//   254     as many bytes as the client asks for
//   1..253  that many bytes (fewer when the client asks for fewer)
// K = 0 hands the bytes out as the client asks for them. When the bytes run
// out the server has closed the connection; codes that carry no bytes at all
// make one round of events, and the bytes never arrive.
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

std::vector<Piece> Pieces(const uint8_t* data, std::size_t size) {
  std::vector<Piece> out;
  if (size == 0) return out;
  const std::size_t k = data[0] < size ? data[0] : size - 1;
  const uint8_t* codes = data + 1;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1 + k), size - 1 - k);
  // Codes without bytes alone would never get through the bytes: one round of
  // them, and the bytes never arrive.
  bool anyData = k == 0;
  for (std::size_t i = 0; i < k; ++i) anyData = anyData || (codes[i] != 0 && codes[i] != 255);
  std::size_t next = 0;
  while (!bytes.empty() && (anyData || next < k)) {
    const uint8_t code = k == 0 ? 254 : codes[next++ % k];
    if (code == 0) {
      out.push_back({Piece::Kind::Timeout, {}});
      continue;
    }
    if (code == 255) {
      out.push_back({Piece::Kind::Failure, {}});
      continue;
    }
    const std::size_t n = code == 254 ? kClientRead : code;
    out.push_back({Piece::Kind::Data, std::string(bytes.substr(0, n))});
    bytes.remove_prefix(out.back().bytes.size());
  }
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
  }  // the client, and with it the transport, goes here
  return 0;
}
