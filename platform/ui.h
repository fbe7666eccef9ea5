// Windows, controls, the application object and message boxes.
//
// The controls keep their state in memory; a backend mirrors that state onto
// whatever it draws with (HWNDs on Windows, nothing in the headless backend)
// and feeds user actions back into it before calling the handlers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ui {

using Handler = std::function<void()>;

// Colours: 0x00BBGGRR, or one of the system colours below.
inline constexpr uint32_t clWindowText = 0xFF000008;
inline constexpr uint32_t clBtnFace = 0xFF00000F;
inline constexpr uint32_t clRed = 0x000000FF;

inline constexpr int DEFAULT_CHARSET = 1;
inline constexpr int RUSSIAN_CHARSET = 204;

struct Font {
  std::string name = "MS Sans Serif";
  int points = 8;
  bool bold = false;
  uint32_t color = clWindowText;
  int charset = DEFAULT_CHARSET;
};

class Form;

// The native side of a control, a form and a timer: each backend defines these
// (HWNDs and what goes with them on Windows; nothing in the headless backend)
// and how they are freed.
struct ControlPeer;
struct FormPeer;
struct TimerPeer;
struct PeerDelete {
  void operator()(ControlPeer* p) const noexcept;
  void operator()(FormPeer* p) const noexcept;
  void operator()(TimerPeer* p) const noexcept;
};
template <class T>
using PeerPtr = std::unique_ptr<T, PeerDelete>;

enum class Prop { Caption, Enabled, Visible, Font, Items, Checked, Selected, Image, Text };

class Control {
 public:
  Control(Form& form, Control* parent, std::string name, int left, int top, int width, int height);
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& text);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  bool Visible() const { return visible_; }
  void SetVisible(bool on);
  void SetFont(const Font& f);

  Form& form;
  Control* const parent;  // nullptr: placed directly on the form
  const std::string name;
  int left, top, width, height;
  std::string hint;  // shown as a tooltip
  int tabOrder = 0;
  Font font;
  bool parentFont = true;  // true: uses the form's font
  PeerPtr<ControlPeer> peer;  // the backend's native side; none until it is needed

  // Makes the native side of this kind of control; defined per backend.
  virtual PeerPtr<ControlPeer> MakePeer() = 0;

 protected:
  void Changed(Prop what);  // tells the backend; defined per backend
  std::string caption_;
  bool enabled_ = true;
  bool visible_ = true;
};

class Button : public Control {
 public:
  using Control::Control;
  PeerPtr<ControlPeer> MakePeer() override;
  bool isDefault = false;  // Enter presses it while it is enabled
  Handler onClick;
  void Click();  // raises onClick under the standard error report
};

class Label : public Control {
 public:
  using Control::Control;
  PeerPtr<ControlPeer> MakePeer() override;
  bool autoSize = true;
  bool wordWrap = false;
};

class GroupBox : public Control {
 public:
  using Control::Control;
  PeerPtr<ControlPeer> MakePeer() override;
};

// A multi-line text. Its rows are what it displays: a row ends at a CR LF pair
// or where the text wraps at the control's width.
class Memo : public Control {
 public:
  using Control::Control;
  PeerPtr<ControlPeer> MakePeer() override;
  bool readOnly = true;
  bool wordWrap = true;
  bool vScroll = false;
  bool border = true;
  uint32_t color = 0xFFFFFFFF;  // default window background; clBtnFace to blend in

  const std::string& Text() const { return caption_; }
  void SetText(const std::string& text) { SetCaption(text); }
  // Row spans (byte offset, byte length) in Text(), row ends excluded.
  // Backend-defined: the rows depend on how the text wraps on screen.
  std::vector<std::pair<std::size_t, std::size_t>> Rows() const;
  // All rows as texts; a last row that is empty is left out.
  std::vector<std::string> Lines() const;
  // Replaces the text of row i and keeps the row's end; no such row: nothing.
  void SetLine(std::size_t i, const std::string& text);
};

struct ListItem {
  std::string caption;
  int imageIndex = 0;
  bool checked = false;
};

class ListView : public Control {
 public:
  using Control::Control;
  PeerPtr<ControlPeer> MakePeer() override;
  bool checkBoxes = true;
  bool readOnly = true;
  int imageListResource = 0;  // resource id of the image list's first image

  std::size_t Count() const { return items_.size(); }
  const ListItem& Item(std::size_t i) const { return items_.at(i); }
  std::size_t Add(const std::string& caption);
  void Delete(std::size_t i);
  void SetItemCaption(std::size_t i, const std::string& caption);
  void SetItemImage(std::size_t i, int image);
  void SetChecked(std::size_t i, bool on);  // raises nothing
  int Selected() const { return selected_; }  // -1: none
  // Makes item i (or none, -1) the selected item; raises onSelectItem for the
  // item losing and then the one gaining the selection.
  void Select(int i);

