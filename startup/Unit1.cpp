#include "startup/Unit1.h"

#include "OperatorSettings.h"
#include "capture/NetConfigParser.h"
#include "capture/NetshCommands.h"
#include "capture/WorkingFiles.h"
#include "help/Unit3.h"
#include "report/Report.h"
#include "report/Unit2.h"
#include "startup/EnvironmentProbe.h"
#include "state/RunState.h"

std::string ShortHelpText() {
  return "Программа переключает настройки TCP/IP на авто-определение.\r\n"
         "В окне отображаются все соединения,  имеющиеся в Вашей \r\n"
         "системе, галочкой отмечено то соединение, в котором найден \r\n"
         "IP-адрес принадлежащий сети ООО \"Орвеск Телеком\"\r\n"
         "\r\n"
         "Вопросы и пожелания присылайте в техподдержку ООО \"Орвеск Телеком\".";
}

TfrmMain::TfrmMain(RunState& state)
    : ui::Form("frmMain", kMainCaption, 576, 255),
      rs(state),
      btnStart(*this, nullptr, "btnStart", 500, 134, 69, 25),
      lstNetConn(*this, nullptr, "lstNetConn", 4, 4, 565, 121),
      grpInfo(*this, nullptr, "grpInfo", 5, 129, 140, 96),
      lblIP(*this, &grpInfo, "lblIP", 8, 22, 0, 0),
      lblgw(*this, &grpInfo, "lblgw", 8, 38, 0, 0),
      lbldns1(*this, &grpInfo, "lbldns1", 8, 54, 0, 0),
      lbldns2(*this, &grpInfo, "lbldns2", 8, 70, 0, 0),
      ip(*this, &grpInfo, "ip", 56, 22, 0, 0),
      gw(*this, &grpInfo, "gw", 56, 38, 0, 0),
      ns1(*this, &grpInfo, "ns1", 56, 54, 0, 0),
      ns2(*this, &grpInfo, "ns2", 56, 70, 0, 0),
      grpHelp(*this, nullptr, "grpHelp", 152, 129, 345, 120),
      mmoHelp(*this, &grpHelp, "mmoHelp", 5, 16, 337, 97),
      btnReport(*this, nullptr, "btnReport", 500, 221, 69, 22),
      btnHelp(*this, nullptr, "btnHelp", 500, 169, 69, 22),
      lblOS(*this, nullptr, "lblOS", 59, 232, 0, 0),
      tmrMain(*this),
      lblUOS(*this, nullptr, "lblUOS", 8, 232, 0, 0) {
  border = ui::BorderStyle::Single;
  position = ui::Position::ScreenCenter;
  onCloseQuery = [this] { return FormCloseQuery(); };
  onClose = [this] { FormClose(); };
  onEndSession = [this] { FormEndSession(); };

  btnStart.SetCaption("Запустить");
  btnStart.hint = "Запустить сброс выделенных соединений";
  btnStart.SetEnabled(false);
  btnStart.isDefault = true;
  btnStart.tabOrder = 0;
  btnStart.SetFont({"MS Sans Serif", 8, true, ui::clRed, ui::RUSSIAN_CHARSET});
  btnStart.onClick = [this] { btnStartClick(); };

  lstNetConn.hint = "Все сетевые соединения, которые есть в Вашей системе.";
  lstNetConn.checkBoxes = true;
  lstNetConn.readOnly = true;
  lstNetConn.imageListResource = kImageListResource;
  lstNetConn.tabOrder = 3;
  lstNetConn.onClick = [this] { lstNetConnClick(); };
  lstNetConn.onSelectItem = [this](int item, bool selected) { lstNetConnSelectItem(item, selected); };
  lstNetConn.onData = [this](int item) { lstNetConnData(item); };

  grpInfo.SetCaption("Соединение: ");
  grpInfo.hint = "Сетевые настройки для выбранного соединения";
  grpInfo.tabOrder = 4;
  lblIP.SetCaption("IP-адрес:");
  lblgw.SetCaption("Шлюз:");
  lbldns1.SetCaption("DNS1:");
  lbldns2.SetCaption("DNS2:");
  ip.SetCaption("ip");
  gw.SetCaption("gw");
  ns1.SetCaption("ns1");
  ns2.SetCaption("ns2");

  grpHelp.SetCaption(" Краткая информация: ");
  grpHelp.hint = "Краткая справка по программе";
  grpHelp.tabOrder = 5;
  mmoHelp.SetText(ShortHelpText());
  mmoHelp.hint = "Краткая информация";
  mmoHelp.readOnly = true;
  mmoHelp.border = false;
  mmoHelp.color = ui::clBtnFace;
  mmoHelp.wordWrap = true;
  mmoHelp.tabOrder = 0;
  mmoHelp.SetFont({"MS Sans Serif", 8, false, ui::clWindowText, ui::RUSSIAN_CHARSET});

  btnReport.SetCaption("Отчет");
  btnReport.hint = "Просмотреть отчет о проделанной работе";
  btnReport.SetVisible(false);
  btnReport.SetEnabled(false);
  btnReport.tabOrder = 1;
  btnReport.onClick = [this] { btnReportClick(); };

  btnHelp.SetCaption("Помощь");
  btnHelp.hint = "Показать помощь";
  btnHelp.tabOrder = 2;
  btnHelp.onClick = [this] { btnHelpClick(); };

  lblOS.SetCaption("lblOS");
  lblUOS.SetCaption("Ваша ОС:");

  tmrMain.interval = 1000;
  tmrMain.SetEnabled(false);
  tmrMain.onTimer = [this] { tmrMainTimer(); };

  icmpcl.host = settings::CheckHost;
  icmpcl.receiveTimeoutMs = 3000;
  icmpcl.onReply = [this](const icmp::Reply& r) { icmpclReply(r); };

  SetUpMailComponents(IdSMTP, IdMessage);

  rs.frmMain = this;
  // The creation event: an error escaping start-up ends it and is reported.
  ui::Guard([this] { FormCreate(); });
}

