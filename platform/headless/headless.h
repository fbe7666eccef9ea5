// Test-facing side of the headless backend: what the program showed and did,
// and the answers and system facts a test sets up in advance.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui.h"

namespace headless {

struct Box {
  enum class Kind { Plain, Typed, System, ErrorReport } kind;
  std::string caption;
  std::string text;
  ui::DlgType type = ui::DlgType::Information;  // typed boxes
  unsigned buttons = 0;                         // typed boxes: DlgButton bits
  unsigned defaultButton = 0;                   // typed boxes
  unsigned flags = 0;                           // system boxes: MB_* flags
  bool waitCursor = false;                      // the wait pointer was up when it appeared
};

// Whether the wait pointer (ui::WaitCursor) is up now. Safe to ask from any
// thread, such as a test server's, while the program waits on it.
bool WaitCursorShown();

// Every box shown since the last Reset, in order.
std::vector<Box>& Boxes();
// Answers for the next boxes, in order: a ModalResult for a typed box, an
// ID* value for a system box. Without one a box takes its default button.
void QueueDlgAnswer(ui::ModalResult r);
void QueueSystemAnswer(int id);
// Runs while a box is shown, before it takes its answer (what the user does
// meanwhile, in the box's nested event loop); not for the boxes it shows itself.
void OnBox(std::function<void(const Box&)> action);
// Runs while the named form is shown modally (the nested event loop).
void OnModal(const std::string& formName, std::function<void(ui::Form&)> action);

// Runs inside the next event loop, once the main form is shown and the idle
// jobs (ui::app::WhenIdle) have run: stands in for what the user does in the
// main window (closing it, say).
void OnRun(std::function<void()> action);

// Programs started, hidden, in order; and the waits made.
struct Start {
  std::string commandLine;
  bool waited;
  std::string program;  // full path
  std::string folder;   // the current folder it started in
};
std::vector<Start>& Starts();
std::vector<uint32_t>& Sleeps();
// Runs on every start (the stand-in for the started process), before it returns.
void OnStart(std::function<void(const std::string& commandLine)> action);
// What a waited-for start reports: true (the default) when it ended in time.
void SetWaitOutcome(bool endedInTime);

// The system folder the system reports; "C:\WINDOWS\system32" unless set
// ("" = the query fails).
void SetSystemFolder(const std::string& path);

// The temporary folder the system reports ("" = the query fails).
void SetTempPath(const std::string& path);
// The short (8.3) form the system gives for a path ("" = it cannot tell).
// Paths without one come back as they are.
void SetShortPath(const std::string& path, const std::string& shortPath);
// Replaces the exact OEM conversion (code page 866 by default): false when
// the text has no exact OEM form.
void SetOemExactConversion(std::function<bool(std::string_view utf8, std::string& oem)> convert);

// Whether another copy of the program holds the single-copy mutex (false by
// default); and the mutex names asked for, in order.
void SetOtherCopyRunning(bool running);
std::vector<std::string>& MutexRequests();

// Waits until every thread that worker::Thread started has ended, those let
// go included; false when some still run after timeoutMs.
bool WaitForWorkerThreads(uint32_t timeoutMs);

// Forgets everything above and the application's state (title, main form, end request).
void Reset();
// The parts of Reset kept beside the facilities they belong to.
void ResetFiles();
void ResetCodePage();
void ResetInstance();

}  // namespace headless
