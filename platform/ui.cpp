// Backend-independent parts of the window toolkit.
#include "platform/ui.h"

#include <algorithm>
#include <exception>

namespace ui {

Control::Control(Form& f, Control* p, std::string n, int l, int t, int w, int h)
    : form(f), parent(p), name(std::move(n)), left(l), top(t), width(w), height(h) {
  form.controls.push_back(this);
}

Control::~Control() {
  auto& c = form.controls;
  c.erase(std::remove(c.begin(), c.end(), this), c.end());
}

void Control::SetCaption(const std::string& text) {
  caption_ = text;
  Changed(Prop::Caption);
}

void Control::SetEnabled(bool on) {
  enabled_ = on;
  Changed(Prop::Enabled);
}

void Control::SetVisible(bool on) {
  visible_ = on;
  Changed(Prop::Visible);
}

void Control::SetFont(const Font& f) {
  font = f;
  parentFont = false;
  Changed(Prop::Font);
}

void Button::Click() {
  if (onClick) Guard(onClick);
}

std::vector<std::string> Memo::Lines() const {
  std::vector<std::string> out;
  for (auto [start, len] : Rows()) out.push_back(caption_.substr(start, len));
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

void Memo::SetLine(std::size_t i, const std::string& text) {
  auto rows = Rows();
  if (i >= rows.size()) return;
  caption_.replace(rows[i].first, rows[i].second, text);
  Changed(Prop::Text);
}

std::size_t ListView::Add(const std::string& caption) {
  items_.push_back(ListItem{caption, 0, false});
  Changed(Prop::Items);
  return items_.size() - 1;
}

void ListView::Delete(std::size_t i) {
  if (i >= items_.size()) return;
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
  if (selected_ == static_cast<int>(i)) selected_ = -1;
  else if (selected_ > static_cast<int>(i)) --selected_;
  Changed(Prop::Items);
}

void ListView::SetItemCaption(std::size_t i, const std::string& caption) {
  items_.at(i).caption = caption;
  Changed(Prop::Items);
}

void ListView::SetItemImage(std::size_t i, int image) {
  items_.at(i).imageIndex = image;
  Changed(Prop::Image);
}

void ListView::SetChecked(std::size_t i, bool on) {
  items_.at(i).checked = on;
  Changed(Prop::Checked);
}

void ListView::Select(int i) {
  if (i >= static_cast<int>(items_.size())) i = -1;
  int old = selected_;
  if (old == i) return;
  selected_ = i;
  Changed(Prop::Selected);
  if (onSelectItem) {
    if (old >= 0) Guard([&] { onSelectItem(old, false); });
    if (i >= 0) Guard([&] { onSelectItem(i, true); });
  }
}

void ListView::UserToggleCheck(std::size_t i) {
  if (i >= items_.size()) return;
  items_[i].checked = !items_[i].checked;
  Changed(Prop::Checked);
  if (onClick) Guard(onClick);
}

void ListView::UserClick() {
  if (onClick) Guard(onClick);
}

Timer::Timer(Form& f) : form(f) { form.timers.push_back(this); }

Timer::~Timer() {
  auto& t = form.timers;
  t.erase(std::remove(t.begin(), t.end(), this), t.end());
}

void Timer::Tick() {
  if (enabled_ && onTimer) Guard(onTimer);
}

Form::Form(std::string n, std::string caption, int w, int h)
    : name(std::move(n)), clientWidth(w), clientHeight(h), caption_(std::move(caption)) {
  if (!app::MainForm()) app::SetMainForm(this);
}

void Form::SetCaption(const std::string& text) {
  caption_ = text;
  Changed(Prop::Caption);
}

void Form::SetEnabled(bool on) {
  enabled_ = on;
  Changed(Prop::Enabled);
}

void Form::Close() {
  if (onCloseQuery) {
    bool canClose = false;  // a query that fails keeps the window
    Guard([&] { canClose = onCloseQuery(); });
    if (!canClose) return;
  }
  if (onClose) Guard(onClose);
  Hide();
  if (app::MainForm() == this) app::Terminate();
}

void Guard(const Handler& h) {
  try {
    h();
  } catch (const std::exception& e) {
    ShowErrorReport(e.what());
  } catch (...) {
    ShowErrorReport("Неизвестная ошибка");
  }
}

std::string ErrorReportText(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
    return message + ".";
  return message;
}

const char* DlgCaption(DlgType type) {
  switch (type) {
    case DlgType::Warning: return "Предупреждение";
    case DlgType::Error: return "Ошибка";
    case DlgType::Information: return "Информация";
    case DlgType::Confirmation: return "Подтверждение";
  }
  return "";
}

const char* DlgButtonText(DlgButton b) {
  switch (b) {
    case mbYes: return "&Да";
    case mbNo: return "&Нет";
    case mbOK: return "OK";
    case mbCancel: return "Отмена";
    case mbAbort: return "&Выход";
  }
  return "";
}

// The end request belongs to each backend's event loop.
namespace app {
namespace {
std::string g_title;
Form* g_main = nullptr;
}  // namespace

void SetTitle(const std::string& title) { g_title = title; }
const std::string& Title() { return g_title; }
void SetMainForm(Form* form) { g_main = form; }
Form* MainForm() { return g_main; }
void EndSession() {
  if (g_main && g_main->onEndSession) Guard(g_main->onEndSession);
}
}  // namespace app

}  // namespace ui
