// Files of the program: the working files in the temporary folder.
// Paths are UTF-8; the backend maps them onto the system's file API.
#pragma once

#include <cstdint>
#include <string>

namespace files {

// A file written in small steps, each of which reports whether it worked.
class OutFile {
 public:
  OutFile() = default;
  ~OutFile();  // closes a file still open, ignoring the outcome
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;
  bool Create(const std::string& path);  // creates or truncates
  bool Write(const std::string& bytes);
  bool Close();
  bool IsOpen() const { return peer_ != nullptr; }

  struct Peer;  // the open file, defined by each backend

 private:
  Peer* peer_ = nullptr;
};

// A text file read line by line; a line ends at LF, CR LF or CR.
class InFile {
 public:
  enum class Read { Line, End, Error };
  InFile() = default;
  ~InFile();
  InFile(const InFile&) = delete;
  InFile& operator=(const InFile&) = delete;
  bool Open(const std::string& path);
  bool IsOpen() const { return peer_ != nullptr; }
  // The next line's bytes without its line end.
  Read ReadLine(std::string& bytes);
  void Close();

  struct Peer;  // the open file, defined by each backend

 private:
  Peer* peer_ = nullptr;
};

// Deletes a file. True when it is gone: deleted now, or not there at all.
bool Remove(const std::string& path);
// The size of a file in bytes; -1 when there is none (a folder is none).
int64_t Size(const std::string& path);
// The short (8.3) form of an existing path as the system gives it; parts
// without a short name stay as they are. False when the system cannot tell.
bool ShortPath(const std::string& path, std::string& out);

// The system's temporary folder query: fills `out` when the path fits in
// `bufChars` characters and returns the length the system reports (0 on failure,
// more than bufChars when the buffer is too small).
uint32_t QueryTempPath(uint32_t bufChars, std::string& out);

}  // namespace files
