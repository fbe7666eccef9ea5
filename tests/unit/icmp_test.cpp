// The echo client's address parser and the headless client's queued outcomes.
#include "platform/icmp.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "platform/headless/icmp_fake.h"

namespace {

// Each text is parsed into a buffer pre-filled with 9s, and the bytes are compared only when the
// parse succeeds; what a failed parse leaves in the buffer is not checked. Rejected forms include
// octets over 255, three or five parts, empty parts, leading zeros, four digits, surrounding
// spaces, hex, names and the empty string.
TEST(ParseIPv4, AcceptsOnlyPlainDottedQuads) {
  struct Case {
    const char* text;
    bool ok;
    std::array<uint8_t, 4> bytes;
  } cases[] = {
      {"127.0.0.1", true, {127, 0, 0, 1}},
      {"198.51.100.1", true, {198, 51, 100, 1}},
      {"0.0.0.0", true, {0, 0, 0, 0}},
      {"255.255.255.255", true, {255, 255, 255, 255}},
      {"256.1.1.1", false, {}},
      {"1.2.3", false, {}},
      {"1.2.3.4.5", false, {}},
      {"1.2.3.", false, {}},
      {".1.2.3", false, {}},
      {"1..2.3", false, {}},
      {"010.0.0.1", false, {}},  // octal to some parsers
      {"1234.1.1.1", false, {}},
      {" 1.2.3.4", false, {}},
      {"1.2.3.4 ", false, {}},
      {"0x7f.0.0.1", false, {}},
      {"host.example", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    std::array<uint8_t, 4> got{9, 9, 9, 9};
    EXPECT_EQ(icmp::ParseIPv4(c.text, got), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(got, c.bytes) << c.text;
    }
  }
}

// ResetEcho runs before and after each test so that queued outcomes and recorded requests cannot
// leak between tests; onReply collects every reply the client reports.
struct EchoFakeTest : ::testing::Test {
  void SetUp() override {
    headless::ResetEcho();
    client.host = "127.0.0.1";
    client.receiveTimeoutMs = 1500;
    client.onReply = [this](const icmp::Reply& r) { replies.push_back(r); };
  }
  void TearDown() override { headless::ResetEcho(); }
  icmp::EchoClient client;
  std::vector<icmp::Reply> replies;
};

// Queued outcomes are used one per Ping, in queue order. A reply, a timeout and a TTL error each
// reach onReply with the matching status and system status. The queued exception is thrown out of
// Ping instead and produces no reply, yet all four pings are recorded with their host and timeout.
TEST_F(EchoFakeTest, PlaysQueuedOutcomesInOrder) {
  headless::QueueEchoReply();
  headless::QueueEchoTimeout();
  headless::QueueEchoErrorAnswer(headless::kEchoTtlExpired);
  headless::QueueEchoException("Socket Error # 10051");
  client.Ping();
  client.Ping();
  client.Ping();
  try {
    client.Ping();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Socket Error # 10051");
  }
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0].status, icmp::Status::EchoReply);
  EXPECT_EQ(replies[0].systemStatus, headless::kEchoSuccess);
  EXPECT_EQ(replies[1].status, icmp::Status::TimedOut);
  EXPECT_EQ(replies[1].systemStatus, headless::kEchoTimedOut);
  EXPECT_EQ(replies[2].status, icmp::Status::ErrorAnswer);
  EXPECT_EQ(replies[2].systemStatus, headless::kEchoTtlExpired);
  ASSERT_EQ(headless::EchoRequests().size(), 4u);
  EXPECT_EQ(headless::EchoRequests()[3].host, "127.0.0.1");
  EXPECT_EQ(headless::EchoRequests()[3].receiveTimeoutMs, 1500u);
}

// With nothing queued, every Ping throws, but each still counts as a request: two pings give two
// requests and no replies.
TEST_F(EchoFakeTest, WithNothingQueuedThereIsNoRoute) {
  EXPECT_THROW(client.Ping(), std::runtime_error);
  EXPECT_THROW(client.Ping(), std::runtime_error);
  EXPECT_TRUE(replies.empty());
  EXPECT_EQ(headless::EchoRequests().size(), 2u);
}

// A host that is not a dotted quad throws before any request is recorded and leaves the queued
// reply in place, so the next valid ping receives it.
TEST_F(EchoFakeTest, ABadHostThrowsAndKeepsTheQueuedOutcome) {
  headless::QueueEchoReply();
  client.host = "check.example";
  EXPECT_THROW(client.Ping(), std::runtime_error);
  EXPECT_TRUE(headless::EchoRequests().empty());
  client.host = "127.0.0.1";
  client.Ping();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].status, icmp::Status::EchoReply);
}

// ResetEcho drops both the recorded request and the reply still queued, so the next Ping throws as
// it does with an empty queue.
TEST_F(EchoFakeTest, ResetForgetsQueueAndRequests) {
  headless::QueueEchoReply();
  client.Ping();
  headless::QueueEchoReply();
  headless::ResetEcho();
  EXPECT_TRUE(headless::EchoRequests().empty());
  EXPECT_THROW(client.Ping(), std::runtime_error);
}

}  // namespace
