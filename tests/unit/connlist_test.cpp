// The connection list: check boxes collected into ConnMarks and the Start
// button, the selected connection's settings in grpInfo.
#include "capture_helpers.h"

namespace capture_test {
namespace {

std::string IP(const std::string& v) { return Setting("IP-адрес:", v); }

// Three connections, the first the operator's: checked at start-up.
struct ConnListTest : CaptureTest {
  void SetUp() override {
    CaptureTest::SetUp();
    StartWith(Listing({Header("Подключение по локальной сети"), IP("198.51.100.23"),
                       Setting("Основной шлюз:", "198.51.100.1"), Setting("DNS-серверы:", "198.51.100.2"),
                       std::string(42, ' ') + "198.51.100.3", "",  //
                       Header("Беспроводное сетевое соединение"), Setting("DHCP включен:", "Да"),
                       Setting("DNS-серверы, настроенные через DHCP:", "192.168.1.1"), "",
                       Header("Подключение 1394"), Setting("DNS-серверы:", "Нет")}));
    ASSERT_EQ(list().Count(), 3u);
    ASSERT_EQ(Marks(), (std::vector<std::string>{"1", "", ""}));
  }
  ui::ListView& list() { return form->lstNetConn; }
  std::vector<std::string> Marks() const { return {rs.ConnMarks[1], rs.ConnMarks[2], rs.ConnMarks[3]}; }
  std::array<std::string, 4> Labels() const {
    return {form->ip.Caption(), form->gw.Caption(), form->ns1.Caption(), form->ns2.Caption()};
  }
};

TEST_F(ConnListTest, MarksFollowTheCheckBoxesAndStartFollowsTheMarks) {
  struct Step {
    std::size_t toggle;
    std::vector<std::string> marks;
    bool start;
  } steps[] = {
      {2, {"1", "", "3"}, true},                            // first and third checked
      {0, {"", "", "3"}, true},  {2, {"", "", ""}, false},  // the last checked one unchecked
      {1, {"", "2", ""}, true},                             // any one item enables Start
      {1, {"", "", ""}, false},  {0, {"1", "", ""}, true},
  };
  for (const auto& s : steps) {
    list().UserToggleCheck(s.toggle);
    EXPECT_EQ(Marks(), s.marks) << "toggle " << s.toggle;
    EXPECT_EQ(form->btnStart.Enabled(), s.start) << "toggle " << s.toggle;
  }
}

TEST_F(ConnListTest, AClickThatChangesNoCheckBoxCollectsTheBoxesAsTheyAre) {
  // Boxes changed without a click (keyboard, say) are picked up by the next click.
  list().SetChecked(0, false);
  list().SetChecked(1, true);
  EXPECT_EQ(Marks(), (std::vector<std::string>{"1", "", ""}));
  list().UserClick();
  EXPECT_EQ(Marks(), (std::vector<std::string>{"", "2", ""}));
  EXPECT_TRUE(form->btnStart.Enabled());
  list().SetChecked(1, false);
  list().UserClick();
  EXPECT_EQ(Marks(), (std::vector<std::string>{"", "", ""}));
  EXPECT_FALSE(form->btnStart.Enabled());
}

TEST_F(ConnListTest, AfterTheSwitchOverStartsClicksChangeNothing) {
  rs.SwitchStarted = true;
  form->btnStart.SetEnabled(false);
  list().UserToggleCheck(0);
  list().UserToggleCheck(2);
  list().UserClick();
  EXPECT_EQ(Marks(), (std::vector<std::string>{"1", "", ""}));
  EXPECT_FALSE(form->btnStart.Enabled());
  // Checking from the parser's side still ticks the box, and collects nothing.
  form->lstNetConnData(1);
  EXPECT_TRUE(list().Item(1).checked);
  EXPECT_EQ(Marks(), (std::vector<std::string>{"1", "", ""}));
  EXPECT_FALSE(form->btnStart.Enabled());
}

TEST_F(ConnListTest, DataChecksTheItemAndCollects) {
  list().UserToggleCheck(0);
  EXPECT_FALSE(form->btnStart.Enabled());
  form->lstNetConnData(2);
  EXPECT_TRUE(list().Item(2).checked);
  EXPECT_EQ(Marks(), (std::vector<std::string>{"", "", "3"}));
  EXPECT_TRUE(form->btnStart.Enabled());
}

TEST_F(ConnListTest, SelectionShowsTheSettingsOfTheItemNamedByTheEvent) {
  EXPECT_EQ(list().Selected(), 0);
  EXPECT_EQ(Labels(),
            (std::array<std::string, 4>{"198.51.100.23", "198.51.100.1", "198.51.100.2", "198.51.100.3"}));
  list().Select(1);  // DNS by DHCP
  EXPECT_EQ(Labels(), (std::array<std::string, 4>{"dhcp", "dhcp", "dhcp", "dhcp"}));
  list().Select(2);  // no address, no gateway, no DNS server
  EXPECT_EQ(Labels(), (std::array<std::string, 4>{"", "0.0.0.0", "0.0.0.0", "0.0.0.0"}));
  // Losing the selection altogether leaves the one that lost it on display.
  list().Select(-1);
  EXPECT_EQ(list().Selected(), -1);
  EXPECT_EQ(Labels(), (std::array<std::string, 4>{"", "0.0.0.0", "0.0.0.0", "0.0.0.0"}));
  // The Selected argument is not looked at.
  form->lstNetConnSelectItem(0, false);
  EXPECT_EQ(Labels()[0], "198.51.100.23");
}

TEST_F(CaptureTest, WithNoItemsACollectionDisablesStartAndMarksNothing) {
  TfrmMain& f = StartWith(Listing({"", "Нет интерфейсов"}));
  ASSERT_EQ(f.lstNetConn.Count(), 0u);
  rs.ConnMarks[1] = "keep";
  f.btnStart.SetEnabled(true);
  f.lstNetConn.UserClick();
  EXPECT_FALSE(f.btnStart.Enabled());
  EXPECT_EQ(rs.ConnMarks[1], "keep");
}

}  // namespace
}  // namespace capture_test
