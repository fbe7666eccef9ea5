#include "report/Report.h"

#include "startup/Unit1.h"

// Placeholder until the report is built.
std::string BuildReportText() { return {}; }
void SendReportMail(SmtpClient&, MailMessage&, const std::vector<std::string>&, const std::string&) {}
void TfrmMain::btnReportClick() {}
struct SmtpClient::Impl {};
SmtpClient::SmtpClient() = default;
SmtpClient::~SmtpClient() = default;
