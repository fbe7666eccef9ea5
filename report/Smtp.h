// The mail message and the SMTP client of the report mail.
#pragma once

#include <cstddef>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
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

// The connection a client talks through: a TCP stream (platform/net.h) in the
// program. The same contract as net::TcpStream: each wait bounded by its
// timeout (0: none), net::TimeoutError when it runs out, std::runtime_error for
// any other failure, and an empty Receive once the peer has closed.
class SmtpTransport {
 public:
  virtual ~SmtpTransport() = default;
  virtual void Connect(const std::string& host, int port, unsigned timeoutMs) = 0;
  virtual bool IsOpen() const = 0;
  // As many of the bytes as the system takes at once; 0 after a wait for room.
  virtual std::size_t Send(std::string_view bytes, unsigned timeoutMs) = 0;
  // True when a Receive would not wait (bytes or the peer's close are there).
  virtual bool HasInput() = 0;
  virtual std::string Receive(std::size_t maxBytes, unsigned timeoutMs) = 0;
  virtual std::string LocalAddress() const = 0;
  virtual void Close() = 0;
};

// A small SMTP client (RFC 5321) without authentication. Every failure
// throws std::runtime_error carrying the server's or the system's text.
//
// It says one thing at a time and waits for the answer: anything the server
// sends ahead of the client's next command (or of the message) is a
// protocol error that ends the session, since a reply read out of turn would
// be taken for the answer to something it does not answer.
//
// Every wait is bounded: the connection attempt (name lookup included) by
// connectTimeoutMs, each server reply (and each wait to hand data to the
// system) by readTimeoutMs, and the whole session, from the start of Connect
// to the end of Disconnect, by sessionTimeoutMs. 0 leaves a bound out.
class SmtpClient {
 public:
  SmtpClient();  // over TCP
  explicit SmtpClient(std::unique_ptr<SmtpTransport> transport);
  ~SmtpClient();
  SmtpClient(const SmtpClient&) = delete;
  SmtpClient& operator=(const SmtpClient&) = delete;

  std::string host;
  int port = 25;
  unsigned connectTimeoutMs = 15000;
  unsigned readTimeoutMs = 30000;
  unsigned sessionTimeoutMs = 60000;
  // The name given in EHLO/HELO; empty: the local address as an address literal.
  std::string heloName;

  // Starts the session: opens the connection and carries out the opening
  // exchange (greeting, EHLO, or HELO when the server does not know EHLO);
  // on failure closes whatever it opened and throws.
  void Connect();
  // True between a successful Connect and the end of the session (Disconnect,
  // a broken connection, or a failed transaction, after which only QUIT is sent).
  bool Connected() const;
  // One mail transaction: sender, the message's recipients, the message.
  void Send(const MailMessage& message);
  // QUIT when the connection is still open and in step, then close. Never throws.
  void Disconnect();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The message as it goes out: header fields, an empty line and the body
// (Content-Transfer-Encoding base64), every line ending in CR LF. Each body
// line, in the message's character set, ends in CR LF before it is encoded.
std::string FormatMailMessage(const MailMessage& message, std::time_t when);

// What follows DATA: the message with every line ending in CR LF, lines that
// begin with "." doubled in front, and the closing "." line.
std::string SmtpDataBlock(const std::string& message);
