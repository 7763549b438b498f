/*
 * Holds the command table and the helpers that commands use to read arguments, take apart the
 * core's lists and report faults. The help text, the per-command usage and the usage line after an
 * error are all printed from the same table, so a change to an entry shows in each of them. The
 * argument helpers print nothing themselves: they return false with a message, which the caller
 * passes on.
 */
#include <cerrno>
#include <charconv>
#include <cstring>
#include <cstdio>

#include "commands.h"
#include "failure.h"

namespace ommica {

namespace {

// The order here is the order of the help text. Only the first line of a summary is indented by
// printCommand, so each continuation line carries its own six spaces after the line feed.
const Command kCommands[] = {
    {"media", "[--type N] [--raw]",
     "List the storage media that may hold certificates. --raw writes exactly the media list a\n"
     "      page receives (--type 0 drive roots, the default; 1 media codes; other: empty entries).",
     runMedia},
    {"paths", "", "Show the base folders of the certificate trees, the private folder and the drives.",
     runPaths},
    {"agent", "[--listen 127.0.0.1:PORT] [--allow-origin ORIGIN]...",
     "Serve these methods to web pages of the allowed origins over HTTP on the loopback address,\n"
     "      with a certificate manager page at http://127.0.0.1:PORT/ (default port 18473), until stopped.",
     runAgent},
    {"info", "(FOLDER | --media N --issuer I --serial S)",
     "Show every field of a certificate set, one \"name: value\" line each. The set is read from a\n"
     "      folder, or is the certificate of a medium that export would name by the same options.",
     runInfo},
    {"verify", "(FOLDER | --media N --issuer I --serial S) [--secure TEXT | --password-stdin]",
     "Check that a password opens the signing key of a set. The password is asked on the terminal,\n"
     "      read as one line of standard input, or given as a keypad secure text (\"8$...\").",
     runVerify},
    {"passwd",
     "(FOLDER | --media N --issuer I --serial S) [--old TEXT] [--new TEXT] [--password-stdin]\n"
     "      [--write]",
     "Re-encrypt the keys of a set under a new password; --write saves them back to the files\n"
     "      they were read from (only when every key took the new password). The passwords are\n"
     "      asked on the terminal, read from standard input (current, then new: one line each), or\n"
     "      given as keypad secure texts.",
     runPasswd},
    {"list", "[--media N] [--raw]",
     "List the certificates of a medium (default 0, the local disk). --raw writes exactly the\n"
     "      certificate list a page receives.",
     runList},
    {"export", "--media N --issuer I --serial S",
     "Write the four parts of a listed certificate as hex texts, one per line (signing certificate,\n"
     "      signing key, KM certificate, KM key). I and S are prefixes of a list line's issuer and serial.",
     runExport},
    {"save", "--media N (FOLDER | --hex FILE)",
     "Save the certificate set of a folder, or of a file of four hex lines as export writes them,\n"
     "      into a medium, replacing a stored copy of the same certificate.",
     runSave},
    {"call", "METHOD [ARG...] | --list | --script FILE",
     "Call a script method as a page does, with the words as its string arguments, and write the\n"
     "      result (a text exactly as it is, a number in decimal and a line feed). --list shows the\n"
     "      methods; --script runs one call per line in one process (words separated by blanks, \"...\"\n"
     "      holds blanks, # begins a comment) and writes each result and a line feed.",
     runCall},
    {"upload",
     "--relay URL (FOLDER | --media N --issuer I --serial S) [--code CODE]\n"
     "      [--secure TEXT | --password-stdin] [--trace]",
     "Put a certificate set on the relay under an authentication code (a fresh 12-digit code unless\n"
     "      given: exactly 12 digits) and print the code. The password is asked on the terminal without echo, read\n"
     "      from standard input, or given as a secure text; --trace shows the SSL trace on standard error.",
     runUpload},
    {"download", "--relay URL --code CODE --media N [--trace]",
     "Fetch the certificate set stored on the relay under the code and save it into the medium.",
     runDownload},
};

}  // namespace

// The span points at a static array, so it stays valid for the whole run.
std::span<const Command> commands() { return kCommands; }

namespace {

void printCommand(const Command &command, FILE *out) {
  // A string_view need not end in a null character, so each is printed with an explicit length,
  // which printf takes as an int. A command without arguments, such as paths, gets no space after
  // its name.
  std::fprintf(out, "  %.*s%s%.*s\n      %.*s\n", static_cast<int>(command.name.size()), command.name.data(),
               command.arguments.empty() ? "" : " ", static_cast<int>(command.arguments.size()),
               command.arguments.data(), static_cast<int>(command.summary.size()), command.summary.data());
}

}  // namespace

void printCommandUsage(const Command &command) {
  std::printf("Usage: ommica %.*s [options]\n\n", static_cast<int>(command.name.size()), command.name.data());
  printCommand(command, stdout);
}

void printUsage(bool toStandardError) {
  FILE *out = toStandardError ? stderr : stdout;
  std::fputs("Usage: ommica <command> [options]\n"
             "       ommica --help | --version\n"
             "\n"
             "Commands:\n",
             out);
  for (const Command &command : kCommands) printCommand(command, out);
  std::fputs("\nThe machine is described by $OMMICA_HOME/machine.conf (default ~/.ommica).\n"
             "\n"
             "A failure is written to standard error in words, the core's code after them\n"
             "(\"wrong password (2104)\"), and the exit status says which kind it was:\n"
             "  0  done\n"
             "  1  internal error (a fault of ommica or the core, out of memory)\n"
             "  2  usage error (bad arguments, no password to be had)\n"
             "  3  not found (no such certificate, medium, folder or file)\n"
             "  4  wrong password\n"
             "  5  refused (password rules, invalid input, the relay's refusal)\n"
             "  6  I/O error (a file or folder could not be read, written, made or removed, or\n"
             "     standard output could not take the answer)\n"
             "  7  relay or network (the relay could not be reached, its answer not opened, or it\n"
             "     asked to try again later)\n",
             out);
}

// Returns kUsage in every case, so a command can write the message and leave in one return
// statement.
int usageError(const char *command, const std::string &error) {
  std::fprintf(stderr, "ommica %s: %s\n", command, error.c_str());
  // The command's own usage line, not the whole help: the fault is in these few options.
  for (const Command &entry : kCommands) {
    // Compares the characters, since entry.name is a string_view. A name that is not in the table
    // gets the message without a usage line.
    if (entry.name != command) continue;
    std::fprintf(stderr, "Usage: ommica %s %.*s\nTry \"ommica %s --help\".\n", command,
                 static_cast<int>(entry.arguments.size()), entry.arguments.data(), command);
  }
  return kUsage;
}

// Unlike usageError it adds no usage line, because the arguments themselves were well formed.
int inputError(const char *command, const std::string &error) { return fail(command, error, kUsage); }

int finishOutput(const char *command) {
  // Kept across calls so that a second check in the same process still returns kIoError but does
  // not repeat the message.
  static bool reported = false;
  const int flushed = std::fflush(stdout);
  // Saved at once, because later library calls may change errno before the message is built.
  const int error = errno;
  // Both checks are needed: a write that failed earlier sets the stream's error flag, though this
  // flush may succeed with nothing left to write.
  if (flushed == 0 && std::ferror(stdout) == 0) return kDone;
  if (!reported) {
    reported = true;
    // An empty command name gives "ommica: ...", any other "ommica list: ...". The saved errno is
    // used only if this flush failed; for an earlier failure the reason is no longer known.
    std::fprintf(stderr, "ommica%s%s: cannot write standard output: %s\n", *command != '\0' ? " " : "", command,
                 flushed != 0 ? std::strerror(error) : "a write failed");
  }
  return kIoError;
}

std::vector<std::string> entriesOf(const std::string &list) {
  std::vector<std::string> entries;
  // Steps over the two characters of the terminator each time. "a\t\nb\t\nc" gives "a" and "b" and
  // drops the unended "c"; two terminators in a row give an empty entry, so positions in the list
  // are kept.
  for (size_t start = 0, end; (end = list.find("\t\n", start)) != std::string::npos; start = end + 2) {
    entries.push_back(list.substr(start, end - start));
  }
  return entries;
}

// Each returned line has exactly kListFields fields, so callers may index it with any ListField
// without checking its size.
std::vector<std::vector<std::string>> certificateLines(const std::string &list) {
  std::vector<std::vector<std::string>> lines;
  for (const std::string &line : entriesOf(list)) {
    std::vector<std::string> fields;
    size_t from = 0;
    for (size_t dollar; (dollar = line.find('$', from)) != std::string::npos; from = dollar + 1) {
      fields.push_back(line.substr(from, dollar - from));
    }
    // The text after the last '$' is a field too: "a$b" gives "a" in the loop and "b" here. A line
    // without '$' becomes a single field.
    fields.push_back(line.substr(from));
    // Pads a short line with empty strings and cuts off extra fields. With seven fields expected,
    // a line of five gains two empty ones and a line of nine loses its last two.
    fields.resize(kListFields);
    lines.push_back(std::move(fields));
  }
  return lines;
}

// On false, `value` may still have changed: "12x" stores 12 before the end check fails. Callers
// should not use it then.
bool parseDecimal(std::string_view text, int &value) {
  const char *end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  // The whole text must be consumed. from_chars skips no blanks and takes no plus sign, so " 5"
  // and "+5" fail, "-5" passes, and 2147483648 fails as out of range.
  return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

bool takeDecimal(std::span<const std::string_view> args, std::size_t &i, int &value, std::string &error) {
  const std::string_view option = args[i];
  if (i + 1 >= args.size()) {
    error = std::string(option) + " needs a value";
    return false;
  }
  // The next argument is taken as the value whatever it looks like, so "--media --raw" reports
  // "--media --raw: not a number". When the option is the last argument, `i` stays where it was.
  const std::string_view text = args[++i];
  if (parseDecimal(text, value)) return true;
  error = std::string(option) + " " + std::string(text) + ": not a number";
  return false;
}

// `value` and `raw` are written only when their option appears, so the caller sets the defaults
// beforehand. If the option is repeated, the last number wins.
bool parseListingOptions(std::span<const std::string_view> args, std::string_view option, int &value, bool &raw,
                         std::string &error) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--raw") {
      raw = true;
    } else if (args[i] == option) {
      // Moves `i` onto the number, and the loop's own step then goes past it; without that the
      // number would be read as a bad argument.
      if (!takeDecimal(args, i, value, error)) return false;
    } else {
      error = "bad argument \"" + std::string(args[i]) + "\"";
      return false;
    }
  }
  return true;
}

}  // namespace ommica
