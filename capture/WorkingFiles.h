// The working files in the temporary folder and the scripts that run netsh.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"
#include "state/RunState.h"

// How long start-up waits for the dump script before it reads whatever the
// listing holds by then.
inline constexpr uint32_t kDumpWaitMs = 30000;

// The message for scripts that cannot be written (also shown when the listing
// cannot be opened).
inline constexpr const char* kWriteFailureMessage =
    "Какие-то проблемы с записью временного файла.\n\rПопробуйте перезапустить программу";
// Follows the write-failure message when the temporary folder cannot go into
// the scripts; the folder follows it.
inline constexpr const char* kUnusableTempDirNote =
    "Папку временных файлов нельзя безопасно указать в командном файле: ";
// Follows the write-failure message when the system names no temporary folder.
inline constexpr const char* kNoTempDirNote = "Система не сообщила папку временных файлов.";
// The message for working files left behind at close; the folder follows it.
inline constexpr const char* kCleanupFailureMessage =
    "Не смог убраться за собой. Удалите лишние файлы из папки";

// The system's temporary folder with its trailing separator; empty when the
// query fails.
std::string GetTempDir();
// What preparing the working files came to.
enum class PrepareOutcome {
  Ready,              // scripts written, the dump run (DumpEnded says whether it ended)
  NoTempDir,          // the system names no temporary folder
  UnusableTempDir,    // neither the folder nor its short form can go into a script
  StaleFilesKept,     // an earlier run's listing or dump cannot be removed
  ScriptsNotWritten,  // a script could not be created, written or closed
};

// The working files the main window holds open: the scripts while they are
// written, the listing from parsing until the window closes.
struct WorkingFiles {
  files::OutFile dumpScript;      // dmpnetsh.cmd
  files::InFile listing;          // netcfg.txt
  files::OutFile switchScript;    // newnetsh.cmd
  files::OutFile rollbackScript;  // restore.cmd
};

// Sets TempDir and DumpEnded: removes what an earlier run's dump left, writes
// the three scripts, runs the dump script and waits for it.
PrepareOutcome PrepareWorkingFiles(RunState& rs, WorkingFiles& work);
// The message for an outcome other than Ready.
std::string PrepareFailureText(PrepareOutcome outcome, const std::string& tempDir);

// Start a working script (tempDir + name) through the system's command
// interpreter, hidden; the first returns at once, the second waits at most
// timeoutMs and is false when the script could not be started or did not end.
void StartScript(const std::string& tempDir, const char* name);
bool RunScriptAndWait(const std::string& tempDir, const char* name, uint32_t timeoutMs);

// Deletes the five working files from tempDir, stopping at the first that
// stays; a file that is not there counts as deleted. False when one stays.
bool RemoveWorkingFiles(const std::string& tempDir);
