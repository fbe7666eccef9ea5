#include <functional>

#include "platform/codepage.h"
#include "platform/headless/headless.h"

namespace headless {
namespace {
std::function<bool(std::string_view, std::string&)> g_oemExact;
}
void SetOemExactConversion(std::function<bool(std::string_view utf8, std::string& oem)> convert) {
  g_oemExact = std::move(convert);
}
void ResetCodePage() { g_oemExact = nullptr; }
}  // namespace headless

namespace cp {
// The headless backend behaves as a Russian system.
std::string OemToUtf8(std::string_view bytes) { return Cp866ToUtf8(bytes); }
std::string Utf8ToOem(std::string_view text) { return Utf8ToCp866(text); }
bool Utf8ToOemExact(std::string_view text, std::string& out) {
  if (headless::g_oemExact) return headless::g_oemExact(text, out);
  return Utf8ToCp866Exact(text, out);
}
}  // namespace cp
