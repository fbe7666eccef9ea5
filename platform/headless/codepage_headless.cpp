#include "platform/codepage.h"

namespace cp {
// The headless backend behaves as a Russian system.
std::string OemToUtf8(std::string_view bytes) { return Cp866ToUtf8(bytes); }
std::string Utf8ToOem(std::string_view text) { return Utf8ToCp866(text); }
}  // namespace cp
