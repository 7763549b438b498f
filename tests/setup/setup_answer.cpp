// Answers the installer's message boxes as a person would, for the tests under Wine.
//
//   setup_answer.exe STEP...
//     ID:BUTTON[:NAME]  wait for the box captioned "Ommica Install", check that its text is string
//                       table entry ID (NAME fills the placeholder of 17; for 21 it is the path
//                       named in square brackets), that it is system-modal and offers the buttons of
//                       that entry, then press BUTTON (ok, cancel, yes, no). ID 10005 is the box
//                       captioned with that entry that names a folder search (NAME) that failed
//     dialog:ID:POS     at the next box, the progress dialog shows entry ID and its bar stands at POS
//     hold:PATH         open PATH now without sharing it; let go just before the next button press
//     wait:PATH         at the next box, move it to the screen's corner (the progress dialog shows
//                       whole) and press its button only once PATH exists: a screenshot's moment
//
// Prints "ready" once the files to hold are open, and "seen ID" when a box has been checked. Exits 0 when every box matched, 1 when one
// differed (its button is pressed all the same, so the run can finish), 2 when a box did not come.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cwchar>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kCaption[] = L"Ommica Install";
constexpr wchar_t kDialogTitle[] = L"Install Ommica";
constexpr wchar_t kPlaceholder[] = L"<%_to_be_replace_%>";
constexpr DWORD kWaitMilliseconds = 90000;
// The static control that holds a message box's text.
constexpr int kMessageTextId = 0xFFFF;

enum Buttons { kOk = 1, kOkCancel = 2, kYesNo = 3 };

struct Entry {
  const wchar_t *text;
  Buttons buttons;
  const wchar_t *caption = kCaption;
};

// The box of a configuration folder that cannot be listed, under the table's error caption.
constexpr int kSearchFailed = 10005;

// The installer's texts as the product defines them, written here independently of its resources.
const std::map<int, Entry> kTexts = {
    {1, {L"<%_to_be_replace_%> Module을 제거합니다. 계속하시겠습니까?", kYesNo}},
    {3, {L"<%_to_be_replace_%> 을 설치할 디렉토리를 생성중입니다.", kOk}},
    {4, {L"실행파일과 라이브러리를 복사하고 있습니다.", kOk}},
    {6, {L"컨트롤을 등록중입니다.", kOk}},
    {9, {L"<%_to_be_replace_%> 의 설치가 완료되었습니다.", kOk}},
    {12, {L"레지스트리에서 등록된 정보를 제거합니다.", kOk}},
    {15, {L"<%_to_be_replace_%> 이 시스템에서 제거되었습니다.", kOk}},
    {17, {L"프로그램을 설치하기 위한 <<%_to_be_replace_%>>디렉토리 생성이 실패했습니다.\n\n설치가 취소되었습니다.", kOk}},
    {19, {L"컨트롤을 레지스트리에 등록할 수 없습니다.\n\n설치가 취소되었습니다.", kOk}},
    {20,
     {L"프로그램 삭제정보를 레지스트리에 등록할 수 없습니다.\n\n프로그램 사용에는 아무런 문제가 발생하지 않습니다.\n\n"
      L"설치를 계속하시겠습니까?",
      kYesNo}},
    {21,
     {L"프로그램을 설치하는 중 파일 복사가 실패했습니다.\n\n설치를 계속 하시려면 사용중인 웹 브라우저를 모두 닫고\n\n"
      L"'확인'버튼을 누르십시오.\n\n설치를 취소하시려면 '취소'버튼을 누르십시오.",
      kOkCancel}},
    {22, {L"<%_to_be_replace_%> 설치에 필요한 파일들이 없습니다.\n\n프로그램을 설치 할 수 없습니다.", kOk}},
    {23, {L"<%_to_be_replace_%> 에서 사용중인 파일을 삭제하지 못했습니다.\n\n삭제되지 않은 파일들은 수동으로 삭제하십시오.", kOk}},
    {kSearchFailed, {L"FindFirstFile() fail !\nSearch : [<%_to_be_replace_%>]", kOk, L"오류"}},
};

const std::map<std::wstring, int> kButtonIds = {{L"ok", IDOK}, {L"cancel", IDCANCEL}, {L"yes", IDYES}, {L"no", IDNO}};

std::string utf8(const std::wstring &text) {
  if (text.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr, nullptr);
  return out;
}

void report(const std::wstring &what) { std::fprintf(stderr, "setup_answer: %s\n", utf8(what).c_str()); }

std::wstring expectedText(int id, const std::wstring &name) {
  std::wstring text = kTexts.at(id).text;
  const std::wstring placeholder = kPlaceholder;
  const std::wstring fill = id == 17 || id == kSearchFailed ? name : L"Ommica";
  for (size_t at = text.find(placeholder); at != std::wstring::npos; at = text.find(placeholder, at + fill.size())) {
    text.replace(at, placeholder.size(), fill);
  }
  if (id == 21) text += L"\n\n[" + name + L"]";
  return text;
}

HWND waitForBox(const wchar_t *caption) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < kWaitMilliseconds) {
    if (HWND box = FindWindowW(L"#32770", caption); box != nullptr && IsWindowVisible(box)) return box;
    Sleep(100);
  }
  return nullptr;
}

