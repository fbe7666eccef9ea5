/*
 * Tests the headless ui layer: the punctuation of error reports, Guard turning an escaping
 * exception into one, typed boxes with their captions and button labels, queued answers against
 * defaults, how the main window and the run loop end the program, memo rows, and list view events.
 * Each fixture test first resets the headless recorder and sets the title that plain boxes and
 * error reports carry as their caption.
 */
#include "platform/ui.h"

#include <gtest/gtest.h>

#include "platform/headless/headless.h"
#include "state/RunState.h"

namespace {

struct UiTest : ::testing::Test {
  void SetUp() override {
    headless::Reset();
    ui::app::SetTitle("Nelvora");
  }
};

// A full stop is added only when the last character sorts after '.': letters, digits, Cyrillic and
// '/' get one, while '.', ',' and '-' keep the text as it is, and empty text stays empty.
TEST(ErrorReportText, AddsFullStopOnlyAfterCharactersSortingAfterIt) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Connection refused", "Connection refused."},
      {"Ошибка записи", "Ошибка записи."},
      {"Already ends.", "Already ends."},
      {"Ends in a comma,", "Ends in a comma,"},  // ',' sorts before '.'
      {"Ends with a dash-", "Ends with a dash-"},
      {"Ends with a slash/", "Ends with a slash/."},
      {"Code 550", "Code 550."},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ui::ErrorReportText(c.in), c.out) << c.in;
}

TEST_F(UiTest, GuardShowsEscapingErrorAndGoesOn) {
  bool after = false;
  // Guard catches the runtime_error, shows it as an error report with a full stop added, and
  // returns, so the next line still runs.
  ui::Guard([] { throw std::runtime_error("Disk full"); });
  after = true;
  ASSERT_EQ(headless::Boxes().size(), 1u);
  const auto& b = headless::Boxes()[0];
  EXPECT_EQ(b.kind, headless::Box::Kind::ErrorReport);
  EXPECT_EQ(b.caption, "Nelvora");
  EXPECT_EQ(b.text, "Disk full.");
  EXPECT_TRUE(after);
}

TEST_F(UiTest, TypedBoxesCarryTheirRussianCaptions) {
  struct Case {
    ui::DlgType type;
    const char* caption;
  } cases[] = {{ui::DlgType::Information, "Информация"},
               {ui::DlgType::Confirmation, "Подтверждение"},
               {ui::DlgType::Warning, "Предупреждение"},
               {ui::DlgType::Error, "Ошибка"}};
  // Reset on each round so Boxes holds just this round's box.
  for (const auto& c : cases) {
    headless::Reset();
    ui::MessageDlg("text", c.type, ui::mbOK, 0);
    ASSERT_EQ(headless::Boxes().size(), 1u);
    EXPECT_EQ(headless::Boxes()[0].caption, c.caption);
    EXPECT_EQ(headless::Boxes()[0].kind, headless::Box::Kind::Typed);
  }
  EXPECT_STREQ(ui::DlgButtonText(ui::mbYes), "&Да");
  EXPECT_STREQ(ui::DlgButtonText(ui::mbNo), "&Нет");
  EXPECT_STREQ(ui::DlgButtonText(ui::mbOK), "OK");
  EXPECT_STREQ(ui::DlgButtonText(ui::mbCancel), "Отмена");
  EXPECT_STREQ(ui::DlgButtonText(ui::mbAbort), "&Выход");
}

