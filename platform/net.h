// TCP streams, as the mail client needs them: every wait is bounded, every
// failure throws std::runtime_error carrying the system's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace net {

// A wait ran out. Callers that know what they were waiting for may say so.
class TimeoutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "15 с", "300 мс": a bound as the error texts give it.
std::string DurationText(unsigned ms);

class TcpStream {
 public:
  TcpStream() = default;
  ~TcpStream();  // closes
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;

  // Opens a connection to `host` (a name or a dotted address) on `port`.
  // timeoutMs (0: only the system's own limits) bounds the whole of it, the
  // name lookup included: a lookup still running then is left to finish on
  // its own and its answer is dropped. Throws on failure (TimeoutError when
  // the time ran out), with nothing left open.
  void Connect(const std::string& host, int port, unsigned timeoutMs);
  bool IsOpen() const { return socket_ != kNone; }

  // Hands the system as many of the bytes as it takes at once and returns
  // their number. When it has no room it waits at most timeoutMs (0: no
  // bound) for some and returns 0, so that the caller can look at what
  // arrived meanwhile before it sends on; TimeoutError when none came.
  std::size_t Send(std::string_view bytes, unsigned timeoutMs);
  // True when a Receive would not wait: bytes, the peer's close or a failure
  // are there. Never waits.
  bool Readable() const;
  // Waits at most timeoutMs (0: no bound) for data and returns what arrived,
  // at most maxBytes; an empty result means the peer closed the connection.
  // Throws TimeoutError when nothing arrives in time.
  std::string Receive(std::size_t maxBytes, unsigned timeoutMs);

  // The local end's address in numeric form ("192.0.2.7"; IPv6 without brackets).
  std::string LocalAddress() const;

  // Never throws; nothing when already closed.
  void Close();

 private:
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t socket_ = kNone;
};

}  // namespace net
