// make_ommica_js <ommica.js> <output>: the agent's ommica.js with its method list written from the
// method table, so a method added to the table is offered to pages with nothing more to edit.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "OMKScriptMethods.h"

namespace {

constexpr std::string_view kOpen = "  var METHODS = [\n";
constexpr std::string_view kClose = "\n  ];\n";
constexpr size_t kWidth = 100;

// Every method a page calls (the property is set, not called), quoted, filled to the line width.
std::string methodList() {
  std::string list;
  std::string line = "   ";
  bool first = true;
  for (const omk::script::Method &method : omk::script::methodTable()) {
    if (method.property) continue;
    const std::string item = "'" + std::string(method.name) + "'";
    if (!first) line += ",";
    if (line.size() + 1 + item.size() + 1 > kWidth) {
      list += line + "\n";
      line = "   ";
    }
    line += " " + item;
    first = false;
  }
  return list + line;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_ommica_js <ommica.js> <output>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t open = script.find(kOpen);
  const size_t close = open == std::string::npos ? open : script.find(kClose, open);
  if (!in || close == std::string::npos || script.find(kOpen, open + 1) != std::string::npos) {
    std::fprintf(stderr, "make_ommica_js: %s has no single method list to fill\n", argv[1]);
    return 1;
  }
  std::ostringstream made;
  made << script.substr(0, open + kOpen.size()) << methodList() << script.substr(close);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << made.str();
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_ommica_js: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
