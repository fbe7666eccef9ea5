#include "help/Unit3.h"

#include "startup/RunState.h"
#include "startup/Unit1.h"

TfrmHelp::TfrmHelp()
    : ui::Form("frmHelp", "Помощь", 649, 322), mmoHelp(*this, nullptr, "mmoHelp", 0, 0, 649, 321) {
  border = ui::BorderStyle::Dialog;
}

void TfrmMain::btnHelpClick() {}
