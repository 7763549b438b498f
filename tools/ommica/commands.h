// The command table of the ommica command line and the argument helpers its commands share. A
// command gets its own arguments (without the command name) and returns the process exit status.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

class OMKICertificate;

namespace ommica {

struct Cause;

// The exit status says which kind of failure stopped a command (ommica --help lists them).
enum ExitStatus {
  kDone = 0,
  kInternal = 1,       // a fault inside ommica or the core, out of memory
  kUsage = 2,          // bad arguments, or input the arguments did not make usable
  kNotFound = 3,       // no such certificate, medium, folder or file
  kWrongPassword = 4,  // the password does not open the key
  kRefused = 5,        // refused by a rule: password rules, invalid input, the relay's answer
  kIoError = 6,        // a file or folder could not be read, written, made or removed
  kNetwork = 7,        // the relay could not be reached or its answer not opened
};

struct Command {
  std::string_view name;
  std::string_view arguments;  // shown in the usage text
  std::string_view summary;
  int (*run)(std::span<const std::string_view> args);
};

// Every command, in the order the usage text lists them.
std::span<const Command> commands();

// Writes the usage text to standard output (help) or standard error (a usage fault).
void printUsage(bool toStandardError);
// Writes one command's usage to standard output (ommica COMMAND --help).
void printCommandUsage(const Command &command);
// Writes "ommica <command>: <error>" and the usage text to standard error; returns kUsage.
int usageError(const char *command, const std::string &error);
// Writes "ommica <command>: <error>" alone to standard error; returns kUsage. For input that the
// arguments did not make usable (no password on a terminal-less run).
int inputError(const char *command, const std::string &error);
// Flushes standard output. kDone when everything printed so far reached it; otherwise writes
// "ommica <command>: cannot write standard output: <reason>" to standard error (once per process)
// and returns kIoError.
int finishOutput(const char *command);
// The entries of a list the core hands out, each ended by "\t\n" (an unended tail is not one).
std::vector<std::string> entriesOf(const std::string &list);
// The fields of each line of a certificate list: status, policy name, subject, issuer name,
// expiry, issuer, serial.
enum ListField { kListStatus, kListPolicy, kListSubject, kListIssuerName, kListExpiry, kListIssuer, kListSerial, kListFields };
std::vector<std::vector<std::string>> certificateLines(const std::string &list);
// A whole argument as a decimal int (-2147483648 to 2147483647); false for anything else.
bool parseDecimal(std::string_view text, int &value);
// Takes the decimal value of the option at args[i] (i moves to it); false with "--media 1x: not a
// number" or "--media needs a value" in `error`.
bool takeDecimal(std::span<const std::string_view> args, std::size_t &i, int &value, std::string &error);
// The options "[<option> N] [--raw]" of a listing command; false with the bad argument in `error`.
bool parseListingOptions(std::span<const std::string_view> args, std::string_view option, int &value, bool &raw,
                         std::string &error);

int runAgent(std::span<const std::string_view> args);
int runMedia(std::span<const std::string_view> args);
int runPaths(std::span<const std::string_view> args);
int runInfo(std::span<const std::string_view> args);
int runVerify(std::span<const std::string_view> args);
int runPasswd(std::span<const std::string_view> args);
int runList(std::span<const std::string_view> args);
int runExport(std::span<const std::string_view> args);
int runSave(std::span<const std::string_view> args);
int runCall(std::span<const std::string_view> args);
int runUpload(std::span<const std::string_view> args);
int runDownload(std::span<const std::string_view> args);

// Saves a set into a medium and prints where ("Saved into <folder>"); a failure is written to
// standard error as "ommica <command>: ...". Returns the exit status.
int saveIntoMedium(int media, OMKICertificate &certificate, const char *command);
// The end of a save into a medium, worded: "Saved into <folder><after>", or the failure with its
// cause (a file in the way of the folder named) followed by `after`. installFolder as the store
// gives it ("" when unknown).
int saveOutcome(int media, int result, Cause cause, const std::string &installFolder, const char *command,
                const std::string &after);
// A folder of the store as a user reads and types it ("E:\NPKI", not "E:\\NPKI").
std::string shownFolder(const std::string &folder);

}  // namespace ommica
