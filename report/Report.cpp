#include "startup/Unit1.h"

// Placeholder until the report is built.
void TfrmMain::btnReportClick() {}
struct SmtpClient::Impl {};
SmtpClient::SmtpClient() = default;
SmtpClient::~SmtpClient() = default;
