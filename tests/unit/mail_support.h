// Mail servers for the tests, all on 127.0.0.1: Debian's aiosmtpd as a
// well-behaved sink, and a scripted server that misbehaves on request.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "program_fixture.h"

extern char** environ;

namespace mailtest {

inline std::string FromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// One message as the sink received and decoded it.
struct ReceivedMail {
  std::multimap<std::string, std::string> fields;
  std::string Get(const std::string& name) const {
    auto it = fields.find(name);
    return it == fields.end() ? std::string("<missing " + name + ">") : it->second;
  }
  std::vector<std::string> All(const std::string& name) const {
    std::vector<std::string> out;
    auto [b, e] = fields.equal_range(name);
    for (auto it = b; it != e; ++it) out.push_back(it->second);
    return out;
  }
};

// tests/data/smtp_sink.py under Debian's own interpreter (python3-aiosmtpd).
class SmtpSink {
 public:
  SmtpSink() {
    std::string script = std::string(NELVORA_TEST_DATA_DIR) + "/smtp_sink.py";
    std::string dirArg = dir_.Path().string();
    char* argv[] = {const_cast<char*>("/usr/bin/python3"), script.data(), dirArg.data(), nullptr};
    if (::posix_spawn(&pid_, "/usr/bin/python3", nullptr, nullptr, argv, environ) != 0)
      throw std::runtime_error("cannot start /usr/bin/python3");
    const auto portFile = dir_.Path() / "port";
    for (int i = 0; i < 300 && !std::filesystem::exists(portFile); ++i) {
      int status;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        throw std::runtime_error("the SMTP sink ended at once (is python3-aiosmtpd installed?)");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::ifstream in(portFile);
    if (!(in >> port_)) throw std::runtime_error("the SMTP sink did not start in time");
  }
  ~SmtpSink() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status;
      ::waitpid(pid_, &status, 0);
    }
  }
  SmtpSink(const SmtpSink&) = delete;
  SmtpSink& operator=(const SmtpSink&) = delete;

  int Port() const { return port_; }
  std::size_t Count() const {
    std::size_t n = 0;
    while (std::filesystem::exists(dir_.Path() / ("mail-" + std::to_string(n + 1) + ".txt"))) ++n;
    return n;
  }
  // The n-th message (from 1); the sink writes it before it answers the final ".".
  ReceivedMail Mail(int n) const {
    std::ifstream in(dir_.Path() / ("mail-" + std::to_string(n) + ".txt"));
    if (!in) throw std::runtime_error("no mail " + std::to_string(n));
    ReceivedMail m;
    std::string name, hex;
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      name.clear();
      hex.clear();
      fields >> name >> hex;
      m.fields.emplace(name, FromHex(hex));
    }
    return m;
  }

 private:
  testsupport::TempFolder dir_{"nelvora-mail"};
  pid_t pid_ = 0;
  int port_ = 0;
};

// A listening socket on 127.0.0.1 with a free port.
inline int ListenLoopback(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  port = ntohs(a.sin_port);
  return fd;
}

// A port of 127.0.0.1 on which nothing listens (it did a moment ago).
inline int ClosedPort() {
  int port;
  ::close(ListenLoopback(port));
  return port;
}

// Answers each command the way the script says. Replies are raw bytes, or:
inline const std::string kStall = "<stall>";  // answer nothing, read nothing more
inline const std::string kDrop = "<drop>";    // close the connection
// Inside a reply: send what came before it, wait kPauseMs, then go on. The
// message after "354" is read only once the whole reply has gone out.
inline const std::string kPause = "<pause>";
inline constexpr int kPauseMs = 100;

struct Script {
  std::string greeting = "220 scripted ESMTP ready\r\n";
  // By command verb ("EHLO", "HELO", "MAIL", "RCPT", "DATA", "QUIT", ...; "."
  // for the end of the message); a verb not listed gets "250 OK".
  std::map<std::string, std::string> replies{{"EHLO", "250-scripted\r\n250-8BITMIME\r\n250 HELP\r\n"},
                                             {"DATA", "354 go ahead\r\n"},
                                             {"QUIT", "221 bye\r\n"}};
  // Every reply, the greeting included, goes out this long after its cue.
  int delayMs = 0;
  // Runs on the server's thread as each command line arrives (CR LF left out).
  std::function<void(const std::string& command)> onCommand;
};

class ScriptedServer {
 public:
  explicit ScriptedServer(Script script) : script_(std::move(script)) {
    listener_ = ListenLoopback(port_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedServer() { Stop(); }
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int Port() const { return port_; }
  // Waits for the server to finish; then the records below are complete.
  void Stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  // Command lines received, over all connections, in order.
  std::vector<std::string> Commands() {
    std::lock_guard<std::mutex> l(m_);
    return commands_;
  }
  // The bytes between DATA's reply and the final "." line, per complete message.
  std::vector<std::string> Messages() {
    std::lock_guard<std::mutex> l(m_);
    return messages_;
  }
  int Connections() const { return connections_; }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      ++connections_;
      Converse(fd);
      ::close(fd);
    }
  }