void waitUntilGone(HWND box) {
  const DWORD start = GetTickCount();
  while (IsWindow(box) && GetTickCount() - start < kWaitMilliseconds) Sleep(50);
}

bool hasButton(HWND box, int id) {
  HWND button = GetDlgItem(box, id);
  return button != nullptr && IsWindowVisible(button);
}

Buttons buttonsOf(HWND box) {
  if (hasButton(box, IDYES) && hasButton(box, IDNO)) return kYesNo;
  if (hasButton(box, IDCANCEL)) return kOkCancel;
  return kOk;
}

struct DialogCheck {
  int id;
  int position;
};

bool checkDialog(const DialogCheck &check) {
  HWND dialog = FindWindowW(L"#32770", kDialogTitle);
  if (dialog == nullptr) {
    report(L"no progress dialog titled \"Install Ommica\"");
    return false;
  }
  wchar_t status[1024] = {};
  GetDlgItemTextW(dialog, 1001, status, static_cast<int>(std::size(status)));
  const int position = static_cast<int>(SendDlgItemMessageW(dialog, 1000, PBM_GETPOS, 0, 0));
  const std::wstring expected = expectedText(check.id, L"");
  bool ok = true;
  if (expected != status) {
    report(L"progress dialog shows \"" + std::wstring(status) + L"\", expected \"" + expected + L"\"");
    ok = false;
  }
  if (position != check.position) {
    report(L"progress bar at " + std::to_wstring(position) + L", expected " + std::to_wstring(check.position));
    ok = false;
  }
  return ok;
}

std::vector<std::wstring> split(const std::wstring &step, size_t parts) {
  std::vector<std::wstring> out;
  size_t start = 0;
  while (out.size() + 1 < parts) {
    const size_t colon = step.find(L':', start);
    if (colon == std::wstring::npos) break;
    out.push_back(step.substr(start, colon - start));
    start = colon + 1;
  }
  out.push_back(step.substr(start));
  return out;
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
  std::vector<HANDLE> held;
  std::vector<std::wstring> answers;
  for (int i = 1; i < argc; ++i) {
    const std::wstring step = argv[i];
    if (step.rfind(L"hold:", 0) == 0) {
      HANDLE file = CreateFileW(step.c_str() + 5, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (file == INVALID_HANDLE_VALUE) {
        report(L"cannot hold " + step.substr(5));
        return 2;
      }
      held.push_back(file);
    } else {
      answers.push_back(step);
    }
  }
  std::printf("ready\n");
  std::fflush(stdout);

  int result = 0;
  std::optional<DialogCheck> dialogCheck;
  std::wstring waitFor;
  for (const std::wstring &step : answers) {
    if (step.rfind(L"dialog:", 0) == 0) {
      const auto parts = split(step, 3);
      dialogCheck = DialogCheck{_wtoi(parts.at(1).c_str()), _wtoi(parts.at(2).c_str())};
      continue;
    }
    if (step.rfind(L"wait:", 0) == 0) {
      waitFor = step.substr(5);
      continue;
    }
    const auto parts = split(step, 3);
    const int id = _wtoi(parts.at(0).c_str());
    const auto button = parts.size() > 1 ? kButtonIds.find(parts[1]) : kButtonIds.end();
    if (kTexts.find(id) == kTexts.end() || button == kButtonIds.end()) {
      report(L"bad step " + step);
      return 2;
    }
    HWND box = waitForBox(kTexts.at(id).caption);
    if (box == nullptr) {
      report(L"no box for step " + step);
      return 2;
    }
    const std::wstring expected = expectedText(id, parts.size() > 2 ? parts[2] : L"");
    wchar_t text[4096] = {};
    GetDlgItemTextW(box, kMessageTextId, text, static_cast<int>(std::size(text)));
    if (expected != text) {
      report(L"box " + std::to_wstring(id) + L" reads \"" + text + L"\", expected \"" + expected + L"\"");
      result = 1;
    }
    if ((GetWindowLongW(box, GWL_EXSTYLE) & WS_EX_TOPMOST) == 0) {
      report(L"box " + std::to_wstring(id) + L" is not system-modal");
      result = 1;
    }
    if (buttonsOf(box) != kTexts.at(id).buttons) {
      report(L"box " + std::to_wstring(id) + L" offers other buttons than expected");
      result = 1;
    }
    if (dialogCheck && !checkDialog(*dialogCheck)) result = 1;
    dialogCheck.reset();
    std::printf("seen %d\n", id);
    std::fflush(stdout);
    if (!waitFor.empty()) {
      SetWindowPos(box, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      const DWORD start = GetTickCount();
      while (GetFileAttributesW(waitFor.c_str()) == INVALID_FILE_ATTRIBUTES && GetTickCount() - start < kWaitMilliseconds) {
        Sleep(100);
      }
      waitFor.clear();
    }
    for (HANDLE file : held) CloseHandle(file);
    held.clear();
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(button->second, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, button->second)));
    waitUntilGone(box);
    std::printf("answered %s\n", utf8(step).c_str());
    std::fflush(stdout);
  }
  for (HANDLE file : held) CloseHandle(file);
  return result;
}
