// The mail message and the SMTP client of the report mail.
#pragma once

#include <memory>
#include <string>
#include <vector>

// A plain-text mail. Texts are UTF-8; the body goes out in `charset`.
struct MailMessage {
  std::string fromName = "NOC";
  std::string fromAddress;
  std::string charset = "windows-1251";
  std::string contentType = "text/plain";
  std::string subject;
  std::vector<std::string> body{"Testing SMTP"};
  std::vector<std::string> recipients;
};

// A small SMTP client (RFC 5321) without authentication. Every failure
// throws std::runtime_error carrying the server's or the system's text.
class SmtpClient {
 public:
  SmtpClient();
  ~SmtpClient();
  SmtpClient(const SmtpClient&) = delete;
  SmtpClient& operator=(const SmtpClient&) = delete;

  std::string host;
  int port = 25;
  unsigned connectTimeoutMs = 15000;
  unsigned readTimeoutMs = 30000;

  // Opens the connection and carries out the opening exchange; on failure
  // closes whatever it opened and throws.
  void Connect();
  bool Connected() const;
  // One mail transaction: sender, the message's recipients, the message.
  void Send(const MailMessage& message);
  // QUIT when the connection is still open, then close. Never throws.
  void Disconnect();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
