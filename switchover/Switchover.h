// The switch-over to DHCP and what follows it.
#pragma once

#include <string>

// A UTF-8 text in the system's OEM code page, the one the command
// interpreter reads script files in. Empty in, empty out.
std::string ToOemText(const std::string& text);
