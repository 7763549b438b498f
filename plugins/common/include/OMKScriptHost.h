// The script method set, once for every host (NPAPI plug-in, ActiveX control, the ommica command,
// the browser bridge). A host converts its script values to Arguments, calls invoke with a method of
// the table, and converts the Result back.
//
// Each host instance owns the certificate service, the download and upload sessions, the error
// reader and the keypad wrapper, created in that order and destroyed in the same order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "OMKElevation.h"
#include "OMKScriptArgument.h"
#include "OMKScriptMethods.h"
#include "OMKScriptText.h"
#include "OMKTransferSessions.h"

class OMKICertificate;
class OMKICertificateService;
class OMKICoreError;
class PADCoreWrapper;

namespace omk::script {

struct HostOptions {
  // Handed to both sessions, which provision the default configuration from it; null: nothing.
  const char *installFolder = nullptr;
  // saveCertificate and GetVersion are offered (ActiveX and the command line; not NPAPI).
  bool controlMethods = false;
  // checkPassword(WithOption) answer 0 or -1 (ActiveX) instead of the core's code.
  bool passwordCheckAsFlag = false;
  // An address inside the module whose version GetVersion reports.
  const void *versionModule = nullptr;
  SessionFactory sessions = coreSessions();
  Elevator elevator = noElevation();
  // A download saves in this process even where the method set would go through an elevated
  // control: for a command the user runs on their own files (`ommica download`), never for a page.
  bool saveInProcess = false;
};

// How a download and save went, beyond its result, for a host that words it.
struct DownloadReport {
  enum class Step { kNone, kCheck, kElevation, kFetch, kOpen, kSave };
  Step failed = Step::kNone;  // the step that failed; kNone on success
  bool fromPending = false;   // the certificate was the copy an earlier download kept
  bool kept = false;          // a failure after the fetch: the certificate waits in the pending folder
  std::string folder;         // kCheck: the folder that cannot be made or written ("" for no such
                              // medium); kSave: the folder the certificate was to go into
};

// A method's outcome: an integer, a text, or nothing (the property).
struct Result {
  ResultKind kind = ResultKind::kNone;
  int32_t number = 0;
  WipedText text;
};

class Host {
 public:
  explicit Host(HostOptions options = {});
  ~Host();
  Host(const Host &) = delete;
  Host &operator=(const Host &) = delete;

  // The method of this host's table with exactly that name; null when it has none.
  const Method *find(std::string_view name) const;
  // Converts the arguments by position (stopping at the first that does not convert, or at a missing
  // one) and runs the method. A conversion failure calls nothing and gives -1 or the empty text.
  Result invoke(const Method &method, std::span<const Argument> arguments);
  // The URLExtension property.
  void setURLExtension(std::string_view value);

  // The methods with converted arguments.
  int OMKPCDownload(const char *url);
  int setAuthenticateCodeAndMediaID(const char *code, int media);
  // setAuthenticateCodeAndMediaID with the report of how it went. Nothing is fetched unless the
  // medium exists, its certificate folders can be made and written, and an elevated control is at
  // hand where every save into the medium needs one; a fetched certificate whose save fails is kept
  // (OMKPendingDownload) and a later download with the same code saves it without the relay.
  int downloadAndSave(const char *code, int media, DownloadReport &report);
  int OMKPCUpload(const char *url);
  WipedText getCertificateList(int media);
  int setAuthenticateCodeAndCertificate(const char *code, int media, const char *issuer, const char *serial,
                                        const char *oldPassword, const char *newPassword);
  int verifyPassword(int media, const char *issuer, const char *serial, const char *password);
  WipedText getMediaList(int returnType);
  int checkPassword(const char *password, const char *confirmation, int checkConfirm);
  int getLastErrorCode();
  WipedText getLastErrorMessage();
  WipedText getDetailErrorCode();
  WipedText PD_MakeRandomKeypadID();
  WipedText PD_MakeIndex(const char *keypadId, const char *keypadType);
  int saveCertificate(int media, const char *certificateHex, const char *keyHex, const char *kmCertificateHex,
                      const char *kmKeyHex);
  int checkPasswordWithOption(const char *password, const char *confirmation, int checkConfirm, int option);
  int setErrorLogLevel();
  WipedText GetVersion();

  // The two relay paths URLExtension made; empty until it is set.
  const std::string &servicePath() const { return servicePath_; }
  const std::string &serverCertificatePath() const { return serverCertificatePath_; }

 private:
  int setServerURL(TransferSession &session, const char *url);
  bool downloadNeedsElevation() const;
  int checkDownloadTarget(int media, DownloadReport &report);
  int saveDownloaded(int media, OMKICertificate &certificate, std::unique_ptr<ElevatedControl> &control,
                     DownloadReport &report);
  int elevatedSave(int media, OMKICertificate *certificate, ElevatedControl &control);

  HostOptions options_;
  std::unique_ptr<OMKICertificateService> certificateService_;
  std::unique_ptr<DownloadSession> downloadSession_;
  std::unique_ptr<UploadSession> uploadSession_;
  std::unique_ptr<OMKICoreError> coreError_;
  std::unique_ptr<PADCoreWrapper> keypadWrapper_;
  std::string servicePath_;
  std::string serverCertificatePath_;
};

// The paths an extension gives: "/OMKService.<ext>" and "/OMKServerCertificate.<ext>", with no
// second dot when the extension starts with one. Nothing for the empty extension.
struct RelayPaths {
  std::string service;
  std::string serverCertificate;
};
std::optional<RelayPaths> relayPathsFor(std::string_view extension);

// A module's file version as four decimal parts each cut to its low 8 bits, separated by `separator`
// ("." or ", "), or the text naming why there is none.
std::string moduleVersionText(const void *moduleAddress, std::string_view separator);

}  // namespace omk::script
