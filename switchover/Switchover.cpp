// The switch-over script, the countdown on the Start button, the check of
// the network and the rollback.
#include "switchover/Switchover.h"

#include <string>

#include "OperatorSettings.h"
#include "capture/NetshCommands.h"
#include "capture/WorkingFiles.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/ui.h"

std::string ToOemText(const std::string& text) {
  if (text.empty()) return {};
  return cp::Utf8ToOem(text);
}

namespace {

constexpr int kCountdownTicks = 30;

// What in a connection name cannot be put between double quotes in a script
// line: a quote would end the argument early, a control character could end
// the line. Empty when the name is safe.
std::string NameProblem(const std::string& utf8Name, const std::string& oemName) {
  for (const std::string* s : {&utf8Name, &oemName}) {
    for (unsigned char c : *s) {
      if (c == '"') return "содержит двойную кавычку";
      if (c < 0x20) return "содержит управляющий символ";
    }
  }
  return {};
}

// The name as the message shows it: control characters as '?'.
std::string Printable(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  return out;
}

// cmd expands %...% even between quotes; doubled, a percent sign stays itself.
std::string EscapeForScript(const std::string& oemName) {
  std::string out;
  out.reserve(oemName.size());
  for (char c : oemName) {
    out.push_back(c);
    if (c == '%') out.push_back('%');
  }
  return out;
}

// The way back exists only when this run's dump ended and left a dump to replay.
bool DumpSaved(const RunState& rs) { return rs.DumpEnded && files::Size(rs.TempDir + netsh::kDump) > 0; }

ScriptOutcome WriteSwitchScript(const std::string& tempDir, files::OutFile& f, const std::string& script) {
  const std::string path = tempDir + netsh::kSwitchScript;
  if (!f.Create(path)) return ScriptOutcome::NotCreated;
  if (!f.Write(script + netsh::kScriptEnd)) {
    f.Close();  // an open handle would keep the file from being deleted at close
    return ScriptOutcome::NotWritten;
  }
  if (!f.Close()) return ScriptOutcome::NotClosed;
  return ScriptOutcome::Written;
}

}  // namespace

std::string NoDumpWarning() {
  return std::string(
             "Не удалось сохранить текущие сетевые настройки, поэтому после неудачного переключения их "
             "нельзя было бы восстановить. Переход на DHCP отменен, настройки не изменены.\n\r") +
         "Если у Вас возникли вопросы свяжитесь с отделом технической поддержки.\n\r" +
         settings::SupportContacts;
}

StartCheck CheckStart(const RunState& rs, std::string& refusal) {
  // No switch-over without the way back.
  if (!DumpSaved(rs)) return StartCheck::NoDump;
  // Refuse before asking: a name that could change the script's meaning
  // stops the switch-over before anything is set, written or started.
  for (int i = 1; i <= rs.ConnCount && i <= MaxConnections; ++i) {
    if (rs.ConnMarks[i].empty()) continue;
    std::string problem = NameProblem(rs.ConnNames[i], ToOemText(rs.ConnNames[i]));
    if (!problem.empty()) {
      refusal = "Имя соединения «" + Printable(rs.ConnNames[i]) + "» " + problem +
                ", такое имя нельзя безопасно записать в командный файл. Настройки не изменены.";
      return StartCheck::UnsafeName;
    }
  }
  return StartCheck::Ready;
}

ScriptOutcome BeginSwitchOver(RunState& rs, SwitchView& v) {
  rs.SwitchStarted = true;
  rs.CheckPending = true;

  std::string script;
  for (int i = 1; i <= rs.ConnCount && i <= MaxConnections; ++i) {
    if (rs.ConnMarks[i].empty()) continue;
    ++rs.SwitchedCount;
    rs.SwitchedIPs += rs.ConnIPs[i] + "; ";
    const std::string name = EscapeForScript(ToOemText(rs.ConnNames[i]));
    script += netsh::kLineSeparator + netsh::SetAddressDhcpLine(name);
    script += netsh::kLineSeparator + netsh::SetDnsDhcpLine(name);
  }

  const ScriptOutcome written = WriteSwitchScript(rs.TempDir, v.script, script);
  if (written != ScriptOutcome::Written) return written;  // Start stays enabled
  // From here until the last countdown ends the window stays open and the
  // working files stay where they are.
  rs.SwitchInProgress = true;
  StartScript(rs.TempDir, netsh::kSwitchScript);
  v.timer.SetEnabled(true);
  v.start.SetEnabled(false);
  return written;
}

std::string ScriptFailureText(ScriptOutcome outcome, const std::string& path) {
  switch (outcome) {
    case ScriptOutcome::NotCreated:
      return "Не удалось создать файл " + path;
    case ScriptOutcome::NotWritten:
      return "Не удалось записать файл " + path;
    case ScriptOutcome::NotClosed:
      return "Не удалось закрыть файл " + path;
    case ScriptOutcome::Written:
      break;
  }
  return {};
}

CountdownOutcome CountdownTick(RunState& rs, SwitchView& v) {
  if (v.tickCount != kCountdownTicks - 1) {
    ++v.tickCount;
    v.start.SetEnabled(false);
    v.start.SetCaption("Ждем " + std::to_string(kCountdownTicks - v.tickCount) + " сек");
    return CountdownOutcome::Counting;
  }

  v.tickCount = 0;
  v.start.SetCaption("Выполнено");
  // Off before the check: no tick may arrive while the echo blocks or a box is open.
  v.timer.SetEnabled(false);
  v.report.SetEnabled(true);
  if (!rs.CheckPending) {
    rs.SwitchInProgress = false;  // the end of the rollback countdown
    return CountdownOutcome::RollbackEnded;
  }
  rs.CheckPending = false;

  {
    // The echo holds the window for up to its time-out.
    ui::WaitCursor busy;
    try {
      v.echo.Ping();
    } catch (...) {
      // The echo could not be made: the check has failed, PingOk stays false.
    }
  }
  if (!rs.PingOk) return CountdownOutcome::NetworkDown;  // the switch-over runs until the user decides
  rs.SwitchInProgress = false;
  return CountdownOutcome::NetworkUp;
}

void StartRollback(const RunState& rs, SwitchView& v) {
  StartScript(rs.TempDir, netsh::kRollbackScript);
  v.timer.SetEnabled(true);
}

void EchoReplied(RunState& rs, const icmp::Reply& reply) {
  // Only an echo reply shows the network works; silence or an error answer does not.
  if (reply.status == icmp::Status::EchoReply) rs.PingOk = true;
}

bool MayClose(const RunState& rs) {
  // Closing now would take the way back with it; the countdown goes on meanwhile.
  return !rs.SwitchInProgress;
}
