// Helpers of the control's tests under Wine: the control's module, its registration by regsvr32,
// child programs with their output, and registry reads.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace omkax_test {

// The folder of the test program, where the build puts OMKActiveX.dll and ommica.exe.
std::wstring programFolder();
std::wstring controlPath();

// Runs a command line, collecting what it writes to its standard output; the exit code, or -1
// when it cannot start or does not end within timeoutMs (it is then ended).
int runProgram(const std::wstring &commandLine, std::string *output = nullptr, DWORD timeoutMs = 60000);

// regsvr32 [/u] /s on the control: its exit code.
int regsvr32(bool unregister);

bool keyExists(HKEY root, const std::wstring &path);
std::optional<std::wstring> stringValue(HKEY root, const std::wstring &path, const std::wstring &name);
std::optional<DWORD> dwordValue(HKEY root, const std::wstring &path, const std::wstring &name);

std::string utf8(std::wstring_view text);
std::wstring wide(std::string_view utf8Text);

// A file of the test's own below the temporary folder, removed when it goes.
class TempFile {
 public:
  explicit TempFile(const std::wstring &name);
  ~TempFile();
  const std::wstring &path() const { return path_; }
  void write(const std::string &bytes) const;
  std::string read() const;

 private:
  std::wstring path_;
};

}  // namespace omkax_test
