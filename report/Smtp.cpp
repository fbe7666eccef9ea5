// A strict SMTP client (RFC 5321) and the composition of a plain-text MIME
// message (RFC 5322, RFC 2045-2047).
#include "report/Smtp.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "platform/codepage.h"
#include "platform/net.h"

namespace {

using Clock = std::chrono::steady_clock;

// A reply line may hold 512 octets, CR LF included (RFC 5321, 4.5.3.1.5).
constexpr std::size_t kMaxReplyLine = 512;
// More lines than this in one reply is no reply any more.
constexpr std::size_t kMaxReplyLines = 100;
// QUIT is a courtesy: its reply is not worth a long wait.
constexpr unsigned kQuitWaitMs = 5000;
// Bytes are known to be there when this wait is used: it only guards the call.
constexpr unsigned kPeekWaitMs = 1000;
// Of a reply that came out of turn, the error text shows this many characters.
constexpr std::size_t kShownEarlyText = 100;
// RFC 5322, 2.1.1: no header line longer than this, CR LF excluded.
constexpr std::size_t kMaxHeaderLine = 998;

// The server's text as it may appear in an error report: printable ASCII only.
std::string Printable(std::string_view s) {
  std::string out;
  for (unsigned char c : s) out += c == '\t' ? ' ' : (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  return out;
}

// The connection can no longer be trusted: it is closed without QUIT.
struct BrokenSession : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// The server refused something; the session can still end with QUIT.
struct NegativeReply : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Reply {
  int code = 0;
  std::string text;  // every line's text, joined by blanks

  std::string Show() const { return std::to_string(code) + (text.empty() ? "" : " " + text); }
};

bool ValidAddress(const std::string& a) {
  if (a.empty() || a.size() > 254) return false;
  for (unsigned char c : a)
    if (c <= 0x20 || c >= 0x7F || c == '<' || c == '>') return false;
  return true;
}

void CheckAddress(const std::string& a) {
  if (!ValidAddress(a)) throw std::runtime_error("Недопустимый адрес почты: \"" + Printable(a) + "\"");
}

bool IsCharset(const std::string& charset, const char* name) {
  if (charset.size() != std::string_view(name).size()) return false;
  for (std::size_t i = 0; i < charset.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(charset[i])) != name[i]) return false;
  return true;
}

// UTF-8 text in the message's character set.
std::string Encode(const std::string& text, const std::string& charset) {
  if (IsCharset(charset, "windows-1251")) return cp::Utf8ToCp1251(text);
  if (IsCharset(charset, "utf-8")) return text;
  throw std::runtime_error("Неизвестная кодировка письма: " + Printable(charset));
}

std::string Base64(std::string_view bytes) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += abc[v >> 18];
    out += abc[(v >> 12) & 63];
    out += abc[(v >> 6) & 63];
    out += abc[v & 63];
  }
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += abc[v >> 18];
    out += abc[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? abc[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

bool PlainHeaderText(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c >= 0x7F) return false;
  // A text that looks like an encoded word would be decoded by the reader.
  return s.find("=?") == std::string::npos;
}

// An unstructured header field. Printable ASCII stays as it is (folded only
// past the hard line limit, at a blank, so unfolding gives back the same
// text); anything else goes out as RFC 2047 encoded words.
std::string HeaderField(const std::string& name, const std::string& text, const std::string& charset) {
  std::string line = name + ": ";
  if (PlainHeaderText(text)) {
    std::string out;
    std::string rest = line + text;
    while (rest.size() > kMaxHeaderLine) {
      std::size_t cut = rest.rfind(' ', kMaxHeaderLine);
      if (cut == std::string::npos || cut <= name.size() + 1) break;
      out += rest.substr(0, cut) + "\r\n";
      rest.erase(0, cut);  // the blank begins the continuation line
    }
    return out + rest + "\r\n";
  }
  const std::string bytes = Encode(text, charset);
  const std::string prefix = "=?" + charset + "?B?";
  // An encoded word holds at most 75 characters (RFC 2047, 2).
  const std::size_t room = 75 - prefix.size() - 2;
  const std::size_t perWord = room / 4 * 3;
  std::size_t pos = 0;
  bool first = true;
  do {
    std::size_t n = std::min(perWord, bytes.size() - pos);
    // Keep a UTF-8 character in one word.
    if (IsCharset(charset, "utf-8"))
      while (n > 0 && pos + n < bytes.size() && (static_cast<unsigned char>(bytes[pos + n]) & 0xC0) == 0x80)
        --n;
    line += (first ? "" : "\r\n ") + prefix + Base64(std::string_view(bytes).substr(pos, n)) + "?=";
    first = false;
    pos += n;
  } while (pos < bytes.size());
  return line + "\r\n";
}

std::string Mailbox(const std::string& name, const std::string& address, const std::string& charset) {
  if (name.empty()) return address;
  std::string shown;
  if (PlainHeaderText(name)) {
    shown = "\"";
    for (char c : name) {
      if (c == '"' || c == '\\') shown += '\\';
      shown += c;
    }
    shown += '"';
  } else {
    std::string field = HeaderField("X", name, charset);  // "X: =?..?=\r\n"
    shown = field.substr(3, field.size() - 5);
  }
  return shown + " <" + address + ">";
}

// RFC 5322, 3.3: "Tue, 05 Mar 2024 14:07:09 +0300", in local time.
std::string DateField(std::time_t when) {
  std::tm local = *std::localtime(&when);
  std::tm utc = *std::gmtime(&when);
  int days =
      local.tm_year != utc.tm_year ? (local.tm_year > utc.tm_year ? 1 : -1) : local.tm_yday - utc.tm_yday;
  int offset = days * 1440 + (local.tm_hour - utc.tm_hour) * 60 + (local.tm_min - utc.tm_min);
  static const char* dayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Zero-padded decimals by hand: printf's formatter would weigh more in the
  // exe than the whole mail client. Every number here is non-negative.
  auto digits = [](int value, std::size_t width) {
    std::string s = std::to_string(value);
    return std::string(s.size() < width ? width - s.size() : 0, '0') + s;
  };
  return std::string(dayNames[local.tm_wday % 7]) + ", " + digits(local.tm_mday, 2) + " " +
         monthNames[local.tm_mon % 12] + " " + digits(local.tm_year + 1900, 4) + " " +
         digits(local.tm_hour, 2) + ":" + digits(local.tm_min, 2) + ":" + digits(local.tm_sec, 2) + " " +
         (offset < 0 ? '-' : '+') + digits(std::abs(offset) / 60, 2) + digits(std::abs(offset) % 60, 2);
}

}  // namespace

