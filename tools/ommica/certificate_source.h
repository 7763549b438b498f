// The certificate set the info, verify, passwd and upload commands work on: the set of a FOLDER, or
// a certificate of a medium named by --media N --issuer I --serial S as export names it.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "OMKICertificate.h"
#include "OMKICertificateService.h"
#include "certificate_selector.h"

namespace ommica {

class CertificateSource {
 public:
  // Takes args[i] when it is a selector option (with its value) or the folder; false for any other
  // argument. `error` says what is wrong with a value taken.
  bool take(std::span<const std::string_view> args, std::size_t &i, std::string &error);
  // After the arguments: "" when exactly one form was given in full, else what is wrong.
  std::string check() const;

  // Loads the set. A failure is written to standard error as "ommica <command>: ..." and gives
  // null, with the exit status in `status`. A medium's certificate belongs to the store.
  OMKICertificate *load(const char *command, int &status);
  // Writes the loaded set's keys back to the files it was read from (every key or none). kDone, or
  // the exit status of a failure written to standard error.
  int writeKeys(const char *command);

 private:
  std::string m_folder;
  CertificateSelector m_selector;
  bool m_selectorUsed = false;
  OMKICertificateService m_service;
  std::unique_ptr<OMKICertificate> m_folderSet;
  OMKICertificate *m_loaded = nullptr;
};

}  // namespace ommica
