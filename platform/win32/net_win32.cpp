// TCP streams over Winsock 2. Name lookup goes through gethostbyname and
// inet_addr, which Windows 2000 has (getaddrinfo came with XP).
// winsock2.h must come before windows.h, which would pull in the old winsock.h.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <process.h>
// clang-format on

#include <chrono>
#include <climits>
#include <cstring>
#include <string>

#include "platform/net.h"

namespace net {
namespace {

using Clock = std::chrono::steady_clock;

std::string ToUtf8(const wchar_t* w, int len) {
  if (len <= 0) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w, len, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w, len, out.data(), n, nullptr, nullptr);
  return out;
}

// The system's own text for a Winsock error, in the system's language.
std::string SystemText(int err) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(err), 0, reinterpret_cast<LPWSTR>(&buf), 0, nullptr);
  std::string text;
  if (n != 0 && buf) {
    while (n > 0 && (buf[n - 1] == L'\r' || buf[n - 1] == L'\n' || buf[n - 1] == L' ')) --n;
    text = ToUtf8(buf, static_cast<int>(n));
  }
  if (buf) LocalFree(buf);
  if (text.empty()) text = "ошибка сокета " + std::to_string(err);
  return text;
}

// Winsock is started once and left running until the process ends.
void Startup() {
  static bool started = false;
  if (started) return;
  WSADATA data;
  int err = WSAStartup(MAKEWORD(2, 2), &data);
  if (err != 0) throw std::runtime_error("WSAStartup: " + SystemText(err));
  started = true;
}

// Waits until the socket can be read (or written); false when the time ran
// out. timeoutMs 0: no bound. `failed` reports a failed connection attempt.
bool WaitFor(SOCKET s, bool write, unsigned timeoutMs, bool* failed = nullptr) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    fd_set ready, errors;
    FD_ZERO(&ready);
    FD_ZERO(&errors);
    FD_SET(s, &ready);
    FD_SET(s, &errors);
    timeval tv{};
    timeval* limit = nullptr;
    if (timeoutMs != 0) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      tv.tv_sec = static_cast<long>(left / 1000);
      tv.tv_usec = static_cast<long>(left % 1000) * 1000;
      limit = &tv;
    }
    int n = write ? select(0, nullptr, &ready, &errors, limit) : select(0, &ready, nullptr, &errors, limit);
    if (n == SOCKET_ERROR) throw std::runtime_error("select: " + SystemText(WSAGetLastError()));
    if (n == 0) {
      if (timeoutMs != 0) return false;
      continue;
    }
    if (failed) *failed = FD_ISSET(s, &errors) != 0;
    return true;
  }
}

// True when the socket can be read (or has failed) right now.
bool ReadableNow(SOCKET s) {
  fd_set ready, errors;
  FD_ZERO(&ready);
  FD_ZERO(&errors);
  FD_SET(s, &ready);
  FD_SET(s, &errors);
  timeval none{};
  int n = select(0, &ready, nullptr, &errors, &none);
  if (n == SOCKET_ERROR) throw std::runtime_error("select: " + SystemText(WSAGetLastError()));
  return n > 0;
}

// gethostbyname has no time limit of its own, so it runs on a thread of its
// own that the caller waits for as long as it may. The record belongs to
// both: whichever lets go of it last frees it, so a lookup that ends after
// the caller gave up still writes into live memory, and nobody reads it.
struct Lookup {
  LONG refs = 2;
  std::string name;
  bool found = false;
  in_addr address{};
  int error = 0;
};

void Release(Lookup* l) {
  if (InterlockedDecrement(&l->refs) == 0) delete l;
}

unsigned __stdcall LookupThread(void* arg) {
  auto* l = static_cast<Lookup*>(arg);
  // The hostent is the calling thread's own: read it here, before the thread ends.
  hostent* he = gethostbyname(l->name.c_str());
  if (he && he->h_addrtype == AF_INET && he->h_length == sizeof(in_addr) && he->h_addr_list &&
      he->h_addr_list[0]) {
    std::memcpy(&l->address, he->h_addr_list[0], sizeof(in_addr));
    l->found = true;
  } else {
    l->error = WSAGetLastError();
  }
  Release(l);
  return 0;
}

// The address of `name`, waited for at most timeoutMs (0: no bound). Throws
// TimeoutError when the time runs out; on failure, the system's text.
in_addr LookUp(const std::string& name, unsigned timeoutMs) {
  auto* l = new Lookup;
  l->name = name;
  // _beginthreadex rather than CreateThread: the thread uses the C run-time (delete).
  uintptr_t thread = _beginthreadex(nullptr, 0, LookupThread, l, 0, nullptr);
  if (thread == 0) {
    delete l;
    throw std::runtime_error("не удалось начать поиск адреса");
  }
  HANDLE h = reinterpret_cast<HANDLE>(thread);
  DWORD waited = WaitForSingleObject(h, timeoutMs == 0 ? INFINITE : timeoutMs);
  DWORD lastError = GetLastError();
  CloseHandle(h);
  if (waited != WAIT_OBJECT_0) {
    Release(l);  // the lookup goes on alone and frees the record when it ends
    if (waited == WAIT_TIMEOUT) throw TimeoutError("");
    throw std::runtime_error(SystemText(static_cast<int>(lastError)));
  }
  // The thread has ended: what it wrote is complete.
  const bool found = l->found;
  const in_addr address = l->address;
  const int error = l->error;
  Release(l);
  if (!found) throw std::runtime_error(SystemText(error));
  return address;
}

}  // namespace

