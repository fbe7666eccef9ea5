// Test-facing side of the headless backend: what the program showed and did,
// and the answers and system facts a test sets up in advance.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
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
// Runs while the named form is shown modally (the nested event loop).
void OnModal(const std::string& formName, std::function<void(ui::Form&)> action);

// Command lines started, hidden, in order; and the waits made.
struct Start {
  std::string commandLine;
  bool waited;
};
std::vector<Start>& Starts();
std::vector<uint32_t>& Sleeps();
// Runs on every start (the stand-in for the started process), before it returns.
void OnStart(std::function<void(const std::string& commandLine)> action);

// The temporary folder the system reports ("" = the query fails).
void SetTempPath(const std::string& path);

// Forgets everything above and the application's state (title, main form, end request).
void Reset();

}  // namespace headless
