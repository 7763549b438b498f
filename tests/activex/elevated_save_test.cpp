// The elevated save across processes. Wine has no elevation moniker, so the elevator gives no
// control there (and leaves COM as it found it); the cross-process call itself is shown with the
// class's AppID naming the system's surrogate, which is how the moniker hosts the control after
// the prompt: the certificate written by the surrogate, the same results as in process, and a
// surrogate that is gone making the call -1 while the host lives on.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>
#include <ole2.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "OMKActiveX_h.h"
#include "OMKControlIdentity.h"
#include "OMKObjectElevatedControl.h"
#include "com_test_support.h"
#include "platform/com_object.h"

namespace {

using namespace omkax_test;

constexpr int kLocalDisk = 1;

TEST(ElevatedSave, MonikerGivesNoControlHereAndLeavesComUninitialised) {
  std::thread([] {
    auto control = omk::script::systemElevation()();
    EXPECT_EQ(control, nullptr);
    // Uninitialised again: this thread's first initialisation is a new one.
    EXPECT_EQ(::CoInitialize(nullptr), S_OK);
    ::CoUninitialize();
  }).join();
}

// The object face over the control in process: a number when the method answers one, nothing when
// the call fails or the answer is no number.
TEST(ElevatedSave, DispatchCallAnswersOnlyTheNumbersOfMethodsThatSucceed) {
  ASSERT_EQ(regsvr32(false), 0);
  ASSERT_EQ(::CoInitialize(nullptr), S_OK);
  {
    IDispatch *dispatch = nullptr;
    ASSERT_EQ(::CoCreateInstance(__uuidof(OMKCtrl), nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                 reinterpret_cast<void **>(&dispatch)),
              S_OK);
    auto object = platform::elevatedObjectOf(dispatch, false);
    ASSERT_NE(object, nullptr);
    using Argument = platform::ElevatedObject::Argument;
    const Argument notASet[] = {int32_t{kLocalDisk}, std::string_view("00"), std::string_view("00"),
                                std::string_view(), std::string_view()};
    const Argument mediaOnly[] = {int32_t{kLocalDisk}};
    const Argument listAll[] = {int32_t{0}};
    const struct {
      const char *what;
      int32_t id;
      std::span<const Argument> arguments;
      bool answers;
    } cases[] = {
        {"saveCertificate of texts that are no set", 14, notASet, true},
        {"getLastErrorCode", 9, {}, true},
        {"saveCertificate short of arguments", 14, mediaOnly, false},
        {"getMediaList, a text", 7, listAll, false},
        {"an identifier the interface lacks", 99, {}, false},
    };
    for (const auto &c : cases) {
      SCOPED_TRACE(c.what);
      const std::optional<int32_t> answer = object->call(c.id, c.arguments);
      EXPECT_EQ(answer.has_value(), c.answers);
      if (answer) {
        EXPECT_NE(*answer, 0);  // both report the failed save
      }
    }
  }
  ::CoUninitialize();
}

std::string hexOf(const std::string &bytes) {
  std::string hex;
  char digits[3];
  for (unsigned char byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", byte);
    hex += digits;
  }
  return hex;
}

std::string fileBytes(const std::wstring &path) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes(::GetFileSize(file, nullptr), '\0');
  DWORD got = 0;
  ::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  ::CloseHandle(file);
  bytes.resize(got);
  return bytes;
}

void removeSet(const std::wstring &folder) {
  ::DeleteFileW((folder + L"\\signCert.der").c_str());
  ::DeleteFileW((folder + L"\\signPri.key").c_str());
  ::RemoveDirectoryW(folder.c_str());
}

// Ends every surrogate process; how many there were.
int endSurrogates() {
  int ended = 0;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
    if (::lstrcmpiW(entry.szExeFile, L"dllhost.exe") != 0) continue;
    HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID);
    if (process == nullptr) continue;
    ended += ::TerminateProcess(process, 1) ? 1 : 0;
    ::WaitForSingleObject(process, 10000);
    ::CloseHandle(process);
  }
  ::CloseHandle(snapshot);
  return ended;
}

