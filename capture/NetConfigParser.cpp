#include "capture/NetConfigParser.h"

#include <algorithm>
#include <array>
#include <optional>

#include "OperatorSettings.h"
#include "capture/ConnList.h"
#include "capture/NetshCommands.h"
#include "capture/WorkingFiles.h"
#include "platform/codepage.h"

// The listing is decoded line by line; every test and every count below is on
// characters (UTF-16 units: the OEM code pages hold nothing outside the BMP),
// and the values go into the table as UTF-8.

namespace {

const char16_t kNoValue[] = u"0.0.0.0";
const char16_t kDhcpValue[] = u"dhcp";

bool Has(const std::u16string& s, std::u16string_view what) { return s.find(what) != std::u16string::npos; }

std::string Utf8(std::u16string_view s) { return cp::Utf16ToUtf8(s); }

const std::array<std::u16string, 3>& Prefixes() {
  static const std::array<std::u16string, 3> p = {cp::Utf8ToUtf16(settings::ProviderPrefixes[0]),
                                                  cp::Utf8ToUtf16(settings::ProviderPrefixes[1]),
                                                  cp::Utf8ToUtf16(settings::ProviderPrefixes[2])};
  return p;
}

class ListingParser {
 public:
  ListingParser(RunState& state, ConnListView& view) : rs(state), view_(view), list_(view.list) {}

  // Runs the steps on one line; false when the listing holds no operator address.
  bool Line(const std::string& bytes, bool last) {
    cur_ = cp::Utf8ToUtf16(cp::OemToUtf8(bytes));
    name_.reset();
    Header();
    if (interfaceSeen_) Values();
    if (last && list_.Count() > 0) SelectFirst();
    return Loopback();
  }

 private:
  void Header() {
    std::size_t quote = cur_.find(u'"');
    if (quote == std::u16string::npos) return;
    // Once the table is full every further interface is ignored: no item is
    // added for it, and its lines are read neither for values nor for operator
    // addresses (they could not be shown or switched). A "Loopback" among them
    // deletes nothing, since no item of theirs is in the list; see Loopback().
    ignoring_ = rs.ConnCount >= MaxConnections;
    cur_ = cur_.substr(quote + 1, HeaderTextLimit);
    if (!cur_.empty()) cur_.pop_back();  // the closing quote of a well-formed header
    name_ = cur_;
    if (ignoring_) {
      interfaceSeen_ = false;
      return;
    }
    interfaceSeen_ = true;
    ++rs.ConnCount;
    const int n = rs.ConnCount;
    quotePos_ = static_cast<int32_t>(quote + 1);
    // A slot freed by a dropped item starts clean: otherwise the dropped
    // interface's address would pass for this one's, its "0.0.0.0" DNS
    // marker would keep this one's own server from being stored, and its mark
    // would have Start switch this connection, whose item is not ticked.
    rs.ConnMarks[n].clear();
    rs.ConnIPs[n].clear();
    rs.ConnGateways[n].clear();
    rs.ConnDns1[n].clear();
    rs.ConnDns2[n].clear();
    rs.ConnNames[n] = Utf8(cur_);
    std::size_t item = list_.Add(rs.ConnNames[n]);
    // Windows 8 and later name their wireless adapters "Беспроводная сеть" or "Wi-Fi".
    if (Has(cur_, u"Беспроводное") || Has(cur_, u"Wireless") || Has(cur_, u"Беспроводная") ||
        Has(cur_, u"Wi-Fi"))
      list_.SetItemImage(item, 1);
  }

  void Values() {
    const int n = rs.ConnCount;
    // DHCP state.
    if (Has(cur_, u"DHCP") && (Has(cur_, u"Да") || Has(cur_, u"Yes"))) {
      rs.ConnIPs[n] = Utf8(kDhcpValue);
      rs.ConnGateways[n] = Utf8(kDhcpValue);
      dhcpOn_ = true;
    }
    // Operator address: the private prefix only once and only before any match.
    const auto& p = Prefixes();
    if ((!rs.ProviderMatch && !dhcpOn_ && Has(cur_, p[0])) || Has(cur_, p[1]) || Has(cur_, p[2])) {
      TickConnection(rs, view_, n - 1);
      view_.start.SetEnabled(true);
      rs.ProviderMatch = true;
    }
    // Address.
    if (Has(cur_, u"IP") && !dhcpOn_) {
      TakeValueTail(cur_);
      rs.ConnIPs[n] = CapValue(cur_, quotePos_);
    }
    // Gateway ("Default Gateway:" on English systems); a slot without address
    // reads "no gateway" until a gateway line comes.
    if (Has(cur_, u"шлюз:") || Has(cur_, u"gateway:") || Has(cur_, u"Gateway:")) {
      TakeValueTail(cur_);
      rs.ConnGateways[n] = CapValue(cur_, quotePos_);
    } else if (rs.ConnIPs[n].empty()) {
      rs.ConnGateways[n] = Utf8(kNoValue);
    }
    // DNS servers.
    if (Has(cur_, u"DNS")) {
      if (Has(cur_, u"DHCP")) {
        rs.ConnDns1[n] = Utf8(kDhcpValue);
        rs.ConnDns2[n] = Utf8(kDhcpValue);
      }
      dnsPending_ = true;
      TakeValueTail(cur_);
      if (Has(cur_, u"Нет") || Has(cur_, u"Отсутствует") || Has(cur_, u"No")) {
        rs.ConnDns1[n] = Utf8(kNoValue);
        rs.ConnDns2[n] = Utf8(kNoValue);
        dnsPending_ = false;
      }
      if (rs.ConnDns1[n] == Utf8(kNoValue) || rs.ConnDns1[n] == Utf8(kDhcpValue)) {
        dnsPending_ = false;
      } else {
        rs.ConnDns1[n] = CapValue(cur_, quotePos_);
      }
    }
    // A second DNS server stands alone on a later line, longer than the window.
    if (dnsPending_) {
      if (cur_.size() > ValueTailLength) {
        dnsPending_ = false;
        TakeValueTail(cur_);
      }
      rs.ConnDns2[n] = CapValue(cur_, quotePos_);
    }
    dhcpOn_ = false;
  }

