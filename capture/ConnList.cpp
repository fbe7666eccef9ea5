#include "capture/ConnList.h"

#include <algorithm>
#include <string>

void CollectMarks(RunState& s, ConnListView& view) {
  // Once the switch-over has started its marks are fixed.
  if (s.SwitchStarted) return;
  bool any = false;
  // The list reports its check boxes as they are after the user's change.
  const std::size_t count = std::min<std::size_t>({s.ConnCount, view.list.Count(), MaxConnections});
  for (std::size_t i = 0; i < count; ++i) {
    const bool checked = view.list.Item(i).checked;
    s.ConnMarks[i + 1] = checked ? std::to_string(i + 1) : std::string();
    any = any || checked;
  }
  view.start.SetEnabled(any);
}

void ShowConnection(const RunState& s, ConnListView& view, int item) {
  // The event names the item gaining or losing the selection; either way its
  // settings are shown, so a lost selection leaves its connection on display.
  if (item < 0 || item >= MaxConnections) return;
  const int n = item + 1;
  view.ip.SetCaption(s.ConnIPs[n]);
  view.gw.SetCaption(s.ConnGateways[n]);
  view.ns1.SetCaption(s.ConnDns1[n]);
  view.ns2.SetCaption(s.ConnDns2[n]);
}

void TickConnection(RunState& s, ConnListView& view, int item) {
  if (item >= 0 && static_cast<std::size_t>(item) < view.list.Count()) view.list.SetChecked(item, true);
  CollectMarks(s, view);
}