  // What the user did, as the backend reports it (under the error report):
  void UserToggleCheck(std::size_t i);  // check box toggled: state changes, then onClick
  void UserClick();                      // a click that changed no check box

  Handler onClick;
  std::function<void(int index, bool selected)> onSelectItem;
  std::function<void(int index)> onData;  // never raised by the list itself

 private:
  std::vector<ListItem> items_;
  int selected_ = -1;
};

class Timer {
 public:
  explicit Timer(Form& form);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  unsigned interval = 1000;
  Handler onTimer;
  void Tick();  // raises onTimer (under the error report) when enabled
  Form& form;
  PeerPtr<TimerPeer> peer;  // the backend's native side

 private:
  bool enabled_ = false;
};

enum class BorderStyle { Single, Dialog };
enum class Position { ScreenCenter, OwnerCenter };

class Form {
 public:
  Form(std::string name, std::string caption, int clientWidth, int clientHeight);
  virtual ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  const std::string name;
  int clientWidth, clientHeight;
  BorderStyle border = BorderStyle::Single;
  bool systemMenu = true;  // false: no title-bar buttons at all
  Position position = Position::ScreenCenter;
  Form* owner = nullptr;
  Font font;
  uint32_t color = clBtnFace;
  // Asked before the window closes; false keeps it open and nothing runs.
  std::function<bool()> onCloseQuery;
  Handler onClose;  // runs when the window is closed, before it hides
  // The main window's: the user's session ends (log-off, shutdown) and the
  // program with it, without a close.
  Handler onEndSession;
  bool hideOnClose = true;

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& text);
  bool Visible() const { return visible_; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  bool IsModal() const { return modal_; }

  void Show();
  void Hide();
  // Asks onCloseQuery, then runs onClose and hides the window; the main
  // window's close also ends the program.
  void Close();
  // Shows the window and runs a nested event loop until it is closed or hidden.
  void ShowModal();

  std::vector<Control*> controls;  // in declaration order
  std::vector<Timer*> timers;
  PeerPtr<FormPeer> peer;  // the backend's native side; none until it is needed

 protected:
  void Changed(Prop what);
  std::string caption_;
  bool visible_ = false;
  bool enabled_ = true;
  bool modal_ = false;
  friend class ModalScope;
};

// The application object.
namespace app {
void Initialize();
void SetTitle(const std::string& title);
const std::string& Title();
void SetMainForm(Form* form);  // the first form created becomes the main form
Form* MainForm();
// Asks the event loop to end at its next turn; does not interrupt the caller.
void Terminate();
bool Terminated();
// Shows the main form and dispatches events until Terminate; returns at once
// (without showing anything) when the end was requested before.
void Run();
// Runs `job` once (under the error report) when the event loop first has
// nothing else to do: after the main form is shown and painted. For work
// that should not compete with what the user is waiting to see. Jobs given
// before that run in order; a program that ends before its loop runs none.
void WhenIdle(Handler job);
// The user's session ends: runs the main form's onEndSession (under the
// error report). The system ends the process afterwards.
void EndSession();
}  // namespace app

// The system's wait pointer over the program's windows for as long as it
// lives, for work that holds the user-interface thread (the echo check, a
// mail send). It nests; the pointer is normal again once the outermost one
// ends, however that happens, before any error report can be shown.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// Runs a handler; an error that escapes it is shown in the standard error
// report and the program goes on.
void Guard(const Handler& h);
// The error report's text: a full stop is added when the last character sorts after ".".
std::string ErrorReportText(const std::string& message);
// The standard error report: the text above, the application title, an error icon, one OK button.
void ShowErrorReport(const std::string& message);

// Message boxes, in three kinds.
enum class DlgType { Warning, Error, Information, Confirmation };
enum DlgButton : unsigned { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8, mbAbort = 16 };
enum class ModalResult { None, OK, Cancel, Abort, Yes, No };

// The plain box: application title, no icon, one "OK".
void ShowMessage(const std::string& text);
// The typed box: caption by type ("Информация", "Подтверждение", "Предупреждение",
// "Ошибка"), Russian button captions; Esc picks Cancel, No or the only button.
ModalResult MessageDlg(const std::string& text, DlgType type, unsigned buttons, unsigned defaultButton);
// The system's own box; flags and results as the Windows API numbers them.
inline constexpr unsigned MB_OK = 0x0, MB_YESNO = 0x4, MB_ICONSTOP = 0x10, MB_ICONQUESTION = 0x20,
                          MB_ICONEXCLAMATION = 0x30, MB_ICONINFORMATION = 0x40, MB_DEFBUTTON1 = 0x0,
                          MB_DEFBUTTON2 = 0x100;
inline constexpr int IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7;
int SystemMessageBox(const std::string& text, const std::string& caption, unsigned flags);

// Captions and button texts of the typed box, shared by the backends.
const char* DlgCaption(DlgType type);
const char* DlgButtonText(DlgButton b);

}  // namespace ui
