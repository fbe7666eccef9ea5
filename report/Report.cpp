#include "report/Report.h"

#include "OperatorSettings.h"
#include "platform/ui.h"

namespace {

// The fixed pieces of the report.
constexpr const char* kCountLine = "Найдено сетевых соединений: ";
constexpr const char* kCountLineEnd = ".";
constexpr const char* kSwitchedLine = "Из них ";
constexpr const char* kSwitchedLineEnd = " было переключено на DHCP";
constexpr const char* kAddressLine = "IP ";
constexpr const char* kSuccessSentence = " успешно переведен на DHCP.";
constexpr const char* kFailureSentence = " НЕ переведен на DHCP, необходимо связаться с абонентом.";
constexpr const char* kSystemLine = "Версия ОС:";
constexpr const char* kRuleLine = "---";
constexpr const char* kSignature = "Orvesk Telecom Nelvora Ver. ";

// Drops every leading and trailing character up to the blank (control
// characters and NUL included). Such characters are single bytes in UTF-8,
// so working on bytes gives the same result as on Windows-1251 text.
std::string Trimmed(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
  return s.substr(b, e - b);
}

}  // namespace

std::string BuildReportText(const RunState& rs) {
  std::string r;
  r += kCountLine;
  r += std::to_string(static_cast<unsigned>(rs.ConnCount));
  r += kCountLineEnd;
  r += ReportLineBreak;
  r += kSwitchedLine;
  r += std::to_string(static_cast<unsigned>(rs.SwitchedCount));
  r += kSwitchedLineEnd;
  r += ReportLineBreak;
  r += kAddressLine;
  r += Trimmed(rs.SwitchedIPs);
  r += rs.PingOk ? kSuccessSentence : kFailureSentence;
  r += ReportLineBreak;
  r += kSystemLine;
  r += rs.OsName;
  r += ReportLineBreak;
  r += rs.TrayClientStatus;
  r += ReportLineBreak;
  r += ReportLineBreak;
  r += kRuleLine;
  r += ReportLineBreak;
  r += kSignature;
  r += Trimmed(rs.ProgramVersion);
  return r;
}

void SetUpMailComponents(SmtpClient& client, MailMessage& message) {
  message.fromName = settings::MailFromName;
  message.fromAddress = settings::MailFrom;
  client.host = settings::SmtpHost;
  client.port = settings::SmtpPort;
  client.sessionTimeoutMs = settings::SmtpSendTimeout * 1000;
}

void SendReportMail(SmtpClient& client, MailMessage& message, const std::vector<std::string>& body,
                    const std::string& recipient, const std::string& switchedIPs) {
  // The send holds the window until it ends, whichever way that is.
  ui::WaitCursor busy;
  client.host = settings::SmtpHost;
  client.port = settings::SmtpPort;
  client.Connect();  // on failure it has closed what it opened
  // From here on the session ends with the sequence, whichever way that is.
  struct EndSession {
    SmtpClient& c;
    ~EndSession() { c.Disconnect(); }
  } endSession{client};
  message.subject = MailSubjectPrefix + switchedIPs;
  message.body = body;
  message.recipients.clear();
  message.recipients.push_back(recipient);
  client.Send(message);
}
