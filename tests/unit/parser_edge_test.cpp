// The parser's rules on small handmade listings, through the whole start-up.
#include <functional>

#include "capture_helpers.h"

namespace capture_test {
namespace {

const std::array<std::string, 4> kFormLabels = {"ip", "gw", "ns1", "ns2"};

std::string IP(const std::string& v) { return Setting("IP-адрес:", v); }
std::string GW(const std::string& v) { return Setting("Основной шлюз:", v); }
std::string DNS(const std::string& v) { return Setting("Статически настроенные DNS-серверы:", v); }
std::string Next(const std::string& v) { return std::string(42, ' ') + v; }
// A setting line as Windows 7 to 11 print it: the value in column 43 even
// when that leaves only a few blanks after the label.
std::string Col43(const std::string& label, const std::string& value) {
  std::size_t chars = cp::Utf8ToUtf16(label).size();
  return "    " + label + std::string(chars < 38 ? 38 - chars : 1, ' ') + value;
}
const char kDnsEn[] = "Statically Configured DNS Servers:";   // four blanks to column 43
const char kDnsRu[] = "Статически настроенные DNS-серверы:";  // three

struct EdgeCase {
  const char* name;
  std::vector<std::string> lines;
  View want;
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

const EdgeCase kEdgeCases[] = {
    {"EmptyListing", {}, {Outcome::NoMatch, {}, {}, false, -1, kFormLabels}},
    {"LinesWithoutQuote",
     {"", "Конфигурация IP", IP("10.77.1.2")},
     {Outcome::NoMatch, {}, {}, false, -1, kFormLabels}},
    // The loopback's item comes and goes within its header line; no operator
    // address by then ends the run, although a later interface carries one.
    {"LoopbackBeforeOperator",
     {Header("Loopback Pseudo-Interface 1"), IP("127.0.0.1"), "", Header("Подключение"), IP("10.77.1.2")},
     {Outcome::NoMatch, {}, {}, false, -1, kFormLabels}},
    {"PrivatePrefixChecksOnlyTheFirstInterface",
     {Header("A"), IP("10.77.1.2"), Header("B"), IP("10.77.1.3")},
     {Outcome::Shown,
      {{"A", 0, true}, {"B", 0, false}},
      {{"A", "10.77.1.2", "0.0.0.0", "", "", "1"}, {"B", "10.77.1.3", "0.0.0.0", "", "", ""}},
      true,
      0,
      {"10.77.1.2", "0.0.0.0", "", ""}}},
    {"PrivatePrefixAfterPublicMatchIsNoMatch",
     {Header("A"), IP("198.51.100.5"), Header("B"), IP("10.77.1.3")},
     {Outcome::Shown,
      {{"A", 0, true}, {"B", 0, false}},
      {{"A", "198.51.100.5", "0.0.0.0", "", "", "1"}, {"B", "10.77.1.3", "0.0.0.0", "", "", ""}},
      true,
      0,
      {"198.51.100.5", "0.0.0.0", "", ""}}},
    {"PublicPrefixesCheckEveryInterface",
     {Header("A"), IP("198.51.100.5"), Header("B"), IP("203.0.113.7")},
     {Outcome::Shown,
      {{"A", 0, true}, {"B", 0, true}},
      {{"A", "198.51.100.5", "0.0.0.0", "", "", "1"}, {"B", "203.0.113.7", "0.0.0.0", "", "", "2"}},
      true,
      0,
      {"198.51.100.5", "0.0.0.0", "", ""}}},
    {"PrefixInsideALongerNumberCounts",
     {Header("A"), IP("110.77.1.1")},
     {Outcome::Shown,
      {{"A", 0, true}},
      {{"A", "110.77.1.1", "0.0.0.0", "", "", "1"}},
      true,
      0,
      {"110.77.1.1", "0.0.0.0", "", ""}}},
    // DHCP on: no private prefix and no address on that line.
    {"DhcpLineSkipsPrivatePrefixAndAddress",
     {Header("A"), Setting("DHCP, IP 10.77.0.5:", "Да")},
     {Outcome::NoMatch,
      {{"A", 0, false}},
      {{"A", "dhcp", "dhcp", "", "", ""}},
      false,
      0,
      {"dhcp", "dhcp", "", ""}}},
    {"DhcpLineMatchesPublicPrefix",
     {Header("A"), Setting("DHCP (198.51.100.0/24):", "Yes")},
     {Outcome::Shown,
      {{"A", 0, true}},
      {{"A", "dhcp", "dhcp", "", "", "1"}},
      true,
      0,
      {"dhcp", "dhcp", "", ""}}},
    {"AddressAndGatewayAfterDhcpLineReplaceTheMarker",
     {Header("A"), Setting("DHCP включен:", "Да"), IP("10.77.0.6"), GW("10.77.0.1")},
     {Outcome::Shown,
      {{"A", 0, true}},
      {{"A", "10.77.0.6", "10.77.0.1", "", "", "1"}},
      true,
      0,
      {"10.77.0.6", "10.77.0.1", "", ""}}},
    // English systems: "Default Gateway:" is a gateway line, "Gateway Metric:" is not.
    {"EnglishDefaultGateway",
     {Header("A"), Setting("DHCP enabled:", "Yes"), Setting("IP Address:", "198.51.100.5"),
      Setting("Default Gateway:", "198.51.100.1"), Setting("Gateway Metric:", "0"), Header("B"),
      Setting("IP Address:", "192.168.0.5"), Setting("Gateway:", "192.168.0.1"), Header("C"),
      Setting("IP Address:", "192.168.7.5"), Setting("DEFAULT GATEWAY:", "192.168.7.1")},
     {Outcome::Shown,
      {{"A", 0, true}, {"B", 0, false}, {"C", 0, false}},
      {{"A", "198.51.100.5", "198.51.100.1", "", "", "1"},
       {"B", "192.168.0.5", "192.168.0.1", "", "", ""},
       {"C", "192.168.7.5", "0.0.0.0", "", "", ""}},
      true,
      0,
      {"198.51.100.5", "198.51.100.1", "", ""}}},
    // The wireless picture goes by the name, as Windows XP to 11 name their adapters.
    {"WirelessPictureByName",
     {Header("Ethernet"), IP("198.51.100.5"), Header("Wi-Fi"), Header("Wi-Fi 2"), Header("Беспроводная сеть"),
      Header("Беспроводная сеть 2"), Header("Беспроводное сетевое соединение"),
      Header("Wireless Network Connection"), Header("WiFi"), Header("беспроводная сеть")},
     {Outcome::Shown,
      {{"Ethernet", 0, true},
       {"Wi-Fi", 1, false},
       {"Wi-Fi 2", 1, false},
       {"Беспроводная сеть", 1, false},
       {"Беспроводная сеть 2", 1, false},
       {"Беспроводное сетевое соединение", 1, false},
       {"Wireless Network Connection", 1, false},
       {"WiFi", 0, false},
       {"беспроводная сеть", 0, false}},
      {{"Ethernet", "198.51.100.5", "0.0.0.0", "", "", "1"},
       {"Wi-Fi", "", "0.0.0.0", "", "", ""},
       {"Wi-Fi 2", "", "0.0.0.0", "", "", ""},
       {"Беспроводная сеть", "", "0.0.0.0", "", "", ""},
       {"Беспроводная сеть 2", "", "0.0.0.0", "", "", ""},
       {"Беспроводное сетевое соединение", "", "0.0.0.0", "", "", ""},
       {"Wireless Network Connection", "", "0.0.0.0", "", "", ""},
       {"WiFi", "", "0.0.0.0", "", "", ""},
       {"беспроводная сеть", "", "0.0.0.0", "", "", ""}},
      true,
      0,
      {"198.51.100.5", "0.0.0.0", "", ""}}},
    {"DnsByDhcpTakesNoSecondServer",
     {Header("A"), IP("198.51.100.5"), Setting("DNS-серверы, настроенные через DHCP:", "192.168.1.1"),
      Next("192.168.1.2")},
     {Outcome::Shown,
      {{"A", 0, true}},
      {{"A", "198.51.100.5", "0.0.0.0", "dhcp", "dhcp", "1"}},
      true,
      0,
      {"198.51.100.5", "0.0.0.0", "dhcp", "dhcp"}}},
    {"DnsNegativeNet",
     {Header("A"), IP("198.51.100.5"), DNS("Нет"), Next("8.8.8.8")},
     {Outcome::Shown,
      {{"A", 0, true}},
      {{"A", "198.51.100.5", "0.0.0.0", "0.0.0.0", "0.0.0.0", "1"}},
      true,
      0,
      {"198.51.100.5", "0.0.0.0", "0.0.0.0", "0.0.0.0"}}},
    {"DnsNegativeOtsutstvuet",
     {Header("A"), IP("198.51.100.5"), DNS("Отсутствует"), Next("8.8.8.8")},
     {Outcome::Shown,
      {{"A", 0, true}},
      {{"A", "198.51.100.5", "0.0.0.0", "0.0.0.0", "0.0.0.0", "1"}},
      true,
      0,
      {"198.51.100.5", "0.0.0.0", "0.0.0.0", "0.0.0.0"}}},
    {"DnsNegativeWordWithNo",
     {Header("A"), IP("198.51.100.5"), DNS("None"), Next("8.8.8.8")},
     {Outcome::Shown,
      {{"A", 0, true}},
      {{"A", "198.51.100.5", "0.0.0.0", "0.0.0.0", "0.0.0.0", "1"}},
      true,
      0,
      {"198.51.100.5", "0.0.0.0", "0.0.0.0", "0.0.0.0"}}},
    // Windows 7 to 11: the value window holds the end of the label too; the
    // servers are what follows its colon.
    {"ShortGapDnsServers",
     {Header("Ethernet"), IP("198.51.100.5"), Col43(kDnsEn, "8.8.8.8"), Next("8.8.4.4"), Header("Ethernet 2"),
      IP("192.168.5.5"), Col43(kDnsRu, "198.51.100.2"), Next("198.51.100.3")},
     {Outcome::Shown,
      {{"Ethernet", 0, true}, {"Ethernet 2", 0, true}},
      {{"Ethernet", "198.51.100.5", "0.0.0.0", "8.8.8.8", "8.8.4.4", "1"},
       {"Ethernet 2", "192.168.5.5", "0.0.0.0", "198.51.100.2", "198.51.100.3", "2"}},
      true,
      0,
      {"198.51.100.5", "0.0.0.0", "8.8.8.8", "8.8.4.4"}}},
    // A 15-character server fills the window with one blank before it; the
    // next long line's value, blanks inside it and all, becomes the second.
    {"ShortGapFifteenCharacterServerAndOneServerOnly",
     {Header("Ethernet"), IP("198.51.100.5"), Col43(kDnsRu, "198.151.100.254"),
      Col43("Регистрация с суффиксом:", "Только основной"), Header("Wi-Fi"), IP("192.168.0.5"),
      Col43(kDnsEn, "203.113.100.254"), Col43("Register with which suffix:", "Primary only")},
     {Outcome::Shown,
      {{"Ethernet", 0, true}, {"Wi-Fi", 1, false}},
      {{"Ethernet", "198.51.100.5", "0.0.0.0", "198.151.100.254", "Только основной", "1"},
       {"Wi-Fi", "192.168.0.5", "0.0.0.0", "203.113.100.254", "Primary only", ""}},
      true,
      0,
      {"198.51.100.5", "0.0.0.0", "198.151.100.254", "Только основной"}}},
    {"ShortGapDnsNegativeWords",
     {Header("Ethernet"), IP("198.51.100.5"), Col43(kDnsEn, "None"), Next("8.8.8.8"), Header("Ethernet 2"),
      IP("192.168.5.5"), Col43(kDnsRu, "Нет"), Next("8.8.8.8"), Header("Ethernet 3"), IP("192.168.6.5"),
      Col43(kDnsRu, "Отсутствует"), Next("8.8.8.8")},
     {Outcome::Shown,
      {{"Ethernet", 0, true}, {"Ethernet 2", 0, false}, {"Ethernet 3", 0, false}},
      {{"Ethernet", "198.51.100.5", "0.0.0.0", "0.0.0.0", "0.0.0.0", "1"},
       {"Ethernet 2", "192.168.5.5", "0.0.0.0", "0.0.0.0", "0.0.0.0", ""},
       {"Ethernet 3", "192.168.6.5", "0.0.0.0", "0.0.0.0", "0.0.0.0", ""}},
      true,
      0,
      {"198.51.100.5", "0.0.0.0", "0.0.0.0", "0.0.0.0"}}},
    // A short line while the second server is pending is stored as it is.
    {"OneDnsServerThenEmptyLine",
     {Header("A"), IP("198.51.100.5"), DNS("198.51.100.2"), ""},
     {Outcome::Shown,
      {{"A", 0, true}},
      {{"A", "198.51.100.5", "0.0.0.0", "198.51.100.2", "", "1"}},
      true,
      0,
      {"198.51.100.5", "0.0.0.0", "198.51.100.2", ""}}},
    // Still pending at the next header: the tail of its name becomes that slot's DNS2.
    {"DnsPendingCarriedIntoNextHeader",
     {Header("Подключение по локальной сети"), IP("198.51.100.5"), DNS("198.51.100.2"), "",
      Header("Подключение по локальной сети 2"), IP("192.168.5.5")},
     {Outcome::Shown,
      {{"Подключение по локальной сети", 0, true}, {"Подключение по локальной сети 2", 0, false}},
      {{"Подключение по локальной сети", "198.51.100.5", "0.0.0.0", "198.51.100.2", "", "1"},
       {"Подключение по локальной сети 2", "192.168.5.5", "0.0.0.0", "", "локальной сети 2", ""}},
      true,
      0,
      {"198.51.100.5", "0.0.0.0", "198.51.100.2", ""}}},
    // QuotePos 1: every value of the interface comes out empty.
    {"HeaderStartingWithQuote",
     {"\"Сеть\"", IP("10.77.1.2"), DNS("10.77.0.2"), GW("10.77.1.1")},
     {Outcome::Shown, {{"Сеть", 0, true}}, {{"Сеть", "", "", "", "", "1"}}, true, 0, {"", "", "", ""}}},
    // A short prefix before the quote caps the values to its length.
    {"ShortHeaderCapsValues",
     {"If \"Сеть\"", IP("10.77.1.2")},
     {Outcome::Shown,
      {{"Сеть", 0, true}},
      {{"Сеть", "10.", "0.0.0.0", "", "", "1"}},
      true,
      0,
      {"10.", "0.0.0.0", "", ""}}},
    {"CharactersAfterClosingQuote",
     {"Настройка интерфейса \"Сеть\" (x)", IP("198.51.100.5")},
     {Outcome::Shown,
      {{"Сеть\" (x", 0, true}},
      {{"Сеть\" (x", "198.51.100.5", "0.0.0.0", "", "", "1"}},
      true,
      0,
      {"198.51.100.5", "0.0.0.0", "", ""}}},
    {"NameCappedAt254Characters",
     {Header(std::string(300, 'N')), IP("198.51.100.5")},
     {Outcome::Shown,
      {{std::string(254, 'N'), 0, true}},
      {{std::string(254, 'N'), "198.51.100.5", "0.0.0.0", "", "", "1"}},
      true,
      0,
      {"198.51.100.5", "0.0.0.0", "", ""}}},
    // Blanks after a value count against the 16-character window.
    {"ValueAndBlanksFillingTheWindow",
     {Header("A"), IP("10.77.123.45    ")},
     {Outcome::Shown,
      {{"A", 0, true}},
      {{"A", "10.77.123.45", "0.0.0.0", "", "", "1"}},
      true,
      0,
      {"10.77.123.45", "0.0.0.0", "", ""}}},
    {"ValueAndBlanksBeyondTheWindow",
     {Header("A"), IP("10.77.123.45      ")},
     {Outcome::Shown,
      {{"A", 0, true}},
      {{"A", ".77.123.45", "0.0.0.0", "", "", "1"}},
      true,
      0,
      {".77.123.45", "0.0.0.0", "", ""}}},
    {"LoopbackHeaderItemGoesAndItsSlotIsReused",
     {Header("A"), IP("198.51.100.5"), Header("Loopback Pseudo-Interface 1"), IP("127.0.0.1"),
      Header("Подключение 1394")},
     {Outcome::Shown,
      {{"A", 0, true}, {"Подключение 1394", 0, false}},
      {{"A", "198.51.100.5", "0.0.0.0", "", "", "1"}, {"Подключение 1394", "", "0.0.0.0", "", "", ""}},
      true,
      0,
      {"198.51.100.5", "0.0.0.0", "", ""}}},
    // A second DNS server still pending cuts the loopback's header line to its
    // tail; the name still identifies the loopback.
    {"LoopbackHeaderWhileSecondDnsPending",
     {Header("A"), IP("198.51.100.5"), DNS("198.51.100.2"), Header("Loopback Pseudo-Interface 1"),
      Setting("DHCP включен:", "Нет")},
     {Outcome::Shown,
      {{"A", 0, true}},
      {{"A", "198.51.100.5", "0.0.0.0", "198.51.100.2", "198.51.100.2", "1"}},
      true,
      0,
      {"198.51.100.5", "0.0.0.0", "198.51.100.2", "198.51.100.2"}}},
    // Any line with "Loopback" drops the last item, here B; C then takes B's
    // slot and shows only its own settings, none of B's.
    {"LoopbackOnAnyLineDropsTheLastItem",
     {Header("A"), IP("198.51.100.5"), Header("B"), IP("192.168.1.5"), DNS("Нет"),
      Header("Loopback Pseudo-Interface 1"), Setting("Описание:", "Loopback"), Header("C"),
      DNS("192.168.1.1")},
     {Outcome::Shown,
      {{"A", 0, true}, {"C", 0, false}},
      {{"A", "198.51.100.5", "0.0.0.0", "", "", "1"}, {"C", "", "0.0.0.0", "192.168.1.1", "192.168.1.1", ""}},
      true,
      0,
      {"198.51.100.5", "0.0.0.0", "", ""}}},
};

struct ParserEdges : CaptureTest, ::testing::WithParamInterface<EdgeCase> {};

TEST_P(ParserEdges, TableListAndLabels) {
  const EdgeCase& c = GetParam();
  TfrmMain& f = StartWith(Listing(c.lines));
  EXPECT_EQ(Snapshot(f), c.want);
  // The only message on these paths is the no-match message, at most once.
  EXPECT_EQ(headless::Boxes().size(), c.want.outcome == Outcome::NoMatch ? 1u : 0u);
  EXPECT_EQ(ui::app::Terminated(), c.want.outcome == Outcome::NoMatch);
}

INSTANTIATE_TEST_SUITE_P(Listings, ParserEdges, ::testing::ValuesIn(kEdgeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaptureTest, LoopbackBeforeOperatorStopsReadingAndKeepsTheDroppedSlot) {
  TfrmMain& f =
      StartWith(Listing({Header("Loopback Pseudo-Interface 1"), "", Header("Подключение"), IP("10.77.1.2")}));
  EXPECT_EQ(rs.ConnCount, 0);
  EXPECT_EQ(rs.ConnNames[1], "Loopback Pseudo-Interface 1");  // the later header never came
  EXPECT_FALSE(rs.ProviderMatch);
  EXPECT_EQ(f.lstNetConn.Count(), 0u);
  EXPECT_EQ(SeenOutcome(), Outcome::NoMatch);
}

// `count` interfaces "Сеть 1".."Сеть <count>", the first with the address
// `first`, the last with `last`, the others with private addresses of no operator.
std::vector<std::string> Interfaces(int count, const std::string& first, const std::string& last) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) {
    lines.push_back(Header("Сеть " + std::to_string(i)));
    lines.push_back(IP(i == 1 ? first : i == count ? last : "192.168.0." + std::to_string(i)));
    lines.push_back(DNS("192.168.0." + std::to_string(i)));
  }
  return lines;
}

TEST_F(CaptureTest, InterfacesBeyondSixteenAreIgnoredAndTheirLoopbackDropsNothing) {
  std::vector<std::string> lines = Interfaces(17, "10.77.0.1", "192.168.0.17");
  lines.push_back(Header("Loopback Pseudo-Interface 1"));
  lines.push_back(IP("127.0.0.1"));
  TfrmMain& f = StartWith(Listing(lines));
  EXPECT_EQ(SeenOutcome(), Outcome::Shown);
  ASSERT_EQ(f.lstNetConn.Count(), 16u);
  EXPECT_EQ(rs.ConnCount, 16);
  EXPECT_EQ(f.lstNetConn.Item(15).caption, "Сеть 16");
  // Slot 16 keeps its own values; the seventeenth's lines went nowhere.
  EXPECT_EQ(rs.ConnNames[16], "Сеть 16");
  EXPECT_EQ(rs.ConnIPs[16], "192.168.0.16");
  EXPECT_EQ(rs.ConnDns1[16], "192.168.0.16");
  EXPECT_EQ(rs.ConnDns2[16], "192.168.0.16");
  EXPECT_TRUE(f.lstNetConn.Item(0).checked);
  EXPECT_TRUE(f.btnStart.Enabled());
  EXPECT_EQ(f.lstNetConn.Selected(), 0);
}

TEST_F(CaptureTest, OperatorAddressOnlyBeyondSixteenIsNoMatch) {
  TfrmMain& f = StartWith(Listing(Interfaces(17, "192.168.0.1", "198.51.100.17")));
  EXPECT_EQ(SeenOutcome(), Outcome::NoMatch);
  ASSERT_EQ(f.lstNetConn.Count(), 16u);
  for (std::size_t i = 0; i < 16; ++i) EXPECT_FALSE(f.lstNetConn.Item(i).checked);
}

TEST_F(CaptureTest, LoopbackAmongTheFirstSixteenHeadersLeavesRoomForAllOthers) {
  // Seventeen headers: sixteen connections and the loopback as the fifth.
  std::vector<std::string> lines = Interfaces(16, "10.77.0.1", "192.168.0.16");
  lines.insert(lines.begin() + 12, Header("Loopback Pseudo-Interface 1"));
  TfrmMain& f = StartWith(Listing(lines));
  ASSERT_EQ(f.lstNetConn.Count(), 16u);
  EXPECT_EQ(f.lstNetConn.Item(3).caption, "Сеть 4");
  EXPECT_EQ(f.lstNetConn.Item(4).caption, "Сеть 5");
  EXPECT_EQ(f.lstNetConn.Item(15).caption, "Сеть 16");
  EXPECT_EQ(rs.ConnIPs[16], "192.168.0.16");
}

TEST_F(CaptureTest, ListingThatCannotBeOpenedEndsTheProgramAndLeavesTheFiles) {
  form = std::make_unique<TfrmMain>(rs);  // no netcfg.txt in the folder
  ASSERT_EQ(headless::Boxes().size(), 1u);
  EXPECT_EQ(headless::Boxes()[0].kind, headless::Box::Kind::Plain);
  EXPECT_EQ(headless::Boxes()[0].caption, "Nelvora");
  EXPECT_EQ(headless::Boxes()[0].text,
            "Какие-то проблемы с записью временного файла.\n\rПопробуйте перезапустить программу");
  EXPECT_TRUE(ui::app::Terminated());
  EXPECT_FALSE(form->workingFiles.listing.IsOpen());
  EXPECT_EQ(form->lstNetConn.Count(), 0u);
  for (const char* name : {"dmpnetsh.cmd", "newnetsh.cmd", "restore.cmd"}) EXPECT_TRUE(Exists(InTemp(name)));
}

TEST_F(CaptureTest, ListingThatCannotBeReadIsReportedThenTreatedAsEnded) {
  // A folder named netcfg.txt opens but yields a read error at once.
  headless::OnStart([this](const std::string&) {
    fs::create_directory(tmp.Path() / "netcfg.txt");
    WriteBytes(InTemp("restore.txt"), "");
  });
  form = std::make_unique<TfrmMain>(rs);
  ASSERT_EQ(headless::Boxes().size(), 3u);
  EXPECT_EQ(headless::Boxes()[0].kind, headless::Box::Kind::Plain);
  EXPECT_EQ(headless::Boxes()[0].text,
            "Не удалось дочитать файл с настройками сетевых соединений.\n\r"
            "Список соединений может быть неполным.");
  EXPECT_EQ(SeenOutcome(), Outcome::NoMatch);
  // The no-match exit's clean-up cannot delete a folder as a file.
  EXPECT_EQ(headless::Boxes()[2].text, kCleanupFailureMessage + tmp.Dir());
}

// Lines fed straight to the reading loop, ending in a read error, into a
// fresh run state and a list with its Start button and value labels.
struct ReadErrorTest : ::testing::Test {
  struct Window : ui::Form {
    Window() : ui::Form("frmList", "", 300, 200) {}
    ui::ListView lstNetConn{*this, nullptr, "lstNetConn", 0, 0, 200, 100};
    ui::Button btnStart{*this, nullptr, "btnStart", 0, 100, 60, 20};
    ui::Label ip{*this, nullptr, "ip", 0, 120, 0, 0}, gw{*this, nullptr, "gw", 0, 140, 0, 0},
        ns1{*this, nullptr, "ns1", 0, 160, 0, 0}, ns2{*this, nullptr, "ns2", 0, 180, 0, 0};
  };
  void SetUp() override {
    headless::Reset();
    form = std::make_unique<Window>();
  }
  void TearDown() override {
    form.reset();
    headless::Reset();
  }
  ListingResult Feed(const std::vector<std::string>& lines) {
    std::size_t i = 0;
    ConnListView view{form->lstNetConn, form->btnStart, form->ip, form->gw, form->ns1, form->ns2};
    return ParseListing(rs, view, [&](std::string& bytes) {
      if (i == lines.size()) return files::InFile::Read::Error;
      bytes = cp::Utf8ToCp866(lines[i++]);
      return files::InFile::Read::Line;
    });
  }
  RunState rs;
  std::unique_ptr<Window> form;
};

TEST_F(ReadErrorTest, LinesBeforeTheErrorCountAndTheLastOfThemSelects) {
  const ListingResult r = Feed({Header("A"), IP("198.51.100.5"), Header("B")});
  EXPECT_EQ(r.outcome, ListingOutcome::Shown);
  EXPECT_TRUE(r.incomplete);
  // The parser shows no box and ends nothing: start-up decides.
  EXPECT_TRUE(headless::Boxes().empty());
  EXPECT_FALSE(ui::app::Terminated());
  ASSERT_EQ(form->lstNetConn.Count(), 2u);
  EXPECT_TRUE(form->lstNetConn.Item(0).checked);
  EXPECT_EQ(form->lstNetConn.Selected(), 0);
  EXPECT_EQ(form->ip.Caption(), "198.51.100.5");
}

TEST_F(ReadErrorTest, WithoutOperatorAddressTheOutcomeIsNoMatch) {
  const ListingResult r = Feed({Header("A"), IP("192.168.1.5")});
  EXPECT_EQ(r.outcome, ListingOutcome::NoMatch);
  EXPECT_TRUE(r.incomplete);
  EXPECT_TRUE(headless::Boxes().empty());
  EXPECT_FALSE(ui::app::Terminated());
}

TEST(ValueWindow, TailTrimAndCap) {
  struct Case {
    std::u16string line;
    int32_t quotePos;
    std::u16string tail;
    std::string stored;
  } cases[] = {
      {u"    IP-адрес:        10.77.1.2", 22, u"10.77.1.2", "10.77.1.2"},
      {u"short", 22, u"short", "short"},
      {u"", 22, u"", ""},
      {u"\t\x01 x y \r", 22, u"x y", "x y"},  // 0x00..0x20 go at both ends only
      {u"a   1234567890123456", 22, u"1234567890123456", "1234567890123456"},
      {u"12345678901234567890", 22, u"5678901234567890", "5678901234567890"},
      {u"   Нет", 2, u"Нет", "Н"},
      {u"   Нет", 1, u"Нет", ""},
      {u"                    ", 22, u"", ""},
      // The end of a label in the window: what follows its colon and blanks.
      {u"    Statically Configured DNS Servers:    8.8.8.8", 22, u"8.8.8.8", "8.8.8.8"},
      {u"    Статически настроенные DNS-серверы:   198.51.100.2", 22, u"198.51.100.2", "198.51.100.2"},
      {u"    Статически настроенные DNS-серверы:   Нет", 2, u"Нет", "Н"},
      {u"a: b:\t\1c d", 22, u"c d", "c d"},
      {u"    Регистрация с суффиксом:              Только основной", 22, u"Только основной",
       "Только основной"},
      {u"    fe80::1:2", 22, u"fe80::1:2", "fe80::1:2"},  // no blank after a colon
      {u"    DNS Servers:", 22, u"DNS Servers:", "DNS Servers:"},
  };
  for (const auto& c : cases) {
    std::u16string line = c.line;
    TakeValueTail(line);
    EXPECT_EQ(line, c.tail) << cp::Utf16ToUtf8(c.line);
    EXPECT_EQ(CapValue(line, c.quotePos), c.stored) << cp::Utf16ToUtf8(c.line);
  }
}

}  // namespace
}  // namespace capture_test
