/*
 * Checks the help text's fixed lines and how they are joined, then the help window built from
 * them. The first two tests read kHelpLines directly. One pins the line count, the five headings
 * with their 17-"=" rules, the blank lines that close each section, chosen lines word for word,
 * and that the freely worded paragraphs are not blank. The other checks that HelpText() joins the
 * lines with CR LF. The window tests reset the headless platform before each case, construct the
 * main form first, and check TfrmHelp's layout and that the main form's help button shows the
 * window held in RunState::frmHelp modally.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "help/HelpText.h"
#include "help/Unit3.h"
#include "platform/headless/headless.h"
#include "platform/ui.h"
#include "program_fixture.h"
#include "startup/Unit1.h"
#include "state/RunState.h"

namespace {

// Copies the kHelpLineCount C strings into a vector so the tests can index and compare
// std::strings; 1-based line n sits at index n-1.
std::vector<std::string> Lines() { return {kHelpLines, kHelpLines + kHelpLineCount}; }

TEST(HelpText, HasItsLinesInFiveSectionsAndTheLegend) {
  auto l = Lines();
  // Asserted rather than expected because every index below assumes 82 lines, and a shorter table
  // would be read past its end.
  ASSERT_EQ(l.size(), 82u);
  // Headings (1-based line numbers), each with a rule of exactly 17 "=" under it.
  struct Section {
    std::size_t first, last;
    const char* heading;
    std::size_t emptyAfter;
  } sections[] = {{1, 9, "Требования", 2},
                  {10, 30, "Принцип работы программы", 2},
                  {31, 39, "Лицензионное соглашение", 2},
                  {40, 48, "Возможные глюки и ошибки", 1},
                  {49, 79, "История версий", 2}};
  for (const auto& s : sections) {
    SCOPED_TRACE(s.heading);
    // l[first - 1] is the heading line itself, and l[first] is the line right below it, which must
    // be the rule.
    EXPECT_EQ(l[s.first - 1], s.heading);
    EXPECT_EQ(l[s.first], "=================");
    for (std::size_t i = 0; i < s.emptyAfter; ++i) EXPECT_EQ(l[s.last - 1 - i], "");
    EXPECT_NE(l[s.last - 1 - s.emptyAfter], "");
  }
  // Any line containing an "=" anywhere must be a whole 17-character rule, so the character may
  // appear nowhere else; the message gives the 1-based line.
  for (std::size_t i = 0; i < l.size(); ++i) {
    if (l[i].find('=') != std::string::npos) {
      EXPECT_EQ(l[i], std::string(17, '=')) << "line " << i + 1;
    }
  }

  // The lines given word for word, by their 1-based number.
  struct Line {
    std::size_t n;
    const char* text;
  } given[] = {
      {3, "Windows 2000/XP/Vista/7"},
      {4, "Для ОС Vista/7 требуется разрешение администратора на запуск и работу программы"},
      {5, ""},
      {6,
       "На ОС семейства Win9x программа работать НЕ будет. Связано это с тем, что в этом семействе ОС "
       "отсутствует команда "},
      {7, "NetSH."},
      {20, " "},
      {21,
       "В момент применения настроек необходимо выждать 30 секунд для успешного применения, а после этого "
       "программа "},
      {22,
       "проверит связь с сетью, и если все прошло без ошибок, то сообщит пользователю об успешном получении  "
       "IP адреса, и "},
      {23,
       "отправит письмо в техническую поддержку. Отправляемый отчет содержит информацию о IP-адресе на "
       "котором "
       "прошло "},
      {24, "обновление, версия ОС и установленна ли UTM WinTray."},
      {25, ""},
      {35, ""},
      {42,
       "- Иногда может выскочить ошибка сообщающая об ошибке создания временного файла, это значит, что файл "
       "дампа не "},
      {43, "дописался, а программа пошла "},
      {44, "выполняться дальше. Перезапуск программы помогает решить проблему."},
      {45, ""},
      {46,
       "- Могут возникать некоторые проблемы при использовании Англоязычных версий ОС. Связано с различным  "
       " "},
      {47, "синтаксисом выходного файла."},
      {51, "0.1.2.2 - Первый релиз версии."},
      {52,
       "\t[+] Полностью переписан код программы, применены другие алгоритмы разбора выходного файла netsh."},
      {53, "\t[+] Для Windows Vista / 7 при запуске программа сама запрашивает права администратора."},
      {54, "\t[+] Визуально показывает все сетевые соединения, имеющиеся в системе."},
      {55, "\t[+] Пытается определить WiFi и показать другую иконку. Для красоты."},
      {56, "\t[+] Теперь можно сбросить все соединения в системе, отметив их галками. На всякий случай."},
      {57,
       "\t[+] Корректно работает с 16-ю сетевыми картами в системе, определяя и отображая все настройки."},
      {58, "\t[+] Другой принцип применения настроек и восстановления при неуспешном сбросе"},
      {59,
       "\t[-] Попытка определить роутер. Теперь все визуально видно и понятно. На всякий случай есть "
       "предупреждения."},
      {60, ""},
      {61, "0.1.1.12 - Публичная бета-версия."},
      {62, "\t[+] Попытка определить наличие роутера у абонента с выводом соотвествующего сообщения."},
      {63, "\t[*] Изменен алгоритм работы для Windows Vista и Windows 7"},
      {64, "\t[*] Пофиксена проблема отображения найденного IP длиной 15 символов (aaa.bbb.ccc.ddd)"},
      {65, ""},
      {66, "0.1.1.10 - Публичная бета-версия."},
      {67, "\t[+] Определение, не включен ли уже DHCP"},
      {68, "\t[+] Отправка отчета в отдел технической поддержки."},
      {69,
       "\t[*] Пофиксены мелкие баги, слегка изменен интерфейс, введено несколько проверок на валидность "
       "данных."},
      {70, ""},
      {71, "0.1.1.4 - Вторая альфа-версия."},
      {72, "\t[+] Проверяет доступность сети после перевода на dhcp."},
      {73, "\t[+] Восстановление настроек при неудачной проверки сети."},
      {74, "\t[*] Пофиксены мелкие баги."},
      {75, ""},
      {76, "0.1.1.0 - Первая альфа-версия для внутреннего тестирования."},
      {77, "\t[+] Умеет сбрасывать IP на автоопределение."},
      {80, "[+] - добавлена функция."},
      {81, "[-] - убрана функция."},
      {82, "[*] - дополнено, исправлено."},
  };
  for (const auto& g : given) EXPECT_EQ(l[g.n - 1], g.text) << "line " << g.n;

  // The paragraphs written in their own words fill exactly their lines; the
  // lines around them are pinned above.
  struct Para {
    // Every line from first to last inclusive must contain at least one non-space character. Their
    // wording is not pinned, only that no line in the range is empty or all spaces; {12, 19}
    // covers eight lines.
    std::size_t first, last;
  } paras[] = {{12, 19}, {26, 28}, {33, 34}, {36, 37}};
  for (const auto& p : paras)
    for (std::size_t n = p.first; n <= p.last; ++n)
      EXPECT_NE(l[n - 1].find_first_not_of(' '), std::string::npos) << "line " << n;
}

TEST(HelpText, JoinsItsLinesWithCrLf) {
  std::string expected;
  // A separator follows every line but the last, so 82 lines give 81 CR LF pairs and the text ends
  // without a line break.
  for (std::size_t i = 0; i < kHelpLineCount; ++i)
    expected += std::string(kHelpLines[i]) + (i + 1 < kHelpLineCount ? "\r\n" : "");
  EXPECT_EQ(HelpText(), expected);
}

struct HelpWindowTest : ::testing::Test {
  // Each test starts from a cleared headless platform with the application title set and a listing
  // served from its own temporary folder.
  void SetUp() override {
    headless::Reset();
    ui::app::SetTitle("Nelvora");
    testsupport::ServeListing(temp.Dir());
  }
  testsupport::TempFolder temp{"nelvora-help"};
  RunState rs;  // the run's shared state, fresh for each test
};

// TfrmMain is built before TfrmHelp, and the last check confirms that the main form, not the help
// form, is the application's main form. The memo fills the client width and is one pixel shorter
// than the client height (321 against 322).
TEST_F(HelpWindowTest, LaidOutAsADialogHoldingTheText) {
  TfrmMain frmMain(rs);
  TfrmHelp frm;
  EXPECT_EQ(frm.name, "frmHelp");
  EXPECT_EQ(frm.Caption(), "Помощь");
  EXPECT_EQ(frm.border, ui::BorderStyle::Dialog);
  EXPECT_TRUE(frm.systemMenu);
  EXPECT_EQ(frm.clientWidth, 649);
  EXPECT_EQ(frm.clientHeight, 322);
  EXPECT_EQ(frm.position, ui::Position::OwnerCenter);
  EXPECT_FALSE(frm.Visible());
  const ui::Memo& m = frm.mmoHelp;
  EXPECT_EQ(m.left, 0);
  EXPECT_EQ(m.top, 0);
  EXPECT_EQ(m.width, 649);
  EXPECT_EQ(m.height, 321);
  EXPECT_TRUE(m.readOnly);
  EXPECT_TRUE(m.wordWrap);
  EXPECT_TRUE(m.vScroll);
  EXPECT_EQ(m.tabOrder, 0);
  EXPECT_EQ(m.Text(), HelpText());
  EXPECT_EQ(ui::app::MainForm(), &frmMain);
}

TEST_F(HelpWindowTest, HelpButtonShowsTheSameWindowModallyEachTime) {
  TfrmMain frmMain(rs);
  TfrmHelp frmHelp;
  frmHelp.owner = &frmMain;
  rs.frmHelp = &frmHelp;

  std::vector<ui::Form*> seen;
  // Runs while the help form is shown modally. It checks the form is visible and modal, records
  // which form it got, and closes it so that the click can return.
  auto closeIt = [&](ui::Form& f) {
    EXPECT_TRUE(f.Visible());
    EXPECT_TRUE(f.IsModal());
    seen.push_back(&f);
    f.Close();
  };
  // A handler is registered before each click. Both records must be the same object, so the button
  // shows the window held in rs.frmHelp instead of building a new one.
  headless::OnModal("frmHelp", closeIt);
  frmMain.btnHelp.Click();
  EXPECT_FALSE(frmHelp.Visible());
  EXPECT_FALSE(frmHelp.IsModal());
  EXPECT_FALSE(ui::app::Terminated());  // closing help does not end the program

  headless::OnModal("frmHelp", closeIt);
  frmMain.btnHelp.Click();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], &frmHelp);
  EXPECT_EQ(seen[1], &frmHelp);
  EXPECT_EQ(frmHelp.mmoHelp.Text(), HelpText());
  // Two showings leave the memo's text as built and raise no message box.
  EXPECT_TRUE(headless::Boxes().empty());
}

// rs.frmHelp is never set here; clicking help must then show nothing and raise no box.
TEST_F(HelpWindowTest, HelpButtonWithoutHelpWindowDoesNothing) {
  TfrmMain frmMain(rs);
  frmMain.btnHelp.Click();
  EXPECT_TRUE(headless::Boxes().empty());
}

}  // namespace
