// Listings that no netsh writes but that a damaged or forged file can hold:
// start-up must keep the table, the list and the marks in step.
#include "capture_helpers.h"

namespace capture_test {
namespace {

using HostileListingTest = CaptureTest;

// A "Loopback" line inside the operator's block drops its checked item; the
// next interface takes the slot over. Its item is not ticked, so its mark must
// not be either, or Start would switch a connection the user sees unticked.
TEST_F(HostileListingTest, ASlotTakenOverAfterADroppedCheckedItemCarriesNoMark) {
  TfrmMain& f = StartWith(Listing({
      Header("Первая"),
      Setting("IP-адрес:", "192.168.0.2"),
      Header("Операторская"),
      Setting("IP-адрес:", "198.51.100.23"),
      Setting("Loopback", "127.0.0.1"),
      Header("Третья"),
      Setting("IP-адрес:", "192.168.5.5"),
      "",
  }));
  ASSERT_EQ(SeenOutcome(), Outcome::Shown);
  ASSERT_EQ(rs.ConnCount, 2);
  ASSERT_EQ(f.lstNetConn.Count(), 2u);
  EXPECT_EQ(f.lstNetConn.Item(1).caption, "Третья");
  EXPECT_FALSE(f.lstNetConn.Item(0).checked);
  EXPECT_FALSE(f.lstNetConn.Item(1).checked);
  EXPECT_EQ(rs.ConnMarks[1], "");
  EXPECT_EQ(rs.ConnMarks[2], "");

  // Start stays enabled, as it was at the match; confirmed, it switches nothing.
  headless::QueueDlgAnswer(ui::ModalResult::Yes);
  f.btnStart.Click();
  EXPECT_EQ(rs.SwitchedCount, 0);
  EXPECT_EQ(ReadBytes(InTemp("newnetsh.cmd")).find("netsh"), std::string::npos);
}

// A ticked item dropped and its slot taken over by an interface that carries an
// operator address itself: the new item is ticked by its own match.
TEST_F(HostileListingTest, ASlotTakenOverByAnOperatorConnectionIsMarkedForIt) {
  TfrmMain& f = StartWith(Listing({
      Header("Операторская"),
      Setting("IP-адрес:", "198.51.100.23"),
      "Loopback",
      Header("Вторая операторская"),
      Setting("IP-адрес:", "203.0.113.8"),
  }));
  ASSERT_EQ(rs.ConnCount, 1);
  ASSERT_EQ(f.lstNetConn.Count(), 1u);
  EXPECT_EQ(f.lstNetConn.Item(0).caption, "Вторая операторская");
  EXPECT_TRUE(f.lstNetConn.Item(0).checked);
  EXPECT_EQ(rs.ConnMarks[1], "1");
}

}  // namespace
}  // namespace capture_test