  // Reads one line (through LF); false when the client is gone or time to stop.
  bool ReadLine(int fd, std::string& buf, std::string& line) {
    while (true) {
      std::size_t lf = buf.find('\n');
      if (lf != std::string::npos) {
        line = buf.substr(0, lf + 1);
        buf.erase(0, lf + 1);
        return true;
      }
      pollfd p{fd, POLLIN, 0};
      if (stop_) return false;
      if (::poll(&p, 1, 20) <= 0) continue;
      char chunk[4096];
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buf.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Waits ms, or less when the server is stopped; false then.
  bool Pause(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      if (stop_) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // Sends a reply; false when the conversation ends here.
  bool Answer(int fd, const std::string& reply) {
    if (script_.delayMs > 0 && !Pause(script_.delayMs)) return false;
    if (reply == kDrop) return false;
    if (reply == kStall) {
      // Keep the connection open, silent, until the client leaves.
      while (!stop_) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) {
          char c[256];
          if (::recv(fd, c, sizeof c, 0) <= 0) break;
        }
      }
      return false;
    }
    for (std::size_t at = 0;;) {
      std::size_t pause = reply.find(kPause, at);
      std::string part = reply.substr(at, pause == std::string::npos ? std::string::npos : pause - at);
      ::send(fd, part.data(), part.size(), MSG_NOSIGNAL);
      if (pause == std::string::npos) break;
      if (!Pause(kPauseMs)) return false;
      at = pause + kPause.size();
    }
    return true;
  }

  std::string ReplyTo(const std::string& verb) {
    auto it = script_.replies.find(verb);
    return it == script_.replies.end() ? "250 OK\r\n" : it->second;
  }

  void Converse(int fd) {
    if (!Answer(fd, script_.greeting)) return;
    std::string buf, line;
    while (ReadLine(fd, buf, line)) {
      std::string command = line.substr(0, line.find_last_not_of("\r\n") + 1);
      if (script_.onCommand) script_.onCommand(command);
      {
        std::lock_guard<std::mutex> l(m_);
        commands_.push_back(command);
      }
      std::string verb = command.substr(0, command.find_first_of(" :"));
      std::string reply = ReplyTo(verb);
      if (!Answer(fd, reply)) return;
      if (verb == "QUIT") return;
      if (verb == "DATA" && reply.rfind("354", 0) == 0) {
        std::string message;
        bool ended = false;
        while (ReadLine(fd, buf, line))
          if (line == ".\r\n") {
            ended = true;
            break;
          } else {
            message += line;
          }
        if (!ended) return;  // the client left before the message was complete
        {
          std::lock_guard<std::mutex> l(m_);
          messages_.push_back(message);
        }
        if (!Answer(fd, ReplyTo("."))) return;
      }
    }
  }

  Script script_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::mutex m_;
  std::vector<std::string> commands_;
  std::vector<std::string> messages_;
};

}  // namespace mailtest

#include <gtest/gtest.h>

#include <memory>

#include "platform/headless/headless.h"
#include "report/Unit2.h"
#include "startup/Unit1.h"
#include "state/RunState.h"

namespace mailtest {

// The three windows' mail parts built as the program builds them, and a run
// state after a switch-over of two of three connections.
struct ProgramWindows : ::testing::Test {
  testsupport::TempFolder temp{"nelvora-mail"};
  RunState rs;  // the run's shared state, fresh for each test
  std::unique_ptr<TfrmMain> frmMain;
  std::unique_ptr<TfrmMail> frmMail;

  void SetUp() override {
    headless::Reset();
    ui::app::SetTitle("Nelvora");
    testsupport::ServeListing(temp.Dir());
    frmMain = std::make_unique<TfrmMain>(rs);  // runs the start-up
    frmMail = std::make_unique<TfrmMail>(rs);
    frmMail->mainWindow = frmMain.get();
    frmMail->reportButton = &frmMain->btnReport;
    rs.frmMail = frmMail.get();
    // Whatever start-up found, the tests' own run follows.
    rs.ConnCount = 3;
    rs.SwitchedCount = 2;
    rs.SwitchedIPs = "10.77.0.5; 198.51.100.23; ";
    rs.PingOk = true;
    rs.OsName = "Windows XP";
    rs.TrayClientStatus = "UTM Wintray не найден";
    rs.ProgramVersion = "0.1.2.2";
    headless::Boxes().clear();
  }
  void TearDown() override {
    rs.frmMail = nullptr;
    frmMail.reset();
    frmMain.reset();
    headless::Reset();
  }

  // The error reports shown since the last clear.
  static std::vector<std::string> ErrorReports() {
    std::vector<std::string> out;
    for (const auto& b : headless::Boxes())
      if (b.kind == headless::Box::Kind::ErrorReport) out.push_back(b.text);
    return out;
  }
};

}  // namespace mailtest
