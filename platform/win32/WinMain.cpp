// The executable's entry point: the common controls, then the program.
#include <windows.h>
#include <commctrl.h>

#include "startup/Program.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // The list view lives in the common controls library, which must be
  // initialised before the first window is created.
  INITCOMMONCONTROLSEX icc{};
  icc.dwSize = sizeof icc;
  icc.dwICC = ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES | ICC_WIN95_CLASSES;
  if (!InitCommonControlsEx(&icc)) InitCommonControls();
  return NelvoraMain();
}
