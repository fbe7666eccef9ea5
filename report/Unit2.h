// The mail dialog: shows the report and sends it to support on request.
#pragma once

#include "platform/ui.h"
#include "report/Smtp.h"

class TfrmMail : public ui::Form {
 public:
  TfrmMail();

  ui::Label lblText;
  ui::Memo sntTxt;
  ui::Button SentMessage;
  ui::Button NotSentMessage;
  MailMessage IdMessage;
  SmtpClient IdSMTP;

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
