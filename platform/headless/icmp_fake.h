// Test-facing side of the headless echo client. Nothing is ever sent: each
// Ping plays the next queued outcome.
//
// With no outcome queued, Ping throws std::runtime_error (no route to the
// host), so a run that nobody prepared ends in the failed check, the same
// way every time. A host that is not a dotted IPv4 address throws as the
// real client does, without using up an outcome.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace headless {

// The system's status codes the outcomes carry by default.
inline constexpr uint32_t kEchoSuccess = 0;                  // IP_SUCCESS
inline constexpr uint32_t kEchoDestHostUnreachable = 11003;  // IP_DEST_HOST_UNREACHABLE
inline constexpr uint32_t kEchoTimedOut = 11010;             // IP_REQ_TIMED_OUT
inline constexpr uint32_t kEchoTtlExpired = 11013;           // IP_TTL_EXPIRED_TRANSIT

void QueueEchoReply();    // the host answers
void QueueEchoTimeout();  // silence for the whole time-out
void QueueEchoErrorAnswer(uint32_t systemStatus = kEchoDestHostUnreachable);  // an ICMP error answer
void QueueEchoException(const std::string& message);                          // the exchange cannot be made

// Every Ping with a valid host, in order.
struct EchoRequest {
  std::string host;
  unsigned receiveTimeoutMs;
  bool waitCursor;  // the wait pointer was up while the echo was made
};
std::vector<EchoRequest>& EchoRequests();

// Forgets the queued outcomes and the recorded requests (Reset does it too).
void ResetEcho();

}  // namespace headless
