// The help window's text, one entry per line.
#pragma once

#include <cstddef>
#include <string>

extern const char* const kHelpLines[];
extern const std::size_t kHelpLineCount;

// The lines joined by CR LF, as the help window shows them.
std::string HelpText();