TcpStream::~TcpStream() { Close(); }

void TcpStream::Connect(const std::string& host, int port, unsigned timeoutMs) {
  Close();
  const std::string where = host + ":" + std::to_string(port);
  auto fail = [&](const std::string& text) {
    return std::runtime_error("Не удалось соединиться с " + where + ": " + text);
  };
  if (port <= 0 || port > 65535) throw fail("недопустимый номер порта");
  Startup();
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  auto timedOut = [&] {
    return TimeoutError("Не удалось соединиться с " + where + ": нет ответа за " + DurationText(timeoutMs));
  };

  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  addr.sin_addr.s_addr = inet_addr(host.c_str());
  if (addr.sin_addr.s_addr == INADDR_NONE && host != "255.255.255.255") {
    try {
      addr.sin_addr = LookUp(host, timeoutMs);
    } catch (const TimeoutError&) {
      throw timedOut();
    } catch (const std::exception& e) {
      throw fail(e.what());
    }
  }
  // What the lookup left of the time is the connection's.
  unsigned connectMs = 0;
  if (timeoutMs != 0) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) throw timedOut();
    connectMs = static_cast<unsigned>(left);
  }

  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) throw fail(SystemText(WSAGetLastError()));
  auto closeAndFail = [&](const std::string& text) {
    closesocket(s);
    return fail(text);
  };
  u_long nonBlocking = 1;
  if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0) throw closeAndFail(SystemText(WSAGetLastError()));
  if (connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == SOCKET_ERROR) {
    int err = WSAGetLastError();
    if (err != WSAEWOULDBLOCK) throw closeAndFail(SystemText(err));
    bool failed = false;
    bool ready;
    try {
      ready = WaitFor(s, true, connectMs, &failed);
    } catch (const std::exception& e) {
      throw closeAndFail(e.what());
    }
    if (!ready) {
      closesocket(s);
      throw timedOut();
    }
    int soError = 0;
    int len = sizeof soError;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &len) != 0)
      soError = WSAGetLastError();
    if (failed && soError == 0) soError = WSAECONNREFUSED;
    if (soError != 0) throw closeAndFail(SystemText(soError));
  }
  socket_ = static_cast<std::intptr_t>(s);
}

std::size_t TcpStream::Send(std::string_view bytes, unsigned timeoutMs) {
  if (!IsOpen()) throw std::runtime_error("Соединение закрыто");
  if (bytes.empty()) return 0;
  const SOCKET s = static_cast<SOCKET>(socket_);
  int chunk = bytes.size() > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(bytes.size());
  int n = send(s, bytes.data(), chunk, 0);
  if (n > 0) return static_cast<std::size_t>(n);
  int err = n == 0 ? WSAEWOULDBLOCK : WSAGetLastError();
  if (err != WSAEWOULDBLOCK) throw std::runtime_error("Ошибка передачи данных: " + SystemText(err));
  if (!WaitFor(s, true, timeoutMs)) throw TimeoutError("Данные не приняты за " + DurationText(timeoutMs));
  return 0;
}

bool TcpStream::Readable() const { return IsOpen() && ReadableNow(static_cast<SOCKET>(socket_)); }

std::string TcpStream::Receive(std::size_t maxBytes, unsigned timeoutMs) {
  if (!IsOpen()) throw std::runtime_error("Соединение закрыто");
  const SOCKET s = static_cast<SOCKET>(socket_);
  if (maxBytes == 0) maxBytes = 1;
  if (maxBytes > static_cast<std::size_t>(INT_MAX)) maxBytes = INT_MAX;
  std::string buf(maxBytes, '\0');
  while (true) {
    if (!WaitFor(s, false, timeoutMs)) throw TimeoutError("Нет данных за " + DurationText(timeoutMs));
    int n = recv(s, buf.data(), static_cast<int>(buf.size()), 0);
    if (n >= 0) {
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
    int err = WSAGetLastError();
    if (err != WSAEWOULDBLOCK) throw std::runtime_error("Ошибка приема данных: " + SystemText(err));
  }
}

std::string TcpStream::LocalAddress() const {
  if (!IsOpen()) return {};
  sockaddr_in addr{};
  int len = sizeof addr;
  if (getsockname(static_cast<SOCKET>(socket_), reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      addr.sin_family != AF_INET)
    return {};
  const char* text = inet_ntoa(addr.sin_addr);
  return text ? text : "";
}

void TcpStream::Close() {
  if (!IsOpen()) return;
  closesocket(static_cast<SOCKET>(socket_));
  socket_ = kNone;
}

}  // namespace net
