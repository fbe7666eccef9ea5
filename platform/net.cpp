// Backend-independent parts of the TCP streams.
#include "platform/net.h"

namespace net {

std::string DurationText(unsigned ms) {
  if (ms != 0 && ms % 1000 == 0) return std::to_string(ms / 1000) + " с";
  return std::to_string(ms) + " мс";
}

}  // namespace net
