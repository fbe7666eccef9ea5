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
};
