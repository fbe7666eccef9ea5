// The working files in the temporary folder and the scripts that run netsh.
#pragma once

#include <cstdint>
#include <string>

// How long start-up waits for the dump script before it reads whatever the
// listing holds by then.
inline constexpr uint32_t kDumpWaitMs = 30000;

// The message for scripts that cannot be written (also shown when the listing
// cannot be opened).
inline constexpr const char* kWriteFailureMessage =
    "Какие-то проблемы с записью временного файла.\n\rПопробуйте перезапустить программу";
// The message for working files left behind at close; the folder follows it.
inline constexpr const char* kCleanupFailureMessage =
    "Не смог убраться за собой. Удалите лишние файлы из папки";

// The system's temporary folder with its trailing separator; empty when the
// query fails.
std::string GetTempDir();
// Sets TempDir, writes the three scripts, runs the dump script and waits for it.
// False after a reported write failure (end of the program requested).
bool PrepareWorkingFiles();
