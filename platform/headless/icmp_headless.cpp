// Headless echo client: plays the outcomes a test queued; sends nothing.
#include <array>
#include <deque>
#include <stdexcept>

#include "platform/headless/headless.h"
#include "platform/headless/icmp_fake.h"
#include "platform/icmp.h"

namespace headless {
namespace {

struct Outcome {
  enum class Kind { Reply, Timeout, ErrorAnswer, Exception } kind;
  uint32_t systemStatus = 0;
  std::string message;
};

std::deque<Outcome> g_outcomes;
std::vector<EchoRequest> g_requests;

}  // namespace

void QueueEchoReply() { g_outcomes.push_back({Outcome::Kind::Reply, kEchoSuccess, {}}); }
void QueueEchoTimeout() { g_outcomes.push_back({Outcome::Kind::Timeout, kEchoTimedOut, {}}); }
void QueueEchoErrorAnswer(uint32_t systemStatus) {
  g_outcomes.push_back({Outcome::Kind::ErrorAnswer, systemStatus, {}});
}
void QueueEchoException(const std::string& message) {
  g_outcomes.push_back({Outcome::Kind::Exception, 0, message});
}
std::vector<EchoRequest>& EchoRequests() { return g_requests; }
void ResetEcho() {
  g_outcomes.clear();
  g_requests.clear();
}

}  // namespace headless

void icmp::EchoClient::Ping() {
  std::array<uint8_t, 4> addr{};
  if (!ParseIPv4(host, addr))
    throw std::runtime_error("Неверный адрес узла для эхо-запроса: \"" + host + "\"");
  headless::g_requests.push_back({host, receiveTimeoutMs, headless::WaitCursorShown()});
  if (headless::g_outcomes.empty()) throw std::runtime_error("Нет маршрута до узла " + host);
  headless::Outcome o = std::move(headless::g_outcomes.front());
  headless::g_outcomes.pop_front();
  Reply r;
  r.systemStatus = o.systemStatus;
  switch (o.kind) {
    case headless::Outcome::Kind::Reply:
      r.status = Status::EchoReply;
      break;
    case headless::Outcome::Kind::Timeout:
      r.status = Status::TimedOut;
      break;
    case headless::Outcome::Kind::ErrorAnswer:
      r.status = Status::ErrorAnswer;
      break;
    case headless::Outcome::Kind::Exception:
      throw std::runtime_error(o.message);
  }
  if (onReply) onReply(r);
}
