// Headless TCP streams: BSD sockets, restricted to this machine (net_fake.h).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/headless/net_fake.h"
#include "platform/net.h"

namespace headless {
namespace {
std::map<int, int> g_redirects;
NameLookup g_lookup;
}  // namespace
void RedirectPort(int fromPort, int toPort) { g_redirects[fromPort] = toPort; }
void SetNameLookup(NameLookup lookup) { g_lookup = std::move(lookup); }
void ResetNet() {
  g_redirects.clear();
  g_lookup = nullptr;
}
}  // namespace headless

namespace net {
namespace {

using Clock = std::chrono::steady_clock;

std::string SystemText(int err) { return std::error_code(err, std::generic_category()).message(); }

// Waits for `events` on fd; 0 when the time ran out. timeoutMs 0: no bound.
short WaitFor(int fd, short events, unsigned timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    int wait = -1;
    if (timeoutMs != 0) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return 0;
      wait = static_cast<int>(left);
    }
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, wait);
    if (n > 0) return p.revents;
    if (n == 0 && timeoutMs != 0) return 0;
    if (n < 0 && errno != EINTR) throw std::runtime_error("poll: " + SystemText(errno));
  }
}

bool IsLoopback(const sockaddr* sa) {
  if (sa->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
  }
  if (sa->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    return IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
  }
  return false;
}

bool IsNumeric(const std::string& host) {
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
  ::freeaddrinfo(found);
  return true;
}

// The test's stand-in for the name service, run on a thread of its own as the
// Windows backend runs gethostbyname, and waited for at most timeoutMs (0: no
// bound). The thread and the caller share the record, so a lookup that ends
// after the caller gave up writes into memory that is still alive; its answer
// is dropped. Throws TimeoutError when the time runs out; "" when the name is
// unknown.
std::string LookUp(const std::string& name, unsigned timeoutMs) {
  struct Record {
    std::mutex m;
    std::condition_variable done;
    bool finished = false;
    std::string address;
  };
  auto record = std::make_shared<Record>();
  std::thread([record, lookup = headless::g_lookup, name] {
    std::string address;
    try {
      address = lookup(name);
    } catch (...) {
      address.clear();  // a failed lookup finds nothing
    }
    std::lock_guard<std::mutex> l(record->m);
    record->address = std::move(address);
    record->finished = true;
    record->done.notify_all();
  }).detach();
  std::unique_lock<std::mutex> l(record->m);
  auto finished = [&] { return record->finished; };
  if (timeoutMs == 0)
    record->done.wait(l, finished);
  else if (!record->done.wait_for(l, std::chrono::milliseconds(timeoutMs), finished))
    throw TimeoutError("");
  return record->address;
}

}  // namespace

TcpStream::~TcpStream() { Close(); }

void TcpStream::Connect(const std::string& host, int port, unsigned timeoutMs) {
  Close();
  const std::string where = host + ":" + std::to_string(port);
  auto fail = [&](const std::string& text) -> std::runtime_error {
    return std::runtime_error("Не удалось соединиться с " + where + ": " + text);
  };
  if (port <= 0 || port > 65535) throw fail("недопустимый номер порта");
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  auto timedOut = [&] {
    return TimeoutError("Не удалось соединиться с " + where + ": нет ответа за " + DurationText(timeoutMs));
  };

  // Numbers only: resolving a name could already send a query off this
  // machine. A test may stand in for the name service.
  std::string numeric = host == "localhost" ? "127.0.0.1" : host;
  if (!IsNumeric(numeric) && headless::g_lookup) {
    try {
      numeric = LookUp(host, timeoutMs);
    } catch (const TimeoutError&) {
      throw timedOut();
    }
    if (numeric.empty()) throw fail("адрес не найден");
  }
  unsigned connectMs = 0;
  if (timeoutMs != 0) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) throw timedOut();
    connectMs = static_cast<unsigned>(left);
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(numeric.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
    throw fail("в этой сборке соединение возможно только с этим компьютером");
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> guard(found, ::freeaddrinfo);
  if (!IsLoopback(found->ai_addr)) throw fail("в этой сборке соединение возможно только с этим компьютером");

  sockaddr_storage addr{};
  std::memcpy(&addr, found->ai_addr, found->ai_addrlen);
  auto it = headless::g_redirects.find(port);
  if (it != headless::g_redirects.end()) {
    in_port_t to = htons(static_cast<in_port_t>(it->second));
    if (addr.ss_family == AF_INET)
      reinterpret_cast<sockaddr_in*>(&addr)->sin_port = to;
    else
      reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port = to;
  } else if (port == headless::kGuardedPort) {
    throw fail(SystemText(ECONNREFUSED));
  }

  int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw fail(SystemText(errno));
  auto closeAndFail = [&](const std::string& text) {
    ::close(fd);
    return fail(text);
  };
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), found->ai_addrlen) != 0) {
    if (errno != EINPROGRESS) throw closeAndFail(SystemText(errno));
    short ev;
    try {
      ev = WaitFor(fd, POLLOUT, connectMs);
    } catch (const std::exception& e) {
      throw closeAndFail(e.what());
    }
    if (ev == 0) {
      ::close(fd);
      throw timedOut();
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) throw closeAndFail(SystemText(err));
  }
  socket_ = fd;
}

std::size_t TcpStream::Send(std::string_view bytes, unsigned timeoutMs) {
  if (!IsOpen()) throw std::runtime_error("Соединение закрыто");
  if (bytes.empty()) return 0;
  const int fd = static_cast<int>(socket_);
  while (true) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
      if (WaitFor(fd, POLLOUT, timeoutMs) == 0)
        throw TimeoutError("Данные не приняты за " + DurationText(timeoutMs));
      return 0;
    }
    throw std::runtime_error("Ошибка передачи данных: " + SystemText(errno));
  }
}

bool TcpStream::Readable() const {
  if (!IsOpen()) return false;
  while (true) {
    pollfd p{static_cast<int>(socket_), POLLIN, 0};
    int n = ::poll(&p, 1, 0);
    if (n >= 0) return n > 0;
    if (errno != EINTR) throw std::runtime_error("poll: " + SystemText(errno));
  }
}

std::string TcpStream::Receive(std::size_t maxBytes, unsigned timeoutMs) {
  if (!IsOpen()) throw std::runtime_error("Соединение закрыто");
  const int fd = static_cast<int>(socket_);
  std::string buf(maxBytes ? maxBytes : 1, '\0');
  while (true) {
    ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
    if (n >= 0) {
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      throw std::runtime_error("Ошибка приема данных: " + SystemText(errno));
    if (WaitFor(fd, POLLIN, timeoutMs) == 0) throw TimeoutError("Нет данных за " + DurationText(timeoutMs));
  }
}

std::string TcpStream::LocalAddress() const {
  if (!IsOpen()) return {};
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(static_cast<int>(socket_), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return {};
  char text[INET6_ADDRSTRLEN] = {};
  const void* src = addr.ss_family == AF_INET6
                        ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(&addr)->sin6_addr)
                        : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(&addr)->sin_addr);
  if (!::inet_ntop(addr.ss_family, src, text, sizeof text)) return {};
  return text;
}

void TcpStream::Close() {
  if (!IsOpen()) return;
  ::close(static_cast<int>(socket_));
  socket_ = kNone;
}

}  // namespace net