void TfrmMain::FormCreate() {
  btnStart.font.color = ui::clRed;
  btnStart.SetFont(btnStart.font);

  // The tray-client probe's registry read stays first (a bad value ends
  // start-up here). Its search walks the whole Program Files tree: it starts
  // once the window is shown and painted, on a thread of its own, so that the
  // window neither waits for it nor shares the machine with it. Nothing reads
  // its result before the report.
  const std::string programFiles = GetProgramFilesDir();
  if (!ProbeOs(rs)) {
    ui::ShowMessage("С этой версией Windows программа не работает!");
    ui::app::Terminate();
    return;
  }
  trayClientSearch.Plan(programFiles);
  ui::app::WhenIdle([this] { trayClientSearch.Start(); });
  ProbeOsName(rs);
  lblOS.SetCaption(rs.OsName);
  ProbeVersion(rs);
  SetCaption(std::string(kMainCaption) + " - вер." + rs.ProgramVersion);

  const PrepareOutcome prepared = PrepareWorkingFiles(rs, workingFiles);
  if (prepared != PrepareOutcome::Ready) {
    ui::ShowMessage(PrepareFailureText(prepared, rs.TempDir));
    ui::app::Terminate();
    return;
  }

  ConnListView view = ConnView();
  const ListingResult listed = ParseNetConfig(rs, view, workingFiles.listing);
  if (listed.outcome == ListingOutcome::NotOpened) {
    ui::ShowMessage(kWriteFailureMessage);
    ui::app::Terminate();
    return;
  }
  // The user learns that the list may lack connections; the lines read decide as usual.
  if (listed.incomplete) ui::ShowMessage(kListingReadErrorMessage);
  if (listed.outcome == ListingOutcome::NoMatch) {
    ui::MessageDlg(NoMatchMessage(), ui::DlgType::Information, ui::mbAbort, 0);
    Hide();
    Close();
    ui::app::Terminate();
  }
}

