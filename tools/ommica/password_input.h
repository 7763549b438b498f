// The passwords of one command. None is taken in the clear from the command line: each comes as a
// keypad secure text after its own option (verify --secure TEXT), as one line of standard input
// with --password-stdin (in the order the command names them), or asked on the terminal without
// echo. The core receives every one as a secure text; all are wiped when the object goes.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ommica {

class PasswordInput {
 public:
  struct Secret {
    std::string_view option;  // takes a keypad secure text, e.g. "--secure"
    std::string_view prompt;  // asked on the terminal, e.g. "Password: "
    bool confirm = false;     // asked twice on the terminal (a new password)
  };

  PasswordInput(std::initializer_list<Secret> secrets);
  ~PasswordInput();
  PasswordInput(const PasswordInput &) = delete;
  PasswordInput &operator=(const PasswordInput &) = delete;

  // Takes args[i] when it is --password-stdin or one of the secrets' options (with its value; i
  // moves to the value) and returns true; `error` says what is wrong with a value taken. False for
  // any other argument.
  bool take(std::span<const std::string_view> args, std::size_t &i, std::string &error);
  // Reads every password not given on the command line; false with what went wrong.
  bool read(std::string &error);
  // The secure text of the secret at `index`, after read().
  const char *secureText(std::size_t index) const { return m_texts[index].c_str(); }

 private:
  bool readOne(std::size_t index, std::string &error);

  std::vector<Secret> m_secrets;
  std::vector<std::string> m_texts;
  std::vector<bool> m_given;
  bool m_fromStandardInput = false;
};

}  // namespace ommica
