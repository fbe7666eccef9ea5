// The main window.
#pragma once

#include <cstdint>
#include <string>

#include "capture/ConnList.h"
#include "capture/WorkingFiles.h"
#include "platform/icmp.h"
#include "platform/ui.h"
#include "report/Smtp.h"
#include "startup/EnvironmentProbe.h"
#include "state/RunState.h"
#include "switchover/Switchover.h"

// Image list resources: the two 32 x 32 connection pictures (wired, wireless).
inline constexpr int kImageListResource = 200;

class TfrmMain : public ui::Form {
 public:
  // Runs the whole start-up over `state`, which the window keeps.
  explicit TfrmMain(RunState& state);

  RunState& rs;

  ui::Button btnStart;
  ui::ListView lstNetConn;
  ui::GroupBox grpInfo;
  ui::Label lblIP, lblgw, lbldns1, lbldns2;
  ui::Label ip, gw, ns1, ns2;
  ui::GroupBox grpHelp;
  ui::Memo mmoHelp;
  ui::Button btnReport;
  ui::Button btnHelp;
  ui::Label lblOS;
  ui::Timer tmrMain;
  ui::Label lblUOS;
  icmp::EchoClient icmpcl;
  MailMessage IdMessage;
  SmtpClient IdSMTP;
  // The working files open now; the listing stays open until the window closes.
  WorkingFiles workingFiles;
  // The countdown's seconds so far.
  int32_t TickCount = 0;
  // The tray-client search, which the report waits for.
  TrayClientSearch trayClientSearch;

  // Start-up, run while the window is being created.
  void FormCreate();
  // Before a close: refused while a switch-over runs.
  bool FormCloseQuery();
  // Close: closes the listing and removes the working files.
  void FormClose();
  // Log-off or shutdown: the working files go as at close, but not during a switch-over.
  void FormEndSession();

  void lstNetConnClick();
  void lstNetConnSelectItem(int item, bool selected);
  void lstNetConnData(int item);
  void btnStartClick();
  void tmrMainTimer();
  void icmpclReply(const icmp::Reply& reply);
  void btnReportClick();
  void btnHelpClick();

 private:
  // The tray-client search's result into the run state, before a report.
  void AwaitTrayClient();
  // The controls each module's functions work on.
  ConnListView ConnView() { return {lstNetConn, btnStart, ip, gw, ns1, ns2}; }
  SwitchView SwitchParts() {
    return {btnStart, btnReport, tmrMain, icmpcl, workingFiles.switchScript, TickCount};
  }
};

// The window's caption before start-up adds the version.
inline constexpr const char* kMainCaption = "Сброс настроек TCP/IP на работу через DHCP-протокол";
// The short text of mmoHelp, lines joined by CR LF.
std::string ShortHelpText();
