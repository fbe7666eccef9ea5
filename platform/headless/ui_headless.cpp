// Headless window toolkit: state lives in the controls; message boxes record
// themselves and take queued answers; modal forms run queued actions.
#include <atomic>
#include <map>

#include "platform/codepage.h"
#include "platform/headless/headless.h"
#include "platform/headless/icmp_fake.h"
#include "platform/headless/net_fake.h"
#include "platform/headless/sysinfo_fake.h"
#include "platform/process.h"
#include "platform/ui.h"

namespace ui {

// Nothing native here: the controls' state is all there is.
struct ControlPeer {};
struct FormPeer {};
struct TimerPeer {};
void PeerDelete::operator()(ControlPeer* p) const noexcept { delete p; }
void PeerDelete::operator()(FormPeer* p) const noexcept { delete p; }
void PeerDelete::operator()(TimerPeer* p) const noexcept { delete p; }
PeerPtr<ControlPeer> Button::MakePeer() { return nullptr; }
PeerPtr<ControlPeer> Label::MakePeer() { return nullptr; }
PeerPtr<ControlPeer> GroupBox::MakePeer() { return nullptr; }
PeerPtr<ControlPeer> Memo::MakePeer() { return nullptr; }
PeerPtr<ControlPeer> ListView::MakePeer() { return nullptr; }

void Control::Changed(Prop) {}
void Form::Changed(Prop) {}
void Timer::SetEnabled(bool on) { enabled_ = on; }  // ticks come from the test's Tick()
Form::~Form() {
  if (app::MainForm() == this) app::SetMainForm(nullptr);
}

void Form::Show() { visible_ = true; }
void Form::Hide() { visible_ = false; }
}  // namespace ui

namespace headless {
namespace {
bool g_terminated = false;
std::vector<Box> g_boxes;
std::deque<int> g_answers;
std::multimap<std::string, std::function<void(ui::Form&)>> g_modal;
std::vector<Start> g_starts;
std::vector<uint32_t> g_sleeps;
std::function<void(const std::string&)> g_onStart;
bool g_waitOutcome = true;
const char* const kDefaultSystemFolder = "C:\\WINDOWS\\system32";
std::string g_systemFolder = kDefaultSystemFolder;
std::function<void()> g_onRun;
std::vector<ui::Handler> g_idleJobs;
std::string g_tempPath;
std::atomic<int> g_waitCursors{0};
std::function<void(const Box&)> g_onBox;
bool g_inBoxAction = false;

int NextAnswer(int fallback) {
  if (g_answers.empty()) return fallback;
  int a = g_answers.front();
  g_answers.pop_front();
  return a;
}
}  // namespace

bool WaitCursorShown() { return g_waitCursors.load() > 0; }
void RecordBox(Box b) {
  b.waitCursor = WaitCursorShown();
  g_boxes.push_back(std::move(b));
  // The test may act while the box is shown.
  if (!g_onBox || g_inBoxAction) return;
  g_inBoxAction = true;
  auto action = g_onBox;  // the action may replace itself
  const Box shown = g_boxes.back();
  action(shown);
  g_inBoxAction = false;
}
std::vector<Box>& Boxes() { return g_boxes; }
void QueueDlgAnswer(ui::ModalResult r) { g_answers.push_back(static_cast<int>(r)); }
void QueueSystemAnswer(int id) { g_answers.push_back(id); }
void OnBox(std::function<void(const Box&)> action) { g_onBox = std::move(action); }
void OnModal(const std::string& formName, std::function<void(ui::Form&)> action) {
  g_modal.emplace(formName, std::move(action));
}
std::vector<Start>& Starts() { return g_starts; }
std::vector<uint32_t>& Sleeps() { return g_sleeps; }
void OnStart(std::function<void(const std::string&)> action) { g_onStart = std::move(action); }
void SetWaitOutcome(bool endedInTime) { g_waitOutcome = endedInTime; }
bool WaitOutcome() { return g_waitOutcome; }
void SetSystemFolder(const std::string& path) { g_systemFolder = path; }
const std::string& SystemFolderForBackend() { return g_systemFolder; }
void OnRun(std::function<void()> action) { g_onRun = std::move(action); }
void SetTempPath(const std::string& path) { g_tempPath = path; }
const std::string& TempPathForBackend() { return g_tempPath; }
void RecordStart(const proc::Command& command, bool waited) {
  g_starts.push_back({command.commandLine, waited, command.program, command.folder});
  if (g_onStart) g_onStart(command.commandLine);
}
void RecordSleep(uint32_t ms) { g_sleeps.push_back(ms); }

void Reset() {
  g_boxes.clear();
  g_answers.clear();
  g_onBox = nullptr;
  g_modal.clear();
  g_starts.clear();
  g_sleeps.clear();
  g_onStart = nullptr;
  g_waitOutcome = true;
  g_systemFolder = kDefaultSystemFolder;
  g_onRun = nullptr;
  g_idleJobs.clear();
  g_tempPath.clear();
  ResetFiles();
  ResetCodePage();
  ResetInstance();
  ResetSysInfo();
  ResetEcho();
  ResetNet();
  ui::app::SetTitle("");
  ui::app::SetMainForm(nullptr);
  g_terminated = false;
}
}  // namespace headless