class SurrogateSave : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(regsvr32(false), 0);
    // This Wine looks for the surrogate in syswow64 when the AppID leaves its path empty.
    appIdKey_ = L"AppID\\" + std::wstring(reinterpret_cast<const wchar_t *>(omk::script::kControlTypeLibraryId));
    const wchar_t surrogate[] = L"C:\\windows\\system32\\dllhost.exe";
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CLASSES_ROOT, appIdKey_.c_str(), L"DllSurrogate", REG_SZ, surrogate,
                                sizeof surrogate),
              ERROR_SUCCESS);
    ASSERT_EQ(::CoInitialize(nullptr), S_OK);

    // A certificate set as the download would have it, in the local disk's tree.
    std::string listing;
    ASSERT_EQ(runProgram(L"\"" + programFolder() + L"\\omk-fixture.exe\" --local --no-km --bits 1024 --name Surrogate", &listing), 0);
    folder_ = wide(listing.substr(0, listing.find('\t')));
    certificate_ = fileBytes(folder_ + L"\\signCert.der");
    key_ = fileBytes(folder_ + L"\\signPri.key");
    ASSERT_FALSE(certificate_.empty());
    ASSERT_FALSE(key_.empty());
    removeSet(folder_);
  }
  void TearDown() override {
    removeSet(folder_);
    ::CoUninitialize();
    endSurrogates();
    ::RegSetKeyValueW(HKEY_CLASSES_ROOT, appIdKey_.c_str(), L"DllSurrogate", REG_SZ, L"", sizeof(wchar_t));
  }
  std::unique_ptr<omk::script::ElevatedControl> control(DWORD context) {
    IDispatch *dispatch = nullptr;
    EXPECT_EQ(::CoCreateInstance(__uuidof(OMKCtrl), nullptr, context, IID_IDispatch,
                                 reinterpret_cast<void **>(&dispatch)),
              S_OK);
    if (dispatch == nullptr) return nullptr;
    return std::make_unique<omk::script::ObjectElevatedControl>(platform::elevatedObjectOf(dispatch, false));
  }
  int save(omk::script::ElevatedControl &control, const std::string &certificate, const std::string &key) {
    return control.saveCertificate(kLocalDisk, certificate.c_str(), key.c_str(), "", "");
  }

  std::wstring appIdKey_, folder_;
  std::string certificate_, key_;
};

TEST_F(SurrogateSave, SurrogateProcessWritesTheCertificateWithTheResultsOfTheControlInProcess) {
  const struct {
    const char *what;
    bool valid;
  } cases[] = {{"a certificate set", true}, {"texts that are not one", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string certificate = c.valid ? hexOf(certificate_) : "00";
    const std::string key = c.valid ? hexOf(key_) : "00";

    auto surrogate = control(CLSCTX_LOCAL_SERVER);
    ASSERT_NE(surrogate, nullptr);
    const int acrossProcesses = save(*surrogate, certificate, key);
    surrogate.reset();
    EXPECT_EQ(fileBytes(folder_ + L"\\signCert.der"), c.valid ? certificate_ : "");
    EXPECT_EQ(fileBytes(folder_ + L"\\signPri.key"), c.valid ? key_ : "");
    removeSet(folder_);

    auto inProcess = control(CLSCTX_INPROC_SERVER);
    ASSERT_NE(inProcess, nullptr);
    EXPECT_EQ(save(*inProcess, certificate, key), acrossProcesses);
    EXPECT_EQ(acrossProcesses == 0, c.valid);
    removeSet(folder_);
  }
}

TEST_F(SurrogateSave, GoneSurrogateMakesTheCallFailWithMinusOne) {
  auto surrogate = control(CLSCTX_LOCAL_SERVER);
  ASSERT_NE(surrogate, nullptr);
  ASSERT_GT(endSurrogates(), 0);  // the control did live in a process of its own
  EXPECT_EQ(save(*surrogate, hexOf(certificate_), hexOf(key_)), -1);
  EXPECT_EQ(fileBytes(folder_ + L"\\signCert.der"), "");
  surrogate.reset();  // releasing the dead proxy must not take the host down either
}

}  // namespace
