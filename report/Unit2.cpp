#include "report/Unit2.h"

TfrmMail::TfrmMail()
    : ui::Form("frmMail", "Отправка сообщения", 375, 203),
      lblText(*this, nullptr, "lblText", 8, 0, 346, 52),
      sntTxt(*this, nullptr, "sntTxt", 8, 56, 361, 105),
      SentMessage(*this, nullptr, "SentMessage", 24, 168, 145, 25),
      NotSentMessage(*this, nullptr, "NotSentMessage", 192, 168, 145, 25) {
  border = ui::BorderStyle::Dialog;
  systemMenu = false;
}

void TfrmMail::SentMessageClick() {}
void TfrmMail::NotSentMessageClick() {}
