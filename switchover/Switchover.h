// The switch-over to DHCP and what follows it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"
#include "platform/icmp.h"
#include "platform/ui.h"
#include "state/RunState.h"

// A UTF-8 text in the system's OEM code page, the one the command
// interpreter reads script files in. Empty in, empty out.
std::string ToOemText(const std::string& text);

// The main window's parts the switch-over works on.
struct SwitchView {
  ui::Button& start;   // counts the seconds down in its caption
  ui::Button& report;  // enabled once a countdown ends
  ui::Timer& timer;    // one tick a second
  icmp::EchoClient& echo;
  files::OutFile& script;  // newnetsh.cmd while it is written
  int32_t& tickCount;      // the seconds counted so far
};

// The warning when this run's dump is missing: Start changes nothing then.
std::string NoDumpWarning();

// What Start finds before it asks.
enum class StartCheck {
  Ready,
  NoDump,      // this run's dump is missing: NoDumpWarning, nothing changes
  UnsafeName,  // a ticked connection's name cannot go into a script
};
// `refusal` gets the message for UnsafeName.
StartCheck CheckStart(const RunState& rs, std::string& refusal);

// How writing the switch-over script went.
enum class ScriptOutcome { Written, NotCreated, NotWritten, NotClosed };
// After a confirmed Start: writes the switch-over script, starts it and the
// countdown. Anything but Written leaves the countdown off and Start enabled.
ScriptOutcome BeginSwitchOver(RunState& rs, SwitchView& v);
// The error report's text for a script not written, `path` its file.
std::string ScriptFailureText(ScriptOutcome outcome, const std::string& path);

// What a second of the countdown came to.
enum class CountdownOutcome {
  Counting,       // the caption counts on
  RollbackEnded,  // the rollback's countdown is over
  NetworkUp,      // the check answered: the switch-over is over
  NetworkDown,    // no answer: the user decides about the rollback
};
CountdownOutcome CountdownTick(RunState& rs, SwitchView& v);
// Replays the saved settings and counts down once more.
void StartRollback(const RunState& rs, SwitchView& v);
// The echo's answer.
void EchoReplied(RunState& rs, const icmp::Reply& reply);
// Whether the main window may close now: not while a switch-over runs.
bool MayClose(const RunState& rs);
// Shown when a close is refused.
inline constexpr const char* kWaitForCheckMessage = "Дождитесь окончания проверки сети.";
// Asked when the network does not answer after the switch-over.
inline constexpr const char* kRollbackQuestion =
    "Настройки применились, но сеть недоступна\n\rБудем возвращать настройки обратно?";
