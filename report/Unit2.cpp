#include "report/Unit2.h"

#include "OperatorSettings.h"
#include "report/Report.h"

TfrmMail::TfrmMail(const RunState& state)
    : ui::Form("frmMail", "Отправка сообщения", 375, 203),
      rs(state),
      lblText(*this, nullptr, "lblText", 8, 0, 346, 52),
      sntTxt(*this, nullptr, "sntTxt", 8, 56, 361, 105),
      SentMessage(*this, nullptr, "SentMessage", 24, 168, 145, 25),
      NotSentMessage(*this, nullptr, "NotSentMessage", 192, 168, 145, 25) {
  border = ui::BorderStyle::Dialog;
  systemMenu = false;
  position = ui::Position::ScreenCenter;
  font = ui::Font{};  // MS Sans Serif, 8 pt
  onClose = [this] { FormClose(); };

  lblText.autoSize = false;  // keeps its box; the text wraps inside it
  lblText.wordWrap = true;
  lblText.SetCaption(kMailDialogText);

  sntTxt.readOnly = true;
  sntTxt.wordWrap = true;
  sntTxt.SetText("");
  sntTxt.tabOrder = 0;

  SentMessage.SetCaption("Отправить сообщение");
  SentMessage.tabOrder = 1;
  SentMessage.onClick = [this] { SentMessageClick(); };

  NotSentMessage.SetCaption("Не отправлять сообщение");
  NotSentMessage.tabOrder = 2;
  NotSentMessage.onClick = [this] { NotSentMessageClick(); };

  SetUpMailComponents(IdSMTP, IdMessage);
}

void TfrmMail::ShowReport(const std::string& report) {
  sntTxt.SetLine(0, report);
  ShowModal();
}

void TfrmMail::SentMessageClick() {
  if (mainWindow) mainWindow->SetEnabled(false);
  // A failure leaves here at once: the dialog stays open, btnReport enabled.
  SendReportMail(IdSMTP, IdMessage, sntTxt.Lines(), settings::DialogReportRecipient, rs.SwitchedIPs);
  if (reportButton) reportButton->SetEnabled(false);
  Close();
}

void TfrmMail::NotSentMessageClick() {
  if (ui::SystemMessageBox("Уверены, что не хотите отправить сообщение в техническую поддержку?",
                           "Подтверждение", ui::MB_YESNO | ui::MB_ICONSTOP) != ui::IDYES)
    return;
  sntTxt.SetLine(0, "");
  sntTxt.SetLine(1, "");  // the rows as they stand after the first was emptied
  Close();
}

void TfrmMail::FormClose() {
  // Disabling the main window for the send is not undone anywhere else; a
  // window left disabled would never take input again.
  if (mainWindow) mainWindow->SetEnabled(true);
}
