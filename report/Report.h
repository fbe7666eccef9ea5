// The result report and its delivery by mail.
#pragma once

#include <string>
#include <vector>

#include "report/Smtp.h"
#include "state/RunState.h"

// The report's line separator: LF, then CR (not the usual CR LF).
inline constexpr const char* ReportLineBreak = "\n\r";
// Every report mail's subject begins with this (two blanks at the end).
inline constexpr const char* MailSubjectPrefix = "Changing IP to DHCP  ";

// The report of the run so far, composed from the run state (UTF-8; it goes
// out in Windows-1251).
std::string BuildReportText(const RunState& rs);

// Gives an SMTP client and a mail message the settings both windows' pairs share.
void SetUpMailComponents(SmtpClient& client, MailMessage& message);

// Connects, sets subject (the prefix, then the switched addresses), body and
// the one recipient, sends, disconnects. Failures throw (the caller's error
// report shows them).
void SendReportMail(SmtpClient& client, MailMessage& message, const std::vector<std::string>& body,
                    const std::string& recipient, const std::string& switchedIPs);
