#include "password_input.h"

#include "platform/terminal.h"

namespace ommica {
namespace {

// The core's secure-text buffer holds 1023 characters.
constexpr std::size_t kMaxPassword = 1023;
// A keypad text carries its scrambled characters and the encrypted alphabet in hexadecimal.
constexpr std::size_t kMaxSecureText = 4096;

// A plain password as the secure text of type 0, built in place so no other copy exists.
void wrapPlain(const std::string &password, std::string &text) {
  platform::wipeText(text);
  text.reserve(password.size() + 2);
  text = "0$";
  text += password;
}

// A wiped holder of a line read from the terminal or standard input.
struct Line {
  std::string text;
  ~Line() { platform::wipeText(text); }
};

}  // namespace

PasswordInput::PasswordInput(std::initializer_list<Secret> secrets)
    : m_secrets(secrets), m_texts(m_secrets.size()), m_given(m_secrets.size(), false) {}

PasswordInput::~PasswordInput() {
  for (std::string &text : m_texts) platform::wipeText(text);
}

bool PasswordInput::take(std::span<const std::string_view> args, std::size_t &i, std::string &error) {
  if (args[i] == "--password-stdin") {
    m_fromStandardInput = true;
    return true;
  }
  for (std::size_t s = 0; s < m_secrets.size(); ++s) {
    if (args[i] != m_secrets[s].option) continue;
    const std::string_view option = args[i];
    if (i + 1 >= args.size()) {
      error = std::string(option) + " needs a value";
      return true;
    }
    const std::string_view value = args[++i];
    // Type 0 would be the password in the clear, visible to every process and kept in the shell's
    // history; only the keypad's form is taken here.
    if (!value.starts_with("8$") || value.size() > kMaxSecureText) {
      error = std::string(option) +
              ": not a keypad secure text (\"8$...\"); give a plain password with --password-stdin or on the terminal";
      return true;
    }
    platform::wipeText(m_texts[s]);
    m_texts[s] = value;
    m_given[s] = true;
    return true;
  }
  return false;
}

bool PasswordInput::read(std::string &error) {
  for (std::size_t s = 0; s < m_secrets.size(); ++s) {
    if (!m_given[s] && !readOne(s, error)) return false;
  }
  return true;
}

bool PasswordInput::readOne(std::size_t index, std::string &error) {
  const Secret &secret = m_secrets[index];
  Line line;
  platform::LineRead result;
  if (m_fromStandardInput) {
    result = platform::readInputLine(line.text, kMaxPassword);
  } else {
    result = platform::readTerminalSecret(secret.prompt, line.text, kMaxPassword);
    if (result == platform::LineRead::kRead && secret.confirm && !line.text.empty()) {
      Line again;
      result = platform::readTerminalSecret("Again: ", again.text, kMaxPassword);
      if (result == platform::LineRead::kRead && again.text != line.text) {
        error = "the two passwords differ";
        return false;
      }
    }
  }
  switch (result) {
    case platform::LineRead::kRead:
      break;
    case platform::LineRead::kNoTerminal:
      error = "no terminal to ask for the password: give it with --password-stdin or as " + std::string(secret.option) +
              " TEXT";
      return false;
    case platform::LineRead::kEnd:
      error = m_fromStandardInput ? "standard input ended before the password" : "no password was typed";
      return false;
    case platform::LineRead::kTooLong:
      error = "the password is longer than " + std::to_string(kMaxPassword) + " bytes";
      return false;
  }
  if (line.text.empty()) {
    error = "the password is empty";
    return false;
  }
  wrapPlain(line.text, m_texts[index]);
  return true;
}

}  // namespace ommica
