// The connection list's handlers: the check boxes collected into ConnMarks,
// the selected connection's settings shown in grpInfo.
#include <algorithm>
#include <string>

#include "startup/RunState.h"
#include "startup/Unit1.h"

void TfrmMain::lstNetConnClick() {
  // Once the switch-over has started its marks are fixed.
  if (rs.SwitchStarted) return;
  bool any = false;
  // The list reports its check boxes as they are after the user's change.
  const std::size_t count = std::min<std::size_t>({rs.ConnCount, lstNetConn.Count(), MaxConnections});
  for (std::size_t i = 0; i < count; ++i) {
    const bool checked = lstNetConn.Item(i).checked;
    rs.ConnMarks[i + 1] = checked ? std::to_string(i + 1) : std::string();
    any = any || checked;
  }
  btnStart.SetEnabled(any);
}

void TfrmMain::lstNetConnSelectItem(int item, bool /*selected*/) {
  // The event names the item gaining or losing the selection; either way its
  // settings are shown, so a lost selection leaves its connection on display.
  if (item < 0 || item >= MaxConnections) return;
  const int s = item + 1;
  ip.SetCaption(rs.ConnIPs[s]);
  gw.SetCaption(rs.ConnGateways[s]);
  ns1.SetCaption(rs.ConnDns1[s]);
  ns2.SetCaption(rs.ConnDns2[s]);
}

void TfrmMain::lstNetConnData(int item) {
  if (item >= 0 && static_cast<std::size_t>(item) < lstNetConn.Count()) lstNetConn.SetChecked(item, true);
  lstNetConnClick();
}
