#include "help/Unit3.h"

#include "help/HelpText.h"

TfrmHelp::TfrmHelp()
    : ui::Form("frmHelp", "Помощь", 649, 322), mmoHelp(*this, nullptr, "mmoHelp", 0, 0, 649, 321) {
  border = ui::BorderStyle::Dialog;
  systemMenu = true;
  position = ui::Position::OwnerCenter;
  // Closing only hides the window: the next opening shows it as it was left.
  hideOnClose = true;

  mmoHelp.SetText(HelpText());
  mmoHelp.readOnly = true;
  mmoHelp.wordWrap = true;
  mmoHelp.vScroll = true;
  mmoHelp.tabOrder = 0;
}
