// Reads the interface listing into the connection table and the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "capture/ConnList.h"
#include "platform/files.h"

// A setting's value stands within this many characters at the end of its line.
inline constexpr std::size_t ValueTailLength = 16;
// At most this many characters after a header line's opening quote are kept.
inline constexpr std::size_t HeaderTextLimit = 255;

// Shown when a line of the listing cannot be read; the lines before it count.
inline constexpr const char* kListingReadErrorMessage =
    "Не удалось дочитать файл с настройками сетевых соединений.\n\r"
    "Список соединений может быть неполным.";

// The three lines of the no-match message, the support contacts last.
std::string NoMatchMessage();

// What the listing came to.
enum class ListingOutcome {
  Shown,      // the connections are listed, an operator address among them
  NoMatch,    // no operator address: the program ends
  NotOpened,  // netcfg.txt could not be opened: the program ends
};
struct ListingResult {
  ListingOutcome outcome;
  bool incomplete;  // a line could not be read: the list may lack connections
};

// Opens TempDir + "netcfg.txt" as `listing` (left open until the main window
// closes) and parses it into the connection table and the list.
ListingResult ParseNetConfig(RunState& rs, ConnListView& view, files::InFile& listing);

// The reading loop over a source of listing lines (bytes in the OEM code page,
// without line ends); ParseNetConfig feeds it the listing file.
using ListingLineReader = std::function<files::InFile::Read(std::string& bytes)>;
ListingResult ParseListing(RunState& rs, ConnListView& view, const ListingLineReader& readLine);

// The value window: the last ValueTailLength characters of the line, with the
// characters 0x00 to 0x20 removed at both ends; when it still holds the end of
// a label (a colon, then such characters), only what follows them.
void TakeValueTail(std::u16string& curLine);
// The value as stored: the first quotePos - 1 characters of the line, as UTF-8
// (quotePos: where the interface's name began in its header line, from 1).
std::string CapValue(const std::u16string& curLine, int32_t quotePos);
