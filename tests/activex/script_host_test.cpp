// A page's script under Wine's cscript drives the registered control by name, and every result
// equals the one the ommica command gives for the same calls on the same machine: both hosts serve
// one method set. The password checks differ only as the control's contract says (0 or -1).
#include <gtest/gtest.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "OMKScriptMethods.h"
#include "com_test_support.h"

namespace {

using namespace omkax_test;

struct Call {
  std::string method;
  std::vector<std::string> arguments;
};

// The password checks come first, so that their lines can be found however many lines the text
// results after them take.
const std::vector<Call> kCalls = {
    {"checkPassword", {"a", "b", "1"}},
    {"checkPasswordWithOption", {"a", "a", "0", "0"}},
    {"GetVersion", {}},
    {"setErrorLogLevel", {}},
    {"getMediaList", {"0"}},
    {"getMediaList", {"1"}},
    {"getMediaList", {"9"}},
    {"getCertificateList", {"0"}},
    {"getCertificateList", {"101"}},
    {"verifyPassword", {"0", "cn=nobody,o=none", "01", "secret"}},
    {"URLExtension", {"jsp"}},
    {"OMKPCDownload", {"http://127.0.0.1:1"}},
    {"setAuthenticateCodeAndMediaID", {"1234-5678", "1"}},
    {"OMKPCUpload", {"no-such-scheme"}},
    {"setAuthenticateCodeAndCertificate", {"1234", "0", "cn=x", "01", "old", "new"}},
    {"saveCertificate", {"0", "00", "00", "", ""}},
    {"PD_MakeIndex", {"nokeypad", "qwerty"}},
    {"getLastErrorCode", {}},
    {"getLastErrorMessage", {}},
    {"getDetailErrorCode", {}},
    {"PD_MakeRandomKeypadID", {}},
};
constexpr size_t kPasswordChecks = 2;

const omk::script::Method &methodNamed(const std::string &name) {
  for (const auto &method : omk::script::methodTable()) {
    if (method.name == name) return method;
  }
  throw std::runtime_error("no method " + name);
}

std::string jsString(const std::string &text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The page: each result and a line feed, into a UTF-16 file (the console's code page would not
// carry every text).
std::string pageScript(const std::wstring &outputPath) {
  std::string js = "var fso = new ActiveXObject(\"Scripting.FileSystemObject\");\n"
                   "var out = fso.CreateTextFile(" + jsString(utf8(outputPath)) + ", true, true);\n"
                   "var control = new ActiveXObject(\"OMKActiveX.OMKCtrl\");\n";
  for (const Call &call : kCalls) {
    const omk::script::Method &method = methodNamed(call.method);
    if (method.property) {
      js += "control." + call.method + " = " + jsString(call.arguments.at(0)) + ";\nout.Write(\"\\n\");\n";
      continue;
    }
    std::string arguments;
    for (size_t i = 0; i < call.arguments.size(); ++i) {
      if (i > 0) arguments += ", ";
      const bool integer = method.parameters[i].type == omk::script::ParameterType::kInteger;
      arguments += integer ? call.arguments[i] : jsString(call.arguments[i]);
    }
    js += "out.Write(String(control." + call.method + "(" + arguments + ")) + \"\\n\");\n";
  }
  return js + "out.Close();\n";
}

// The same calls as an ommica call script: one call a line, texts in quotes.
std::string commandScript() {
  std::string script;
  for (const Call &call : kCalls) {
    script += call.method;
    for (const std::string &argument : call.arguments) script += " \"" + argument + "\"";
    script += "\n";
  }
  return script;
}

std::vector<std::string> linesOf(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

std::string withoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

TEST(ScriptHost, CscriptCallsEveryMethodByNameWithTheResultsOfTheCommandLineHost) {
  ASSERT_EQ(regsvr32(false), 0);
  TempFile output(L"page-results.txt"), page(L"page.js"), calls(L"calls.txt");
  page.write(pageScript(output.path()));
  calls.write(commandScript());

  // Both hosts provision the user's configuration from an installation folder when it is missing;
  // it is provisioned first (from the build's distribution folder), so neither records a failure
  // to copy it and both start from the same machine.
  const std::wstring command = L"\"" + programFolder() + L"\\ommica.exe\" ";
  ASSERT_TRUE(::SetEnvironmentVariableW(L"OMMICA_INSTALL_DIR", (programFolder() + L"\\..\\dist").c_str()));
  ASSERT_EQ(runProgram(command + L"call setErrorLogLevel"), 0);
  ASSERT_TRUE(::SetEnvironmentVariableW(L"OMMICA_INSTALL_DIR", nullptr));

  std::string console;
  ASSERT_EQ(runProgram(L"cscript.exe //nologo \"" + page.path() + L"\"", &console), 0) << console;
  const std::string raw = output.read();
  ASSERT_GE(raw.size(), 2u);
  ASSERT_EQ(raw.substr(0, 2), "\xFF\xFE");  // UTF-16LE with its byte-order mark
  const std::wstring pageWide(reinterpret_cast<const wchar_t *>(raw.data() + 2), (raw.size() - 2) / sizeof(wchar_t));
  const std::vector<std::string> pageLines = linesOf(utf8(pageWide));

  std::string commandOutput;
  ASSERT_EQ(runProgram(command + L"call --script \"" + calls.path() + L"\"", &commandOutput), 0);
  const std::vector<std::string> commandLines = linesOf(withoutCarriageReturns(commandOutput));

  ASSERT_EQ(pageLines.size(), commandLines.size()) << utf8(pageWide) << "\n----\n" << commandOutput;
  for (size_t i = 0; i < kPasswordChecks; ++i) {
    EXPECT_EQ(pageLines[i], commandLines[i] == "0" ? "0" : "-1") << kCalls[i].method;
  }
  for (size_t i = kPasswordChecks; i < pageLines.size(); ++i) EXPECT_EQ(pageLines[i], commandLines[i]) << "line " << i;
  // What the method set answers here, so that equal results are not equally empty ones.
  EXPECT_EQ(pageLines[kPasswordChecks], "1.0.1.0");
  EXPECT_EQ(pageLines[kPasswordChecks + 1], "0");
  EXPECT_NE(pageLines[kPasswordChecks + 2].find(":\\\t"), std::string::npos);
}

}  // namespace