namespace ui {

WaitCursor::WaitCursor() { ++headless::g_waitCursors; }
WaitCursor::~WaitCursor() { --headless::g_waitCursors; }

void Form::ShowModal() {
  visible_ = true;
  modal_ = true;
  // Actions queued for this form stand in for what the user does meanwhile.
  while (true) {
    auto it = headless::g_modal.find(name);
    if (it == headless::g_modal.end()) break;
    auto action = std::move(it->second);
    headless::g_modal.erase(it);
    action(*this);
    if (!visible_) break;
  }
  modal_ = false;
}

// Rows as a word-wrapping edit control would make them, with an average
// character width of 6 pixels and 8 pixels of margins.
std::vector<std::pair<std::size_t, std::size_t>> Memo::Rows() const {
  std::vector<std::pair<std::size_t, std::size_t>> rows;
  const std::string& t = caption_;
  const std::size_t perRow = width > 14 ? static_cast<std::size_t>(width - 8) / 6 : 1;
  std::size_t pos = 0;
  while (true) {
    std::size_t end = t.find("\r\n", pos);
    std::size_t paraEnd = end == std::string::npos ? t.size() : end;
    std::size_t start = pos;
    // Wrap the paragraph [start, paraEnd).
    while (wordWrap) {
      std::size_t chars = 0, i = start, lastBlankEnd = std::string::npos, cut = std::string::npos;
      while (i < paraEnd) {
        std::size_t len = 1;
        unsigned char c = t[i];
        if (c >= 0xF0) len = 4;
        else if (c >= 0xE0) len = 3;
        else if (c >= 0xC0) len = 2;
        if (chars == perRow) {
          cut = i;
          break;
        }
        ++chars;
        i += len;
        if (c == ' ') lastBlankEnd = i;
      }
      if (cut == std::string::npos) break;
      std::size_t rowEnd = lastBlankEnd != std::string::npos && lastBlankEnd > start ? lastBlankEnd : cut;
      rows.emplace_back(start, rowEnd - start);
      start = rowEnd;
    }
    rows.emplace_back(start, paraEnd - start);
    if (end == std::string::npos) break;
    pos = end + 2;
  }
  return rows;
}

namespace app {
void Initialize() {}
void Terminate() { headless::g_terminated = true; }
bool Terminated() { return headless::g_terminated; }
void WhenIdle(Handler job) { headless::g_idleJobs.push_back(std::move(job)); }
void Run() {
  if (Terminated() || !MainForm()) return;
  MainForm()->Show();
  // The loop's first idle moment comes before anything the user does.
  std::vector<Handler> jobs = std::move(headless::g_idleJobs);
  headless::g_idleJobs.clear();
  for (const Handler& job : jobs) Guard(job);
  if (auto action = std::move(headless::g_onRun)) {
    headless::g_onRun = nullptr;
    action();
  }
}
}  // namespace app

void ShowMessage(const std::string& text) {
  headless::RecordBox({headless::Box::Kind::Plain, app::Title(), text});
  headless::NextAnswer(IDOK);
}

ModalResult MessageDlg(const std::string& text, DlgType type, unsigned buttons, unsigned defaultButton) {
  headless::Box b{headless::Box::Kind::Typed, DlgCaption(type), text};
  b.type = type;
  b.buttons = buttons;
  b.defaultButton = defaultButton;
  headless::RecordBox(b);
  unsigned def = defaultButton;
  if (!def) {
    for (unsigned bit = 1; bit <= mbAbort; bit <<= 1)
      if (buttons & bit) {
        def = bit;
        break;
      }
  }
  ModalResult fallback = def == mbYes ? ModalResult::Yes
                         : def == mbNo ? ModalResult::No
                         : def == mbCancel ? ModalResult::Cancel
                         : def == mbAbort ? ModalResult::Abort
                                          : ModalResult::OK;
  return static_cast<ModalResult>(headless::NextAnswer(static_cast<int>(fallback)));
}

int SystemMessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  headless::Box b{headless::Box::Kind::System, caption, text};
  b.flags = flags;
  headless::RecordBox(b);
  int fallback = (flags & 0xF) == MB_YESNO ? ((flags & MB_DEFBUTTON2) ? IDNO : IDYES) : IDOK;
  return headless::NextAnswer(fallback);
}

void ShowErrorReport(const std::string& message) {
  headless::RecordBox({headless::Box::Kind::ErrorReport, app::Title(), ErrorReportText(message)});
  headless::NextAnswer(IDOK);
}

}  // namespace ui