// The queued No is used by the first box only; the second falls back to its Yes default. With
// default 0 and Abort as the only button, Abort comes back. A system box with nothing queued gives
// IDYES, and a queued IDNO overrides that.
TEST_F(UiTest, BoxesTakeQueuedAnswersElseTheirDefault) {
  headless::QueueDlgAnswer(ui::ModalResult::No);
  EXPECT_EQ(ui::MessageDlg("q", ui::DlgType::Confirmation, ui::mbYes | ui::mbNo, ui::mbYes),
            ui::ModalResult::No);
  EXPECT_EQ(ui::MessageDlg("q", ui::DlgType::Confirmation, ui::mbYes | ui::mbNo, ui::mbYes),
            ui::ModalResult::Yes);
  EXPECT_EQ(ui::MessageDlg("x", ui::DlgType::Information, ui::mbAbort, 0), ui::ModalResult::Abort);
  EXPECT_EQ(ui::SystemMessageBox("s", "c", ui::MB_YESNO | ui::MB_ICONSTOP), ui::IDYES);
  headless::QueueSystemAnswer(ui::IDNO);
  EXPECT_EQ(ui::SystemMessageBox("s", "c", ui::MB_YESNO | ui::MB_ICONSTOP), ui::IDNO);
  ui::ShowMessage("plain");
  EXPECT_EQ(headless::Boxes().back().kind, headless::Box::Kind::Plain);
  EXPECT_EQ(headless::Boxes().back().caption, "Nelvora");
}

// The first form made becomes the main form; a Terminate before Run ends the loop before that form
// is shown.
TEST_F(UiTest, EndRequestStopsTheLoopBeforeTheMainWindowShows) {
  ui::Form main("frmMain", "Main", 100, 100);
  EXPECT_EQ(ui::app::MainForm(), &main);
  ui::app::Terminate();
  ui::app::Run();
  EXPECT_FALSE(main.Visible());
}

// Closing another form leaves the program running; closing the main one runs its onClose once,
// hides it and ends the program.
TEST_F(UiTest, ClosingTheMainWindowRunsItsCloseHandlerAndEndsTheProgram) {
  ui::Form main("frmMain", "Main", 100, 100);
  ui::Form other("frmOther", "Other", 10, 10);
  int closes = 0;
  main.onClose = [&] { ++closes; };
  ui::app::Run();
  EXPECT_TRUE(main.Visible());
  other.Close();
  EXPECT_FALSE(ui::app::Terminated());
  main.Close();
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(main.Visible());
  EXPECT_TRUE(ui::app::Terminated());
}

// Rows split only at CR LF, so LF CR stays within a row; "three four five" passes the
// ten-character width and wraps after "three ". SetLine(2) rewrites that row inside the text, and
// an index past the last row changes nothing.
TEST_F(UiTest, MemoRowsEndAtCrLfAndWrapPointsOnly) {
  ui::Form f("f", "f", 100, 100);
  ui::Memo m(f, nullptr, "m", 0, 0, 8 + 6 * 10, 50);  // ten characters a row
  m.SetText("one\n\rtwo\r\n\r\nthree four five");
  auto lines = m.Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "one\n\rtwo");  // a lone LF or CR ends no row
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "three ");
  EXPECT_EQ(lines[3], "four five");
  m.SetLine(2, "3 ");
  EXPECT_EQ(m.Text(), "one\n\rtwo\r\n\r\n3 four five");
  m.SetLine(9, "nothing");
  EXPECT_EQ(m.Text(), "one\n\rtwo\r\n\r\n3 four five");
}

// Moving from item 0 to item 1 reports 0 losing before 1 gaining, and Select(-1) reports only 1
// losing.
TEST_F(UiTest, ListSelectionRaisesLoseThenGain) {
  ui::Form f("f", "f", 100, 100);
  ui::ListView l(f, nullptr, "l", 0, 0, 10, 10);
  std::vector<std::pair<int, bool>> events;
  l.onSelectItem = [&](int i, bool s) { events.emplace_back(i, s); };
  l.Add("a");
  l.Add("b");
  l.Select(0);
  l.Select(1);
  l.Select(-1);
  std::vector<std::pair<int, bool>> want{{0, true}, {0, false}, {1, true}, {1, false}};
  EXPECT_EQ(events, want);
}

// The click handler already sees the toggled check, so the box changes before onClick runs.
TEST_F(UiTest, UserToggleChangesTheCheckBoxBeforeTheClickHandlerRuns) {
  ui::Form f("f", "f", 100, 100);
  ui::ListView l(f, nullptr, "l", 0, 0, 10, 10);
  l.Add("a");
  bool seen = false;
  l.onClick = [&] { seen = l.Item(0).checked; };
  l.UserToggleCheck(0);
  EXPECT_TRUE(seen);
}

}  // namespace
