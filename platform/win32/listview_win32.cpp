// The list view on the Windows API: items, pictures, check boxes and the
// selection mirrored onto the system's list view, and its notifications
// turned back into the model's entry points.
#include "platform/win32/ui_win32.h"

#include "platform/win32/wide.h"

namespace ui {
namespace {

using namespace detail;

int StateImage(bool checked) { return checked ? 2 : 1; }

struct ListViewPeer : ControlPeer {
  explicit ListViewPeer(ListView& l) : ControlPeer(l), lv(l) {}
  ListView& lv;
  int pushing = 0;  // > 0 while the model is being mirrored onto the window

  const wchar_t* ClassName() const override { return WC_LISTVIEWW; }
  DWORD Style() const override { return WS_TABSTOP | LVS_ICON | LVS_SINGLESEL | LVS_SHAREIMAGELISTS; }
  DWORD ExStyle() const override { return WS_EX_CLIENTEDGE; }
  bool ShowsCaption() const override { return false; }

  void Created() override {
    if (lv.checkBoxes) ListView_SetExtendedListViewStyleEx(hwnd, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
    LoadImages();
    PushItems();
  }

  void Push(Prop what) override {
    switch (what) {
      case Prop::Items:
      case Prop::Checked:
      case Prop::Selected:
      case Prop::Image:
        PushItems();
        break;
      default:
        ControlPeer::Push(what);
        break;
    }
  }
  void PushText() override {}  // a list view shows no caption

  void OnNotify(const NMHDR& nh) override {
    Notify(nh);
    AfterHandler();
  }

  void LoadImages();
  void PushItems();
  void Notify(const NMHDR& nh);
};

void ListViewPeer::LoadImages() {
  if (lv.imageListResource <= 0) return;
  HIMAGELIST il = ImageList_Create(32, 32, ILC_COLOR32 | ILC_MASK, 2, 2);
  if (!il) return;
  for (int k = 0; k < 64; ++k) {
    auto* icon = static_cast<HICON>(
        LoadImageW(Inst(), MAKEINTRESOURCEW(lv.imageListResource + k), IMAGE_ICON, 32, 32, LR_DEFAULTCOLOR));
    if (!icon) break;
    ImageList_AddIcon(il, icon);
    DestroyIcon(icon);
  }
  ListView_SetImageList(hwnd, il, LVSIL_NORMAL);
  ListView_SetImageList(hwnd, il, LVSIL_SMALL);
  // The list is shared (LVS_SHAREIMAGELISTS): the form frees it with its window.
  PeerOf(lv.form).imageLists.push_back(il);
}

// Mirrors the items, their captions, pictures, check boxes and the selection.
void ListViewPeer::PushItems() {
  HWND h = hwnd;
  if (!h) return;
  ++pushing;
  int have = ListView_GetItemCount(h);
  const int want = static_cast<int>(lv.Count());
  while (have > want) ListView_DeleteItem(h, --have);
  for (int i = 0; i < want; ++i) {
    const ListItem& it = lv.Item(static_cast<std::size_t>(i));
    std::wstring text = win32::Widen(it.caption);
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = i;
    item.pszText = text.data();
    item.iImage = it.imageIndex;
    if (i >= have) {
      SendMessageW(h, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    } else {
      wchar_t current[512] = L"";
      LVITEMW get{};
      get.mask = LVIF_TEXT | LVIF_IMAGE;
      get.iItem = i;
      get.pszText = current;
      get.cchTextMax = 512;
      SendMessageW(h, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&get));
      if (text != current || get.iImage != it.imageIndex) SendMessageW(h, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    if (lv.checkBoxes) {
      UINT state = ListView_GetItemState(h, i, LVIS_STATEIMAGEMASK);
      UINT wanted = INDEXTOSTATEIMAGEMASK(StateImage(it.checked));
      if (state != wanted) ListView_SetItemState(h, i, wanted, LVIS_STATEIMAGEMASK);
    }
  }
  int sel = lv.Selected();
  int cur = ListView_GetNextItem(h, -1, LVNI_SELECTED);
  if (cur != sel) {
    if (cur >= 0) ListView_SetItemState(h, -1, 0, LVIS_SELECTED);
    if (sel >= 0) {
      ListView_SetItemState(h, sel, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
      ListView_EnsureVisible(h, sel, FALSE);
    }
  }
  --pushing;
}

void ListViewPeer::Notify(const NMHDR& nh) {
  if (pushing) return;
  if (nh.code == LVN_ITEMCHANGED) {
    const auto& nm = reinterpret_cast<const NMLISTVIEW&>(nh);
    if (!(nm.uChanged & LVIF_STATE)) return;
    UINT changed = nm.uNewState ^ nm.uOldState;
    if (lv.checkBoxes && nm.iItem >= 0 && (changed & LVIS_STATEIMAGEMASK)) {
      UINT image = (nm.uNewState & LVIS_STATEIMAGEMASK) >> 12;
      auto i = static_cast<std::size_t>(nm.iItem);
      // The box has changed on the screen already: the model follows it.
      if (image != 0 && i < lv.Count() && lv.Item(i).checked != (image == 2)) lv.UserToggleCheck(i);
    }
    if (changed & LVIS_SELECTED) {
      int cur = ListView_GetNextItem(hwnd, -1, LVNI_SELECTED);
      if (cur != lv.Selected()) lv.Select(cur);
    }
  } else if (nh.code == NM_CLICK) {
    lv.UserClick();
  }
}

}  // namespace

PeerPtr<ControlPeer> ListView::MakePeer() { return PeerPtr<ControlPeer>(new ListViewPeer(*this)); }

}  // namespace ui
