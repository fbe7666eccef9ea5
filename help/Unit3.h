// The help window: a fixed text for the subscriber.
#pragma once

#include "platform/ui.h"

class TfrmHelp : public ui::Form {
 public:
  TfrmHelp();
  ui::Memo mmoHelp;
};
