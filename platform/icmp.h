// ICMP echo client.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace icmp {

enum class Status { EchoReply, TimedOut, ErrorAnswer };

struct Reply {
  Status status = Status::TimedOut;
  uint32_t systemStatus = 0;  // the system's status code of the exchange
};

class EchoClient {
 public:
  std::string host;  // dotted IPv4 address
  unsigned receiveTimeoutMs = 3000;
  std::function<void(const Reply&)> onReply;

  // One echo request to `host`; blocks until an answer or the time-out.
  // Raises onReply, on this thread and before returning, after every exchange
  // it completes (reply, silence or an ICMP error answer); throws
  // std::runtime_error when the exchange cannot be made at all.
  void Ping();
};

// Strict dotted IPv4: four decimal parts 0..255, no leading zeros, no blanks.
// The bytes come out in network order. False for anything else.
bool ParseIPv4(std::string_view text, std::array<uint8_t, 4>& bytes);

}  // namespace icmp