std::string FormatMailMessage(const MailMessage& m, std::time_t when) {
  CheckAddress(m.fromAddress);
  std::string to;
  for (const auto& r : m.recipients) {
    CheckAddress(r);
    to += (to.empty() ? "" : ", ") + r;
  }
  for (const std::string* token : {&m.charset, &m.contentType})
    if (token->empty() || !PlainHeaderText(*token) || token->find_first_of(" ;\"") != std::string::npos)
      throw std::runtime_error("Недопустимый заголовок письма: \"" + Printable(*token) + "\"");

  std::string out;
  out += "From: " + Mailbox(m.fromName, m.fromAddress, m.charset) + "\r\n";
  if (!to.empty()) out += "To: " + to + "\r\n";
  out += HeaderField("Subject", m.subject, m.charset);
  out += "Date: " + DateField(when) + "\r\n";
  out += "MIME-Version: 1.0\r\n";
  out += "Content-Type: " + m.contentType + "; charset=" + m.charset + "\r\n";
  out += "Content-Transfer-Encoding: base64\r\n";
  out += "\r\n";
  std::string body;
  for (const auto& line : m.body) body += Encode(line, m.charset) + "\r\n";
  const std::string encoded = Base64(body);
  for (std::size_t i = 0; i < encoded.size(); i += 76) out += encoded.substr(i, 76) + "\r\n";
  return out;
}

