// The parser over the sample listings, through the whole start-up.
#include "OperatorSettings.h"
#include "capture_helpers.h"

namespace capture_test {
namespace {

struct FixtureCase {
  const char* file;
  View want;
};

const FixtureCase kFixtures[] = {
    {"ru-7-operator-static.txt",
     {Outcome::Shown,
      {{"Подключение по локальной сети", 0, true}, {"Беспроводное сетевое соединение", 1, false}},
      {{"Подключение по локальной сети", "198.51.100.23", "198.51.100.1", "198.51.100.2", "198.51.100.3",
        "1"},
       // DHCP on: "dhcp" from the DHCP line, then the address and gateway lines overwrite it.
       {"Беспроводное сетевое соединение", "192.168.1.34", "192.168.1.1", "dhcp", "dhcp", ""}},
      true,
      0,
      {"198.51.100.23", "198.51.100.1", "198.51.100.2", "198.51.100.3"}}},
    {"ru-7-dns-none.txt",
     {Outcome::Shown,
      {{"Подключение по локальной сети 2", 0, true}},
      {{"Подключение по локальной сети 2", "10.77.200.9", "10.77.200.1", "0.0.0.0", "0.0.0.0", "1"}},
      true,
      0,
      {"10.77.200.9", "10.77.200.1", "0.0.0.0", "0.0.0.0"}}},
    // The loopback's own item goes; the connection before it stays listed, unchecked.
    {"ru-7-no-operator.txt",
     {Outcome::NoMatch,
      {{"Подключение по локальной сети", 0, false}},
      {{"Подключение по локальной сети", "192.168.10.5", "192.168.10.1", "192.168.10.1", "Только основной",
        ""}},
      false,
      0,
      {"192.168.10.5", "192.168.10.1", "192.168.10.1", "Только основной"}}},
    {"ru-xp-private.txt",
     {Outcome::Shown,
      {{"Подключение по локальной сети", 0, true}, {"Подключение 1394", 0, false}},
      // One DNS server: the next long line's tail becomes the second, whatever it reports.
      {{"Подключение по локальной сети", "10.77.4.15", "10.77.4.1", "10.77.0.2", "Отсутствует", "1"},
       {"Подключение 1394", "", "0.0.0.0", "0.0.0.0", "0.0.0.0", ""}},
      true,
      0,
      {"10.77.4.15", "10.77.4.1", "10.77.0.2", "Отсутствует"}}},
    // "Default Gateway:" gives the gateway, over the "dhcp" marker of a DHCP line.
    {"en-7-mixed.txt",
     {Outcome::Shown,
      {{"Local Area Connection", 0, true}, {"Wireless Network Connection", 1, false}},
      {{"Local Area Connection", "203.0.113.40", "203.0.113.1", "dhcp", "dhcp", "1"},
       {"Wireless Network Connection", "192.168.0.12", "192.168.0.1", "192.168.0.1", "8.8.8.8", ""}},
      true,
      0,
      {"203.0.113.40", "203.0.113.1", "dhcp", "dhcp"}}},
    // Windows 10 and 11 start every value in column 43, which leaves a static
    // DNS line only three or four blanks before its first server: the
    // 16-character value window holds the end of the label too, and the
    // server is what follows the label's colon.
    {"ru-10-wifi.txt",
     {Outcome::Shown,
      {{"Ethernet", 0, true}, {"Беспроводная сеть", 1, false}},
      {{"Ethernet", "198.51.100.74", "198.51.100.1", "198.51.100.2", "198.51.100.3", "1"},
       {"Беспроводная сеть", "192.168.1.47", "192.168.1.1", "dhcp", "dhcp", ""}},
      true,
      0,
      {"198.51.100.74", "198.51.100.1", "198.51.100.2", "198.51.100.3"}}},
    {"en-11-wifi.txt",
     {Outcome::Shown,
      {{"Ethernet", 0, true}, {"Wi-Fi", 1, false}},
      {{"Ethernet", "203.0.113.58", "203.0.113.1", "203.0.113.2", "203.0.113.3", "1"},
       {"Wi-Fi", "192.168.0.105", "192.168.0.1", "dhcp", "dhcp", ""}},
      true,
      0,
      {"203.0.113.58", "203.0.113.1", "203.0.113.2", "203.0.113.3"}}},
};

void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.file; }

struct ParserFixtures : CaptureTest, ::testing::WithParamInterface<FixtureCase> {};

TEST_P(ParserFixtures, TableListAndLabels) {
  const FixtureCase& c = GetParam();
  TfrmMain& f = StartWith(ReadBytes(FixturePath(c.file)));
  EXPECT_EQ(Snapshot(f), c.want);
  if (c.want.outcome == Outcome::Shown) {
    EXPECT_TRUE(headless::Boxes().empty());
    EXPECT_FALSE(ui::app::Terminated());
    EXPECT_TRUE(form->workingFiles.listing.IsOpen());  // until the window closes
  }
}

INSTANTIATE_TEST_SUITE_P(Listings, ParserFixtures, ::testing::ValuesIn(kFixtures), [](const auto& info) {
  std::string n = info.param.file;
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

TEST_F(CaptureTest, NoOperatorAddressEndsTheProgramAndRemovesTheWorkingFiles) {
  TfrmMain& f = StartWith(ReadBytes(FixturePath("ru-7-no-operator.txt")));
  ASSERT_EQ(headless::Boxes().size(), 1u);
  const auto& box = headless::Boxes()[0];
  EXPECT_EQ(box.kind, headless::Box::Kind::Typed);
  EXPECT_EQ(box.caption, "Информация");
  EXPECT_EQ(box.type, ui::DlgType::Information);
  EXPECT_EQ(box.buttons, unsigned(ui::mbAbort));
  EXPECT_EQ(box.text,
            "Ни одного совпадения по маске IP-адреса не найдено. Программа завершает работу.\n\r"
            "Если у Вас возникли вопросы свяжитесь с отделом технической поддержки.\n\r" +
                std::string(settings::SupportContacts));
  EXPECT_TRUE(ui::app::Terminated());
  EXPECT_FALSE(f.Visible());
  EXPECT_FALSE(form->workingFiles.listing.IsOpen());
  for (const char* name : {"dmpnetsh.cmd", "netcfg.txt", "newnetsh.cmd", "restore.cmd", "restore.txt"})
    EXPECT_FALSE(Exists(InTemp(name))) << name;
  ui::app::Run();
  EXPECT_FALSE(f.Visible());  // the window never takes input
}

}  // namespace
}  // namespace capture_test