  void SelectFirst() {
    ShowConnection(rs, view_, 0);
    list_.Select(0);
  }

  // The loopback interface comes after the operator's connection: its item is
  // dropped, and reaching it without an operator address ends the program.
  // A header line is judged by its name: the value steps may have cut the line
  // to its last characters (a second DNS server still pending, say), and the
  // loopback would then stay listed.
  bool Loopback() {
    if (!Has(name_ ? *name_ : cur_, u"Loopback")) return true;
    interfaceSeen_ = false;
    if (!ignoring_ && list_.Count() > 0) {
      list_.Delete(list_.Count() - 1);
      --rs.ConnCount;
      if (list_.Count() > 0) SelectFirst();
    }
    if (!rs.ProviderMatch) return false;
    return true;
  }

  RunState& rs;  // the connection table it fills
  ConnListView& view_;
  ui::ListView& list_;
  std::u16string cur_;                  // the line being read, cut down as the steps take their values
  int32_t quotePos_ = 0;                // where the last header's name began: the cap on every value
  bool interfaceSeen_ = false;          // inside an interface whose values are read
  bool dnsPending_ = false;             // a second DNS server may follow on the next line
  bool dhcpOn_ = false;                 // this line said DHCP is on
  std::optional<std::u16string> name_;  // the interface name, on a header line
  bool ignoring_ = false;               // inside an interface beyond the table's last slot
};

}  // namespace

std::string NoMatchMessage() {
  return std::string("Ни одного совпадения по маске IP-адреса не найдено. Программа завершает работу.\n\r") +
         "Если у Вас возникли вопросы свяжитесь с отделом технической поддержки.\n\r" +
         settings::SupportContacts;
}

void TakeValueTail(std::u16string& curLine) {
  if (curLine.size() > ValueTailLength) curLine.erase(0, curLine.size() - ValueTailLength);
  auto blank = [](char16_t c) { return c <= 0x20; };
  auto first = std::find_if_not(curLine.begin(), curLine.end(), blank);
  auto last = std::find_if_not(curLine.rbegin(), curLine.rend(), blank).base();
  curLine = first < last ? std::u16string(first, last) : std::u16string();
  // Windows 7 and later leave as few as three blanks between some labels and
  // their values ("Statically Configured DNS Servers:    8.8.8.8"), so the
  // window may still hold the end of the label, which ends with its colon:
  // the value is what follows the blanks after that colon.
  for (std::size_t i = curLine.size(); i-- > 1;) {
    if (blank(curLine[i]) && curLine[i - 1] == u':') {
      curLine.erase(0, i + 1);
      curLine.erase(curLine.begin(), std::find_if_not(curLine.begin(), curLine.end(), blank));
      break;
    }
  }
}

std::string CapValue(const std::u16string& curLine, int32_t quotePos) {
  std::size_t keep = quotePos > 1 ? static_cast<std::size_t>(quotePos - 1) : 0;
  return Utf8(std::u16string_view(curLine).substr(0, keep));
}

ListingResult ParseListing(RunState& rs, ConnListView& view, const ListingLineReader& readLine) {
  ListingParser parser(rs, view);
  // One line is read ahead: the last line of the listing selects the first item.
  std::string line, next;
  files::InFile::Read got = readLine(line);
  while (got == files::InFile::Read::Line) {
    files::InFile::Read after = readLine(next);
    if (!parser.Line(line, after != files::InFile::Read::Line)) return {ListingOutcome::NoMatch, false};
    line.swap(next);
    got = after;
  }
  // A read error ends the listing where it happened; the lines read so far
  // decide as usual.
  const bool incomplete = got == files::InFile::Read::Error;
  return {rs.ProviderMatch ? ListingOutcome::Shown : ListingOutcome::NoMatch, incomplete};
}

ListingResult ParseNetConfig(RunState& rs, ConnListView& view, files::InFile& listing) {
  if (!listing.Open(rs.TempDir + netsh::kListing)) return {ListingOutcome::NotOpened, false};
  return ParseListing(rs, view, [&listing](std::string& bytes) { return listing.ReadLine(bytes); });
}
