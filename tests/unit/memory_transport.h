// An SMTP transport fed from memory: the server's side of a conversation as
// pieces handed out one per Receive, then "connection closed". A turn marks
// where the server waits for the client's next write before it goes on; the
// pieces up to it count as already sent. What the client writes is kept.
// Shared by the unit tests and the reply fuzzer.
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
  // out, or a failure of the system; or a turn, the server waiting for the
  // client to write `bytes` (a command line's "\r\n", the message's
  // "\r\n.\r\n") or, when it holds none, anything at all. Until then a
  // Receive meets silence, a wait that runs out.
  struct Piece {
    enum class Kind { Data, Timeout, Failure, Turn } kind = Kind::Data;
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

  // The turn after `reply`: the message after "354", else a command line.
  static Piece TurnAfter(const std::string& reply) {
    return {Piece::Kind::Turn, reply.rfind("354", 0) == 0 ? "\r\n.\r\n" : "\r\n"};
  }

  // A conversation that keeps its turns: the first reply (the greeting), then
  // each further reply once the client has said what it answers, every reply
  // split into pieces of `size` bytes (0: whole).
  static std::vector<Piece> Turns(const std::vector<std::string>& replies, std::size_t size) {
    std::vector<Piece> out;
    for (std::size_t i = 0; i < replies.size(); ++i) {
      if (i > 0) out.push_back(TurnAfter(replies[i - 1]));
      for (Piece& p : Split(replies[i], size)) out.push_back(std::move(p));
    }
    return out;
  }

  // Receives past this many end the process: a client that keeps reading is
  // caught here instead of spinning.
  std::size_t receiveLimit = static_cast<std::size_t>(-1);

  std::string written;       // every byte the client sent, over all connections
  std::string delivered;     // every byte the client received
  std::size_t receives = 0;  // Receive calls, over all connections
  int connects = 0;
  int closes = 0;
  // Per write (each Send that took bytes, one per call): what had been
  // delivered and written before it.
  struct Write {
    std::size_t deliveredBefore, writtenBefore;
  };
  std::vector<Write> writes;
  // Limits each Send to this many bytes (0: all), as a full system buffer does.
  std::size_t sendLimit = 0;

  void Connect(const std::string&, int, unsigned) override {
    Close();
    open_ = true;
    ++connects;
  }
  bool IsOpen() const override { return open_; }
  std::size_t Send(std::string_view bytes, unsigned) override {
    if (!open_) throw std::runtime_error("Соединение закрыто");
    if (bytes.empty()) return 0;
    if (sendLimit != 0 && bytes.size() > sendLimit) bytes = bytes.substr(0, sendLimit);
    writes.push_back({delivered.size(), written.size()});
    written += bytes;
    return bytes.size();
  }
  bool HasInput() override {
    if (!open_) throw std::runtime_error("Соединение закрыто");
    PassTurns();
    return pieces_.empty() || pieces_.front().kind == Piece::Kind::Data ||
           pieces_.front().kind == Piece::Kind::Failure;
  }
  std::string Receive(std::size_t maxBytes, unsigned timeoutMs) override {
    if (!open_) throw std::runtime_error("Соединение закрыто");
    if (++receives > receiveLimit) {
      std::fprintf(stderr, "MemoryTransport: more than %zu receives\n", receiveLimit);
      std::abort();
    }
    PassTurns();
    if (pieces_.empty()) return {};  // the server closed the connection
    Piece& p = pieces_.front();
    if (p.kind == Piece::Kind::Turn)  // the server waits for the client
      throw net::TimeoutError("Нет данных за " + net::DurationText(timeoutMs));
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
    delivered += out;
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
  // The server goes past each turn that what the client wrote since the
  // last one answers.
  void PassTurns() {
    while (!pieces_.empty() && pieces_.front().kind == Piece::Kind::Turn) {
      const std::string& end = pieces_.front().bytes;
      if (end.empty()) {
        if (written.size() == heard_) return;
        heard_ = written.size();
      } else {
        std::size_t at = written.find(end, heard_);
        if (at == std::string::npos) return;
        heard_ = at + end.size();
      }
      pieces_.pop_front();
    }
  }

  std::deque<Piece> pieces_;
  bool open_ = false;
  std::size_t heard_ = 0;  // what of `written` the turns passed so far have taken
};

}  // namespace mailtest
