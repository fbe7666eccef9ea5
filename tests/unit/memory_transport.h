// An SMTP transport fed from memory: the server's side of a conversation as
// pieces handed out one per Receive, then "connection closed". What the client
// writes is kept. Shared by the unit tests and the reply fuzzer.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/net.h"
#include "report/Smtp.h"

namespace mailtest {

class MemoryTransport final : public SmtpTransport {
 public:
  // What one Receive meets: bytes (none: the server closes), a wait that runs
  // out, or a failure of the system.
  struct Piece {
    enum class Kind { Data, Timeout, Failure } kind = Kind::Data;
    std::string bytes;
  };

  explicit MemoryTransport(std::vector<Piece> pieces) : pieces_(pieces.begin(), pieces.end()) {}

  // The whole text split into pieces of `size` bytes (0: in one piece).
  static std::vector<Piece> Split(std::string_view text, std::size_t size) {
    std::vector<Piece> out;
    if (size == 0) size = text.size();
    for (std::size_t i = 0; i < text.size(); i += size)
      out.push_back({Piece::Kind::Data, std::string(text.substr(i, size))});
    return out;
  }

  // Receives past this many end the process: a client that keeps reading is
  // caught here instead of spinning.
  std::size_t receiveLimit = static_cast<std::size_t>(-1);

  std::string written;       // every byte the client sent, over all connections
  std::size_t receives = 0;  // Receive calls, over all connections
  int connects = 0;
  int closes = 0;

  void Connect(const std::string&, int, unsigned) override {
    Close();
    open_ = true;
    ++connects;
  }
  bool IsOpen() const override { return open_; }
  void SendAll(std::string_view bytes, unsigned) override {
    if (!open_) throw std::runtime_error("Соединение закрыто");
    written += bytes;
  }
  std::string Receive(std::size_t maxBytes, unsigned timeoutMs) override {
    if (!open_) throw std::runtime_error("Соединение закрыто");
    if (++receives > receiveLimit) {
      std::fprintf(stderr, "MemoryTransport: more than %zu receives\n", receiveLimit);
      std::abort();
    }
    if (pieces_.empty()) return {};  // the server closed the connection
    Piece& p = pieces_.front();
    if (p.kind == Piece::Kind::Timeout) {
      pieces_.pop_front();
      throw net::TimeoutError("Нет данных за " + net::DurationText(timeoutMs));
    }
    if (p.kind == Piece::Kind::Failure) {
      pieces_.pop_front();
      throw std::runtime_error("Ошибка приема данных: Connection reset by peer");
    }
    if (maxBytes == 0) maxBytes = 1;
    std::string out = p.bytes.substr(0, maxBytes);
    p.bytes.erase(0, out.size());
    if (p.bytes.empty()) pieces_.pop_front();
    return out;
  }
  std::string LocalAddress() const override { return open_ ? "127.0.0.1" : ""; }
  void Close() override {
    if (!open_) return;
    open_ = false;
    ++closes;
  }

  std::size_t PiecesLeft() const { return pieces_.size(); }

 private:
  std::deque<Piece> pieces_;
  bool open_ = false;
};

}  // namespace mailtest
