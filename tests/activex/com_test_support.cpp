/*
 * Gives the control's tests their Windows plumbing: child programs, registration, registry reads,
 * text conversion and temporary files. regsvr32 builds its command line from controlPath and goes
 * through runProgram, so it shares that function's -1 result. The registry readers answer a
 * missing key or value with false or an empty optional and leave the judgement to the test.
 */
#include "com_test_support.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace omkax_test {

std::wstring programFolder() {
  std::wstring path(MAX_PATH, L'\0');
  // The call returns the length without the terminator, which trims the buffer to the path itself.
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path.substr(0, path.find_last_of(L'\\'));
}

std::wstring controlPath() { return programFolder() + L"\\OMKActiveX.dll"; }

int runProgram(const std::wstring &commandLine, std::string *output, DWORD timeoutMs) {
  // Makes the pipe handles inheritable. The read end is then taken out of inheritance, so the
  // child receives just the end it writes to.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return -1;
  ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process = {};
  // CreateProcessW may modify the command line in place, so it gets a writable copy.
  std::wstring line = commandLine;
  const BOOL started =
      ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  ::CloseHandle(writeEnd);
  // The parent's write end is already closed here. While it stayed open, the read loop below would
  // never see the end of the pipe.
  if (!started) {
    ::CloseHandle(readEnd);
    return -1;
  }
  std::string collected;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) collected.append(buffer, got);
  ::CloseHandle(readEnd);
  // Stays -1 when the wait times out; the 1 passed to TerminateProcess is not read back.
  DWORD code = static_cast<DWORD>(-1);
  if (::WaitForSingleObject(process.hProcess, timeoutMs) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.hProcess, 1);
  } else {
    ::GetExitCodeProcess(process.hProcess, &code);
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  if (output != nullptr) *output = std::move(collected);
  return static_cast<int>(code);
}

int regsvr32(bool unregister) {
  // The quotes keep a path with spaces as one argument.
  return runProgram(std::wstring(L"regsvr32.exe ") + (unregister ? L"/u " : L"") + L"/s \"" + controlPath() + L"\"");
}

bool keyExists(HKEY root, const std::wstring &path) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  ::RegCloseKey(key);
  return true;
}

std::optional<std::wstring> stringValue(HKEY root, const std::wstring &path, const std::wstring &name) {
  DWORD size = 0;
  // Asks for the size first, in bytes and with the terminator. A value that is not REG_SZ counts
  // as missing too.
  if (::RegGetValueW(root, path.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (::RegGetValueW(root, path.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, text.data(), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Drops the terminator: "ab" arrives as 6 bytes, becomes 3 characters, and loses the final null.
  text.resize(size / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

std::optional<DWORD> dwordValue(HKEY root, const std::wstring &path, const std::wstring &name) {
  DWORD value = 0, size = sizeof value;
  if (::RegGetValueW(root, path.c_str(), name.c_str(), RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return value;
}

std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  // With an explicit length, the count includes no terminator, so the string gets exactly n bytes.
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring wide(std::string_view utf8Text) {
  if (utf8Text.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8Text.data(), static_cast<int>(utf8Text.size()), nullptr, 0);
  std::wstring out(n, L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8Text.data(), static_cast<int>(utf8Text.size()), out.data(), n);
  return out;
}

TempFile::TempFile(const std::wstring &name) {
  wchar_t folder[MAX_PATH + 1] = {};
  ::GetTempPathW(MAX_PATH + 1, folder);
  // The process ID keeps test programs running side by side apart. The folder already ends in a
  // backslash.
  path_ = std::wstring(folder) + L"omkax-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + name;
}

// If the file was never written, the deletion just fails and the result is ignored.
TempFile::~TempFile() { ::DeleteFileW(path_.c_str()); }

void TempFile::write(const std::string &bytes) const {
  // The temporary stream closes at the end of the statement, so the bytes are written out before a
  // child program opens the file. Earlier content is replaced.
  std::ofstream(std::filesystem::path(path_), std::ios::binary) << bytes;
}

std::string TempFile::read() const {
  std::ifstream in(std::filesystem::path(path_), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace omkax_test