std::string SmtpDataBlock(const std::string& message) {
  std::string out;
  std::size_t pos = 0;
  while (pos < message.size()) {
    std::size_t end = message.find_first_of("\r\n", pos);
    std::string_view line(message.data() + pos, (end == std::string::npos ? message.size() : end) - pos);
    if (!line.empty() && line.front() == '.') out += '.';
    out += line;
    out += "\r\n";
    if (end == std::string::npos) break;
    // A CR LF pair, a lone CR or a lone LF each end one line.
    pos = end + (message.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return out + ".\r\n";
}

namespace {

class TcpTransport final : public SmtpTransport {
 public:
  void Connect(const std::string& host, int port, unsigned timeoutMs) override {
    stream_.Connect(host, port, timeoutMs);
  }
  bool IsOpen() const override { return stream_.IsOpen(); }
  std::size_t Send(std::string_view bytes, unsigned timeoutMs) override {
    return stream_.Send(bytes, timeoutMs);
  }
  bool HasInput() override { return stream_.Readable(); }
  std::string Receive(std::size_t maxBytes, unsigned timeoutMs) override {
    return stream_.Receive(maxBytes, timeoutMs);
  }
  std::string LocalAddress() const override { return stream_.LocalAddress(); }
  void Close() override { stream_.Close(); }

 private:
  net::TcpStream stream_;
};

// One bound on waiting: its figure and when it runs out.
struct Limit {
  unsigned ms = 0;  // 0: no bound
  Clock::time_point end{};

  static Limit From(unsigned ms) { return {ms, Clock::now() + std::chrono::milliseconds(ms)}; }
};

// How long the next wait may last, and the bound that decides it.
struct Budget {
  unsigned waitMs = 0;  // 0: no bound
  unsigned figure = 0;  // the deciding bound as set, for the error text
  bool spent = false;   // that bound has run out already
};

}  // namespace

struct SmtpClient::Impl {
  Impl(SmtpClient& o, std::unique_ptr<SmtpTransport> t)
      : owner(o), transport(std::move(t)), stream(*transport) {}
  SmtpClient& owner;
  std::unique_ptr<SmtpTransport> transport;
  SmtpTransport& stream;
  std::string pending;  // received and not yet read
  bool ready = false;
  Limit session;  // the bound on the whole session, set by Connect

  void Drop() {
    stream.Close();
    pending.clear();
    ready = false;
  }

  // The earlier of a step's own bound and the session's.
  Budget BudgetFor(const Limit& step) const {
    Budget b;
    bool bounded = false;
    long long best = 0;
    for (const Limit* l : {&step, &session}) {
      if (l->ms == 0) continue;
      const long long left = std::chrono::ceil<std::chrono::milliseconds>(l->end - Clock::now()).count();
      if (!bounded || left < best) {
        best = left;
        b.figure = l->ms;
        bounded = true;
      }
    }
    if (!bounded) return b;
    if (best <= 0) {
      b.spent = true;
      return b;
    }
    b.waitMs = static_cast<unsigned>(best);
    return b;
  }

  // The client speaks only when spoken to and the server only when asked:
  // whatever it sent beyond the reply just read came ahead of our next
  // command, and would be taken for that command's answer.
  void RefuseEarlyInput() {
    if (pending.empty()) {
      try {
        if (!stream.HasInput()) return;
        pending = stream.Receive(1024, kPeekWaitMs);
      } catch (const net::TimeoutError&) {
        return;  // nothing came after all
      } catch (const std::exception& e) {
        throw BrokenSession(e.what());
      }
      if (pending.empty()) throw BrokenSession("Сервер SMTP разорвал соединение");
    }
    std::string first = pending.substr(0, pending.find_first_of("\r\n"));
    if (first.size() > kShownEarlyText) first = first.substr(0, kShownEarlyText) + "...";
    throw BrokenSession("Сервер SMTP ответил не в свой черед: \"" + Printable(first) + "\"");
  }

  // Each wait for room in the system is bounded by stepMs and by the session.
  void Write(std::string_view bytes, unsigned stepMs) {
    while (!bytes.empty()) {
      // Before every hand-over: the message may be large, and a reply that
      // arrives while it goes out is as early as one that came with the last.
      RefuseEarlyInput();
      const Budget b = BudgetFor(Limit::From(stepMs));
      const std::string late = "Сервер SMTP не принял данные за " + net::DurationText(b.figure);
      if (b.spent) throw BrokenSession(late);
      try {
        bytes.remove_prefix(stream.Send(bytes, b.waitMs));
      } catch (const net::TimeoutError&) {
        throw BrokenSession(late);
      } catch (const std::exception& e) {
        throw BrokenSession(e.what());
      }
    }
  }

  std::string ReadLine(const Limit& step) {
    while (true) {
      std::size_t lf = pending.find('\n');
      if (lf != std::string::npos ? lf + 1 > kMaxReplyLine : pending.size() >= kMaxReplyLine)
        throw BrokenSession("Сервер SMTP прислал строку ответа длиннее " + std::to_string(kMaxReplyLine) +
                            " байт");
      if (lf != std::string::npos) {
        std::string line = pending.substr(0, lf);
        pending.erase(0, lf + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      const Budget b = BudgetFor(step);
      const std::string late = "Сервер SMTP не ответил за " + net::DurationText(b.figure);
      if (b.spent) throw BrokenSession(late);
      std::string chunk;
      try {
        chunk = stream.Receive(1024, b.waitMs);
      } catch (const net::TimeoutError&) {
        throw BrokenSession(late);
      } catch (const std::exception& e) {
        throw BrokenSession(e.what());
      }
      if (chunk.empty()) throw BrokenSession("Сервер SMTP разорвал соединение");
      pending += chunk;
    }
  }

  Reply ReadReply(unsigned stepMs) {
    const Limit step = Limit::From(stepMs);
    Reply r;
    for (std::size_t n = 0;; ++n) {
      if (n == kMaxReplyLines) throw BrokenSession("Сервер SMTP прислал слишком длинный ответ");
      std::string line = ReadLine(step);
      bool wellFormed = line.size() >= 3 && line[0] >= '2' && line[0] <= '5' && line[1] >= '0' &&
                        line[1] <= '9' && line[2] >= '0' && line[2] <= '9' &&
                        (line.size() == 3 || line[3] == ' ' || line[3] == '-');
      int code = wellFormed ? std::stoi(line.substr(0, 3)) : 0;
      if (!wellFormed || (n > 0 && code != r.code))
        throw BrokenSession("Сервер SMTP прислал ответ не по протоколу: \"" + Printable(line) + "\"");
      r.code = code;
      std::string text = line.size() > 4 ? Printable(line.substr(4)) : "";
      if (!text.empty()) r.text += (r.text.empty() ? "" : " ") + text;
      if (line.size() == 3 || line[3] == ' ') return r;
    }
  }

  // A reply other than `expected` (or `alternative`) ends the step: a
  // negative one leaves the session able to QUIT, anything else breaks it.
  static void Expect(const Reply& r, const std::string& step, int expected, int alternative = 0) {
    if (r.code == expected || (alternative && r.code == alternative)) return;
    if (r.code >= 400) throw NegativeReply("Сервер SMTP отклонил " + step + ": " + r.Show());
    throw BrokenSession("Неожиданный ответ сервера SMTP на " + step + ": " + r.Show());
  }

  Reply Command(const std::string& line) {
    Write(line + "\r\n", owner.readTimeoutMs);
    return ReadReply(owner.readTimeoutMs);
  }

  std::string HeloName() const {
    if (!owner.heloName.empty()) {
      if (!ValidAddress(owner.heloName))
        throw std::runtime_error("Недопустимое имя для EHLO: " + Printable(owner.heloName));
      return owner.heloName;
    }
    std::string a = stream.LocalAddress();
    if (a.empty()) return "localhost";
    return a.find(':') != std::string::npos ? "[IPv6:" + a + "]" : "[" + a + "]";
  }
};

SmtpClient::SmtpClient() : SmtpClient(std::make_unique<TcpTransport>()) {}
SmtpClient::SmtpClient(std::unique_ptr<SmtpTransport> transport)
    : impl_(std::make_unique<Impl>(*this,
                                   transport ? std::move(transport) : std::make_unique<TcpTransport>())) {}
SmtpClient::~SmtpClient() { Disconnect(); }

bool SmtpClient::Connected() const { return impl_->ready && impl_->stream.IsOpen(); }

void SmtpClient::Connect() {
  Disconnect();
  impl_->session = Limit::From(sessionTimeoutMs);
  const Budget b = impl_->BudgetFor(Limit::From(connectTimeoutMs));
  try {
    impl_->stream.Connect(host, port, b.waitMs);
  } catch (const net::TimeoutError&) {
    // The stream names the time it was given; the user set the bound.
    throw net::TimeoutError("Не удалось соединиться с " + host + ":" + std::to_string(port) +
                            ": нет ответа за " + net::DurationText(b.figure));
  }
  try {
    Impl::Expect(impl_->ReadReply(readTimeoutMs), "соединение", 220);
    const std::string name = impl_->HeloName();
    Reply r = impl_->Command("EHLO " + name);
    if (r.code >= 500 && r.code <= 599) {
      // An older server: the plain greeting does as well, we need no extensions.
      Impl::Expect(impl_->Command("HELO " + name), "HELO", 250);
    } else {
      Impl::Expect(r, "EHLO", 250);
    }
    impl_->ready = true;
  } catch (const NegativeReply&) {
    Disconnect();
    throw;
  } catch (...) {
    impl_->Drop();
    throw;
  }
}

void SmtpClient::Send(const MailMessage& m) {
  if (!Connected()) throw std::runtime_error("Нет соединения с сервером SMTP");
  if (m.recipients.empty()) throw std::runtime_error("В письме не указан получатель");
  // Composed first, so that a message that cannot go out starts no transaction.
  const std::string data = SmtpDataBlock(FormatMailMessage(m, std::time(nullptr)));
  try {
    Impl::Expect(impl_->Command("MAIL FROM:<" + m.fromAddress + ">"), "отправителя", 250);
    for (const auto& r : m.recipients)
      Impl::Expect(impl_->Command("RCPT TO:<" + r + ">"), "получателя " + r, 250, 251);
    Impl::Expect(impl_->Command("DATA"), "команду DATA", 354);
    impl_->Write(data, readTimeoutMs);
    Impl::Expect(impl_->ReadReply(readTimeoutMs), "письмо", 250);
  } catch (const NegativeReply&) {
    // The transaction is left half done: the session is only good for QUIT.
    impl_->ready = false;
    throw;
  } catch (...) {
    impl_->Drop();
    throw;
  }
}

void SmtpClient::Disconnect() {
  if (!impl_->stream.IsOpen()) {
    impl_->Drop();
    return;
  }
  try {
    // Within what is left of the session; a server out of step gets no QUIT.
    unsigned wait = readTimeoutMs == 0 || readTimeoutMs > kQuitWaitMs ? kQuitWaitMs : readTimeoutMs;
    impl_->Write("QUIT\r\n", wait);
    impl_->ReadReply(wait);
  } catch (...) {
    // The session ends either way.
  }
  impl_->Drop();
}
