// ICMP echo client.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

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

}  // namespace icmp
