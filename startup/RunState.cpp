#include "state/RunState.h"

#include <new>

RunState rs;

void ResetRunState() {
  rs.~RunState();
  new (&rs) RunState();
}
