// What the parts of the Windows window toolkit share: the native peers of
// forms, controls and timers, and the few helpers more than one part needs.
// Private to platform/win32 (and its own checks).
//
// The controls keep their state in the portable model (platform/ui.cpp); the
// backend mirrors it onto windows and turns what the user does back into
// calls of the model's entry points (Button::Click, ListView::Select,
// Form::Close ...), which run the program's handlers under the standard error
// report.
//
// Forms get their windows late: a form and its handlers are fully set up in
// its constructor (start-up runs there) before anything is shown, so the
// windows are created when a form is first shown and then take over the whole
// state of the model at once.
//
// Control IDs: the control at index i of Form::controls has the ID 100 + i,
// and every control is a direct child of its form's window (a group box's
// controls are placed onto the form, offset by the group box's place).
#pragma once

// platform/ui.h first: <windows.h> defines macros (MB_OK, IDOK, DEFAULT_CHARSET
// ...) that would otherwise rewrite the constants of the same names in it.
#include "platform/ui.h"

// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ui {

// A control's window, and what its kind of control does with the model's
// changes and with what the window reports. One subclass per kind of control.
struct ControlPeer {
  explicit ControlPeer(Control& c) : control(c) {}
  virtual ~ControlPeer();  // destroys the window
  ControlPeer(const ControlPeer&) = delete;
  ControlPeer& operator=(const ControlPeer&) = delete;

  Control& control;
  HWND hwnd = nullptr;

  // The window to make: class, styles beyond WS_CHILD | WS_CLIPSIBLINGS, and
  // whether it starts with the control's caption.
  virtual const wchar_t* ClassName() const = 0;
  virtual DWORD Style() const = 0;
  virtual DWORD ExStyle() const { return 0; }
  virtual bool ShowsCaption() const { return true; }
  // More setup once the window exists, before it is shown.
  virtual void Created() {}

  // Mirrors a change of the model onto the window.
  virtual void Push(Prop what);
  virtual void PushText();
  // After the window got its font.
  virtual void FontChanged() {}

  // What the form's window procedure passes on.
  virtual void OnCommand(WORD /*code*/) {}
  virtual void OnNotify(const NMHDR& /*nh*/) {}
  virtual bool OnDrawItem(const DRAWITEMSTRUCT& /*d*/) { return false; }
  virtual uint32_t Background() const;  // the form's colour

  // Enter: a memo keeps it; a push button is pressed by it.
  virtual bool KeepsEnter() const { return false; }
  virtual bool IsButton() const { return false; }
  virtual bool IsDefaultButton() const { return false; }
  virtual void Press() {}
  // A window that gets no mouse input itself has its hint on its rectangle
  // of the form.
  virtual bool HintOnRect() const { return false; }
};

// A form's window and what goes with it.
struct FormPeer {
  explicit FormPeer(Form& f) : form(f) {}
  ~FormPeer();  // destroys the window and the image lists
  FormPeer(const FormPeer&) = delete;
  FormPeer& operator=(const FormPeer&) = delete;

  Form& form;
  HWND hwnd = nullptr;
  HWND tooltip = nullptr;
  HWND lastFocus = nullptr;
  std::vector<HWND> heldDisabled;  // what a modal showing of this form disabled
  HWND activeBefore = nullptr;     // the window active before that showing
  std::vector<HIMAGELIST> imageLists;
};

// A timer of the application window.
struct TimerPeer {
  explicit TimerPeer(UINT_PTR timerId) : id(timerId) {}
  ~TimerPeer();  // stops it
  UINT_PTR id;
};

namespace detail {

HINSTANCE Inst();
inline HWND Hwnd(const Control& c) { return c.peer ? c.peer->hwnd : nullptr; }
inline HWND Hwnd(const Form& f) { return f.peer ? f.peer->hwnd : nullptr; }
// The form's peer, made (without a window) when it has none yet.
FormPeer& PeerOf(Form& f);

// Forms with a window or a timer; the forms shown modally, innermost last.
std::vector<Form*>& Forms();
std::vector<Form*>& ModalForms();
void Remember(Form& f);
Form* FormOfWindow(HWND h);
Control* FindControl(const Form& f, HWND h);
// Makes the form's windows, if it has none.
void Realize(Form& f);
// The window message boxes belong to; the form that should have the input.
HWND BoxOwner();
HWND CurrentForm();
HWND FirstTabStop(HWND form);

// The application window: made on first use; the existing one or none.
HWND AppWindow();
HWND ExistingAppWindow();
HICON AppIcon(int size);
// Ends a blocked GetMessage so that the loops look at their end conditions.
void Wake();
// After a handler ran: an end request reaches the loop at once.
void AfterHandler();
// Dispatches until done() or the end of the program is requested.
void RunLoop(const std::function<bool()>& done);

// Colours, fonts and places.
COLORREF ToColorRef(uint32_t c);
HBRUSH BrushFor(uint32_t c);
HFONT FontHandle(const Font& f);
const Font& EffectiveFont(const Control& c);
int ControlId(const Control& c);

// Controls' windows and their hints.
HWND CreateControl(Form& f, Control& c);
void AddTools(Form& f);

}  // namespace detail
}  // namespace ui
