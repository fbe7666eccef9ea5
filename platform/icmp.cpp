// The part of the echo client both backends share.
#include "platform/icmp.h"

namespace icmp {

bool ParseIPv4(std::string_view text, std::array<uint8_t, 4>& bytes) {
  std::size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return false;
      ++pos;
    }
    std::size_t start = pos;
    unsigned value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 3) {
      value = value * 10 + static_cast<unsigned>(text[pos] - '0');
      ++pos;
    }
    std::size_t digits = pos - start;
    // "010" would read as octal to inet_addr: refuse it rather than guess.
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return false;
    bytes[part] = static_cast<uint8_t>(value);
  }
  return pos == text.size();
}

}  // namespace icmp
