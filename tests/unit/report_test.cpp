#include "report/Report.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"
#include "platform/headless/headless.h"
#include "state/RunState.h"

namespace {

struct ReportText : ::testing::Test {
  void SetUp() override {
    rs = RunState{};  // also run by the table's cases
    headless::Reset();
    // A run in which two of three connections were switched and the check succeeded.
    rs.ConnCount = 3;
    rs.SwitchedCount = 2;
    rs.SwitchedIPs = "10.77.0.5; 198.51.100.23; ";
    rs.PingOk = true;
    rs.OsName = "Windows XP";
    rs.TrayClientStatus = "UTM Wintray найден в папке C:\\Program Files\\UTM\\";
    rs.ProgramVersion = "0.1.2.2";
  }
  std::string Bytes() const { return cp::Utf8ToCp1251(BuildReportText(rs)); }
  RunState rs;
};

// The Windows-1251 bytes written out by hand, independent of the converter.
TEST_F(ReportText, SuccessWithTwoOfThreeSwitchedIsByteExact) {
  const std::string expected =
      "\xCD\xE0\xE9\xE4\xE5\xED\xEE \xF1\xE5\xF2\xE5\xE2\xFB\xF5 \xF1\xEE\xE5\xE4\xE8\xED\xE5\xED\xE8\xE9: 3."
      "\x0A\x0D"
      "\xC8\xE7 \xED\xE8\xF5 2 \xE1\xFB\xEB\xEE \xEF\xE5\xF0\xE5\xEA\xEB\xFE\xF7\xE5\xED\xEE \xED\xE0 DHCP"
      "\x0A\x0D"
      "IP 10.77.0.5; 198.51.100.23; \xF3\xF1\xEF\xE5\xF8\xED\xEE \xEF\xE5\xF0\xE5\xE2\xE5\xE4\xE5\xED "
      "\xED\xE0 DHCP."
      "\x0A\x0D"
      "\xC2\xE5\xF0\xF1\xE8\xFF \xCE\xD1:Windows XP"
      "\x0A\x0D"
      "UTM Wintray \xED\xE0\xE9\xE4\xE5\xED \xE2 \xEF\xE0\xEF\xEA\xE5 C:\\Program Files\\UTM\\"
      "\x0A\x0D\x0A\x0D"
      "---"
      "\x0A\x0D"
      "Orvesk Telecom Nelvora Ver. 0.1.2.2";
  EXPECT_EQ(Bytes(), expected);
}

TEST_F(ReportText, VariantsOfTheRunState) {
  struct Case {
    const char* name;
    void (*set)(RunState& rs);
    const char* lines[8];
  } cases[] = {
      {"none switched: two blanks after IP",
       [](RunState& rs) {
         rs.SwitchedCount = 0;
         rs.SwitchedIPs.clear();
       },
       {"Найдено сетевых соединений: 3.", "Из них 0 было переключено на DHCP",
        "IP  успешно переведен на DHCP.", "Версия ОС:Windows XP",
        "UTM Wintray найден в папке C:\\Program Files\\UTM\\", "", "---",
        "Orvesk Telecom Nelvora Ver. 0.1.2.2"}},
      {"check failed",
       [](RunState& rs) { rs.PingOk = false; },
       {"Найдено сетевых соединений: 3.", "Из них 2 было переключено на DHCP",
        "IP 10.77.0.5; 198.51.100.23; НЕ переведен на DHCP, необходимо связаться с абонентом.",
        "Версия ОС:Windows XP", "UTM Wintray найден в папке C:\\Program Files\\UTM\\", "", "---",
        "Orvesk Telecom Nelvora Ver. 0.1.2.2"}},
      {"unknown system",
       [](RunState& rs) { rs.OsName.clear(); },
       {"Найдено сетевых соединений: 3.", "Из них 2 было переключено на DHCP",
        "IP 10.77.0.5; 198.51.100.23; успешно переведен на DHCP.",
        "Версия ОС:", "UTM Wintray найден в папке C:\\Program Files\\UTM\\", "", "---",
        "Orvesk Telecom Nelvora Ver. 0.1.2.2"}},
      {"sixteen connections, tray client missing",
       [](RunState& rs) {
         rs.ConnCount = 16;
         rs.SwitchedCount = 1;
         rs.SwitchedIPs = "10.77.3.4; ";
         rs.TrayClientStatus = "UTM Wintray не найден";
       },
       {"Найдено сетевых соединений: 16.", "Из них 1 было переключено на DHCP",
        "IP 10.77.3.4; успешно переведен на DHCP.", "Версия ОС:Windows XP", "UTM Wintray не найден", "",
        "---", "Orvesk Telecom Nelvora Ver. 0.1.2.2"}},
      {"blanks and control characters around version and addresses go, inner ones stay",
       [](RunState& rs) {
         rs.ProgramVersion = std::string(" \t1.0 beta\x01\r\n \0", 15);
         rs.SwitchedIPs = std::string("\0\x1f 10.77.0.5;\t 10.77.0.9; \x7f; \x1f", 30);
         rs.OsName = " Windows 7 ";  // used unchanged
       },
       {"Найдено сетевых соединений: 3.", "Из них 2 было переключено на DHCP",
        "IP 10.77.0.5;\t 10.77.0.9; \x7f; успешно переведен на DHCP.", "Версия ОС: Windows 7 ",
        "UTM Wintray найден в папке C:\\Program Files\\UTM\\", "", "---",
        "Orvesk Telecom Nelvora Ver. 1.0 beta"}},
  };
  for (const auto& c : cases) {
    SetUp();
    c.set(rs);
    std::string expected;
    for (int i = 0; i < 8; ++i) expected += std::string(i ? "\n\r" : "") + c.lines[i];
    EXPECT_EQ(Bytes(), cp::Utf8ToCp1251(expected)) << c.name;
  }
}

}  // namespace
