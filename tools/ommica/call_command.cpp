// ommica call: the script method set as a page calls it, by name, with the words of the command
// line as the page's string arguments. The method's result is the answer, so the exit status is 0
// whatever it is; 2 only for a method this host does not have or a script line it cannot read.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "OMKScriptHost.h"
#include "call_script.h"
#include "commands.h"

namespace ommica {
namespace {

using omk::script::Argument;
using omk::script::Host;
using omk::script::ResultKind;

omk::script::HostOptions callOptions() {
  omk::script::HostOptions options;
  options.controlMethods = true;  // all eighteen
  options.versionModule = reinterpret_cast<const void *>(&callOptions);
  options.elevator = omk::script::systemElevation();
  return options;
}

void writeText(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// Text results as they are, integers in decimal; `ending` after either.
void printResult(const omk::script::Result &result, const char *ending) {
  if (result.kind == ResultKind::kInteger) std::printf("%d", result.number);
  if (result.kind == ResultKind::kText) writeText(result.text.view());
  std::fputs(ending, stdout);
}

struct Call {
  const omk::script::Method *method;
  std::vector<std::string> words;  // arguments; secure texts and codes among them, wiped at the end
  ~Call() {
    for (std::string &word : words) omk::script::wipe(word);
  }
};

// The method of a call, or a usage error naming it.
const omk::script::Method *methodOf(const Host &host, std::string_view name, std::string &error) {
  const omk::script::Method *method = host.find(name);
  if (method == nullptr) error = "no method \"" + std::string(name) + "\" (ommica call --list shows them)";
  return method;
}

omk::script::Result run(Host &host, const Call &call) {
  std::vector<Argument> arguments;
  for (const std::string &word : call.words) arguments.push_back(Argument::ofText(word));
  return host.invoke(*call.method, arguments);
}

int listMethods() {
  for (const omk::script::Method &method : omk::script::methodTable()) {
    std::string line = std::to_string(static_cast<int>(method.id)) + "\t" + std::string(method.name);
    if (method.property) {
      line += " = text (property, write-only)";
    } else {
      line += "(";
      for (size_t i = 0; i < method.parameters.size(); ++i) {
        const auto &parameter = method.parameters[i];
        if (i > 0) line += ", ";
        line += std::string(parameter.name) +
                (parameter.type == omk::script::ParameterType::kInteger ? " int" : " text");
      }
      line += method.result == ResultKind::kInteger ? ") int" : ") text";
    }
    std::printf("%s\n", line.c_str());
  }
  return kDone;
}

int runScript(std::string_view path) {
  std::ifstream in{std::string(path)};
  if (!in) return usageError("call", "cannot read the script " + std::string(path));
  Host host(callOptions());
  // Every line is read before the first call, so a bad line runs nothing.
  std::vector<Call> calls;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    auto words = splitCallLine(line);
    if (!words) return usageError("call", "line " + std::to_string(number) + ": unclosed or misplaced quote");
    if (words->empty() || words->front().starts_with('#')) continue;
    std::string error;
    const omk::script::Method *method = methodOf(host, words->front(), error);
    if (method == nullptr) return usageError("call", "line " + std::to_string(number) + ": " + error);
    words->erase(words->begin());
    calls.push_back({method, std::move(*words)});
  }
  for (const Call &call : calls) printResult(run(host, call), "\n");
  return kDone;
}

}  // namespace

int runCall(std::span<const std::string_view> args) {
  if (args.empty()) return usageError("call", "a method name, --list or --script FILE is needed");
  if (args[0] == "--list") return args.size() == 1 ? listMethods() : usageError("call", "--list takes nothing more");
  if (args[0] == "--script") {
    return args.size() == 2 ? runScript(args[1]) : usageError("call", "--script takes one FILE");
  }
  Host host(callOptions());
  std::string error;
  const omk::script::Method *method = methodOf(host, args[0], error);
  if (method == nullptr) return usageError("call", error);
  Call call{method, {}};
  for (std::string_view word : args.subspan(1)) call.words.emplace_back(word);
  // A number ends with a line feed; a text is written exactly as the page would receive it.
  const auto result = run(host, call);
  printResult(result, result.kind == ResultKind::kInteger ? "\n" : "");
  return kDone;
}

}  // namespace ommica
