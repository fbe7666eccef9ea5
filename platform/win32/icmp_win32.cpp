// Windows echo client over the system's ICMP helper functions. They live in
// iphlpapi.dll from XP on and in icmp.dll on Windows 2000, so both are tried
// at run time and nothing newer than Windows 2000 is imported.
#include <windows.h>
// after windows.h, which it needs
#include <ipexport.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/codepage.h"
#include "platform/icmp.h"

namespace {

using IcmpCreateFileFn = HANDLE(WINAPI*)();
using IcmpCloseHandleFn = BOOL(WINAPI*)(HANDLE);
using IcmpSendEchoFn = DWORD(WINAPI*)(HANDLE, IPAddr, LPVOID, WORD, PIP_OPTION_INFORMATION, LPVOID, DWORD,
                                      DWORD);

struct IcmpApi {
  IcmpCreateFileFn create = nullptr;
  IcmpCloseHandleFn close = nullptr;
  IcmpSendEchoFn send = nullptr;
  bool Ready() const { return create && close && send; }
};

template <typename Fn>
Fn Proc(HMODULE lib, const char* name) {
  // Through void(*)() so that the conversion from FARPROC is not a warning.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(lib, name)));
}

IcmpApi LoadFrom(const wchar_t* dll) {
  IcmpApi api;
  HMODULE lib = LoadLibraryW(dll);
  if (!lib) return api;
  api.create = Proc<IcmpCreateFileFn>(lib, "IcmpCreateFile");
  api.close = Proc<IcmpCloseHandleFn>(lib, "IcmpCloseHandle");
  api.send = Proc<IcmpSendEchoFn>(lib, "IcmpSendEcho");
  if (!api.Ready()) {
    FreeLibrary(lib);
    return IcmpApi{};
  }
  return api;  // stays loaded for the rest of the run
}

const IcmpApi& Api() {
  static const IcmpApi api = [] {
    IcmpApi a = LoadFrom(L"iphlpapi.dll");
    if (!a.Ready()) a = LoadFrom(L"icmp.dll");
    return a;
  }();
  return api;
}

// Status codes that stand for an ICMP error answer from the network.
bool IsErrorAnswer(DWORD status) {
  switch (status) {
    case IP_DEST_NET_UNREACHABLE:
    case IP_DEST_HOST_UNREACHABLE:
    case IP_DEST_PROT_UNREACHABLE:
    case IP_DEST_PORT_UNREACHABLE:
    case IP_PACKET_TOO_BIG:
    case IP_TTL_EXPIRED_TRANSIT:
    case IP_TTL_EXPIRED_REASSEM:
    case IP_PARAM_PROBLEM:
    case IP_SOURCE_QUENCH:
    case IP_DEST_UNREACHABLE:
    case IP_TIME_EXCEEDED:
    case IP_BAD_HEADER:
    case IP_UNRECOGNIZED_NEXT_HEADER:
    case IP_ICMP_ERROR:
      return true;
    default:
      return false;
  }
}

std::string SystemText(DWORD code) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n && buf) {
    while (n > 0 && (buf[n - 1] == L'\r' || buf[n - 1] == L'\n' || buf[n - 1] == L' ' || buf[n - 1] == L'.'))
      --n;
    std::u16string w(reinterpret_cast<const char16_t*>(buf), n);
    text = cp::Utf16ToUtf8(w);
  }
  if (buf) LocalFree(buf);
  return text.empty() ? "код " + std::to_string(code) : text + " (код " + std::to_string(code) + ")";
}

class IcmpHandle {
 public:
  explicit IcmpHandle(const IcmpApi& api) : api_(api), h_(api.create()) {}
  ~IcmpHandle() {
    if (Valid()) api_.close(h_);
  }
  IcmpHandle(const IcmpHandle&) = delete;
  IcmpHandle& operator=(const IcmpHandle&) = delete;
  bool Valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }

 private:
  const IcmpApi& api_;
  HANDLE h_;
};

}  // namespace

void icmp::EchoClient::Ping() {
  std::array<uint8_t, 4> bytes{};
  if (!ParseIPv4(host, bytes))
    throw std::runtime_error("Неверный адрес узла для эхо-запроса: \"" + host + "\"");
  IPAddr dest;  // network order: the address's bytes as they stand
  static_assert(sizeof(dest) == 4);
  std::memcpy(&dest, bytes.data(), 4);

  const IcmpApi& api = Api();
  if (!api.Ready()) throw std::runtime_error("Функции эхо-запроса ICMP недоступны в этой системе");
  IcmpHandle handle(api);
  if (!handle.Valid())
    throw std::runtime_error("Не удалось открыть канал эхо-запросов ICMP: " + SystemText(GetLastError()));

  // A small fixed payload, as the system's ping sends.
  char payload[32];
  for (std::size_t i = 0; i < sizeof payload; ++i) payload[i] = static_cast<char>('a' + i % 23);
  // Room for one reply, the echoed data, and an error answer's quoted header.
  alignas(ICMP_ECHO_REPLY) unsigned char buffer[sizeof(ICMP_ECHO_REPLY) + sizeof payload + 8 + 512];
  std::memset(buffer, 0, sizeof buffer);

  SetLastError(0);
  DWORD n = api.send(handle.get(), dest, payload, static_cast<WORD>(sizeof payload), nullptr, buffer,
                     static_cast<DWORD>(sizeof buffer), static_cast<DWORD>(receiveTimeoutMs));
  // With an answer the status is in the reply; without one, in the last error.
  DWORD status = n > 0 ? reinterpret_cast<const ICMP_ECHO_REPLY*>(buffer)->Status : GetLastError();

  Reply r;
  r.systemStatus = static_cast<uint32_t>(status);
  if (n > 0 && status == IP_SUCCESS) {
    r.status = Status::EchoReply;
  } else if (status == IP_REQ_TIMED_OUT) {
    r.status = Status::TimedOut;
  } else if (IsErrorAnswer(status)) {
    r.status = Status::ErrorAnswer;
  } else if (status == IP_SUCCESS) {  // no answer counted, yet no error either
    throw std::runtime_error("Эхо-запрос к " + host + " не выполнен");
  } else {
    throw std::runtime_error("Эхо-запрос к " + host + " не выполнен: " + SystemText(status));
  }
  if (onReply) onReply(r);
}
