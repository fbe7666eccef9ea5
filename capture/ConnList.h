// The connection list: the check boxes collected into ConnMarks, the
// selected connection's settings shown in the four value labels.
#pragma once

#include "platform/ui.h"
#include "state/RunState.h"

// The main window's controls the list's handlers and the parser work on.
struct ConnListView {
  ui::ListView& list;
  ui::Button& start;  // enabled while a connection is ticked
  ui::Label& ip;
  ui::Label& gw;
  ui::Label& ns1;
  ui::Label& ns2;
};

// The user changed a check box: the marks follow the list, Start follows the marks.
void CollectMarks(RunState& s, ConnListView& view);
// An item gained or lost the selection: its connection's settings are shown.
void ShowConnection(const RunState& s, ConnListView& view, int item);
// An item is ticked by the program (an operator address found in it).
void TickConnection(RunState& s, ConnListView& view, int item);
