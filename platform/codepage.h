// Code pages. Text inside the program is UTF-8; the listing and the names in
// scripts are in the system's OEM code page, the report in Windows-1251.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cp {

// Malformed bytes become U+FFFD each. With `offsets`: for every UTF-16 unit
// the byte offset in `s` where its character starts, plus one for the end.
std::u16string Utf8ToUtf16(std::string_view s, std::vector<std::size_t>* offsets = nullptr);
std::string Utf16ToUtf8(std::u16string_view s);

// Windows-1251 and 866 are fixed tables. A character with no place in the
// target code page becomes '?'.
std::string Cp1251ToUtf8(std::string_view bytes);
std::string Utf8ToCp1251(std::string_view text);
std::string Cp866ToUtf8(std::string_view bytes);
std::string Utf8ToCp866(std::string_view text);
// Code page 866 with no stand-ins: false when a character has no place there
// (or the text is not well-formed UTF-8); `out` is then unspecified.
bool Utf8ToCp866Exact(std::string_view text, std::string& out);

// The system's OEM code page (866 on a Russian system; 866 in the headless backend).
std::string OemToUtf8(std::string_view bytes);
std::string Utf8ToOem(std::string_view text);
// The system's OEM code page without best-fit stand-ins (a fullwidth quote
// must not become '"'): false when some character has no exact place there;
// `out` is then unspecified.
bool Utf8ToOemExact(std::string_view text, std::string& out);

}  // namespace cp
