// The mail dialog: shows the report and sends it to support on request.
#pragma once

#include <string>

#include "platform/ui.h"
#include "report/Smtp.h"
#include "state/RunState.h"

class TfrmMail : public ui::Form {
 public:
  // The run's switched addresses go into the mail's subject.
  explicit TfrmMail(const RunState& state);
  const RunState& rs;

  ui::Label lblText;
  ui::Memo sntTxt;
  ui::Button SentMessage;
  ui::Button NotSentMessage;
  MailMessage IdMessage;
  SmtpClient IdSMTP;
  // The main window, disabled while a send runs, and its report button,
  // disabled once the report has gone.
  ui::Form* mainWindow = nullptr;
  ui::Button* reportButton = nullptr;

  // Shows the report and waits until the dialog closes.
  void ShowReport(const std::string& report);

  void SentMessageClick();
  void NotSentMessageClick();
  // The dialog closes: the main window takes input again.
  void FormClose();
};

// The explanation above the report.
inline constexpr const char* kMailDialogText =
    "Данный текст будет отправлен по почте сотрудникам технической поддержки. При неуспешной замене Static "
    "IP на "
    "автоматическое определение, в ближайшее время с Вами свяжутся сотрудники для исправления проблемы.";