bool TfrmMain::FormCloseQuery() {
  if (MayClose(rs)) return true;
  ui::MessageDlg(kWaitForCheckMessage, ui::DlgType::Information, ui::mbOK, ui::mbOK);
  return false;
}

void TfrmMain::FormClose() {
  if (workingFiles.listing.IsOpen()) workingFiles.listing.Close();
  if (!RemoveWorkingFiles(rs.TempDir)) ui::ShowMessage(kCleanupFailureMessage + rs.TempDir);
}

void TfrmMain::FormEndSession() {
  // During a switch-over the dump and restore.cmd are the subscriber's only
  // copy of the old settings: they stay for the next session.
  if (rs.SwitchInProgress) return;
  if (workingFiles.listing.IsOpen()) workingFiles.listing.Close();
  // As at close, but with no message: nobody is left to read it.
  RemoveWorkingFiles(rs.TempDir);
}

void TfrmMain::lstNetConnClick() {
  ConnListView view = ConnView();
  CollectMarks(rs, view);
}

void TfrmMain::lstNetConnSelectItem(int item, bool /*selected*/) {
  ConnListView view = ConnView();
  ShowConnection(rs, view, item);
}

void TfrmMain::lstNetConnData(int item) {
  ConnListView view = ConnView();
  TickConnection(rs, view, item);
}

void TfrmMain::btnStartClick() {
  std::string refusal;
  switch (CheckStart(rs, refusal)) {
    case StartCheck::NoDump:
      ui::MessageDlg(NoDumpWarning(), ui::DlgType::Warning, ui::mbOK, ui::mbOK);
      return;
    case StartCheck::UnsafeName:
      ui::ShowMessage(refusal);
      return;
    case StartCheck::Ready:
      break;
  }
  if (ui::MessageDlg("Применить новые настройки?", ui::DlgType::Confirmation, ui::mbYes | ui::mbNo,
                     ui::mbYes) == ui::ModalResult::No)
    return;
  SwitchView parts = SwitchParts();
  const ScriptOutcome written = BeginSwitchOver(rs, parts);
  if (written != ScriptOutcome::Written)
    ui::ShowErrorReport(ScriptFailureText(written, rs.TempDir + netsh::kSwitchScript));
}

void TfrmMain::tmrMainTimer() {
  SwitchView parts = SwitchParts();
  switch (CountdownTick(rs, parts)) {
    case CountdownOutcome::Counting:
    case CountdownOutcome::RollbackEnded:
      return;
    case CountdownOutcome::NetworkUp:
      ui::MessageDlg("Переход на DHCP успешно завершен", ui::DlgType::Information, ui::mbOK, 0);
      AwaitTrayClient();
      rs.ReportText = BuildReportText(rs);
      SendReportMail(IdSMTP, IdMessage, {rs.ReportText}, settings::AutoReportRecipient, rs.SwitchedIPs);
      return;
    case CountdownOutcome::NetworkDown:
      if (ui::SystemMessageBox(kRollbackQuestion, "Подтверждение", ui::MB_YESNO | ui::MB_ICONSTOP) ==
          ui::IDNO) {
        rs.SwitchInProgress = false;  // the user keeps the new settings
        return;
      }
      StartRollback(rs, parts);
      return;
  }
}

void TfrmMain::icmpclReply(const icmp::Reply& reply) { EchoReplied(rs, reply); }

void TfrmMain::btnReportClick() {
  if (!rs.frmMail) return;
  AwaitTrayClient();
  rs.frmMail->ShowReport(BuildReportText(rs));
}

void TfrmMain::AwaitTrayClient() {
  // A search still running holds the window until it ends.
  ui::WaitCursor busy;
  trayClientSearch.Await(rs);
}

void TfrmMain::btnHelpClick() {
  if (rs.frmHelp) rs.frmHelp->ShowModal();
}
