// The switch-over to DHCP and what follows it.
#pragma once

#include <string>

#include "platform/icmp.h"
#include "platform/ui.h"
#include "report/Smtp.h"

// A UTF-8 text in the system's OEM code page, the one the command
// interpreter reads script files in. Empty in, empty out.
std::string ToOemText(const std::string& text);

// The main window's parts the switch-over works on.
struct SwitchView {
  ui::Button& start;   // counts the seconds down in its caption
  ui::Button& report;  // enabled once a countdown ends
  ui::Timer& timer;    // one tick a second
  icmp::EchoClient& echo;
  SmtpClient& smtp;
  MailMessage& message;
};

// The warning when this run's dump is missing: Start changes nothing then.
std::string NoDumpWarning();

// Start: checks, asks, writes the switch-over script, starts it and the countdown.
void StartSwitchOver(SwitchView& v);
// One second of a countdown; its end checks the network or ends the rollback.
void CountdownTick(SwitchView& v);
// The echo's answer.
void EchoReplied(const icmp::Reply& reply);
// Whether the main window may close now: not while a switch-over runs (the
// reason is shown).
bool MayClose();
