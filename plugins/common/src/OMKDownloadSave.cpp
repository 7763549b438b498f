// Download and save: the certificate comes from the relay and goes into the chosen medium, through
// an elevated control where only an administrator may write. The relay hands a certificate out
// once, so nothing is fetched before the save looks possible, and what was fetched stays on this
// machine until it is saved.
#include <memory>
#include <string>

#include "OMKICertificate.h"
#include "OMKICertificateService.h"
#include "OMKPendingDownload.h"
#include "OMKScriptHost.h"
#include "omk/vlt_bin.h"

namespace omk::script {
namespace {

constexpr int kNpkiCertificate = 101;
constexpr int kGpkiCertificate = 102;
constexpr int kLocalDisk = 1;

std::string valueOf(const CoreText &text) { return text ? text.get() : ""; }

}  // namespace

int Host::setAuthenticateCodeAndMediaID(const char *code, int media) {
  DownloadReport report;
  return downloadAndSave(code, media, report);
}

int Host::downloadAndSave(const char *code, int media, DownloadReport &report) {
  report = DownloadReport();
  OMKPendingDownload pending;
  omk::ScopedBin pkcs12;
  report.fromPending = pending.find(code, pkcs12.get()) == 0;
  // Before anything is fetched: the class of the certificate is not known yet, so every class's
  // folder must be there to take it.
  if (!report.fromPending) {
    if (const int result = checkDownloadTarget(media, report); result != 0) return result;
  }
  // Where every save into the medium goes through the elevated control, it is obtained first: a
  // declined prompt then costs nothing.
  std::unique_ptr<ElevatedControl> control;
  if (media != kLocalDisk && downloadNeedsElevation()) {
    control = options_.elevator ? options_.elevator() : nullptr;
    if (!control) {
      report.failed = DownloadReport::Step::kElevation;
      report.kept = report.fromPending;
      if (report.kept) pending.recordKept(-1, "the elevated save is allowed");
      return -1;
    }
  }
  if (!report.fromPending) {
    if (const int result = downloadSession_->fetchPKCS12(code, pkcs12.get()); result != 0) {
      report.failed = DownloadReport::Step::kFetch;
      return result;
    }
  }
  // Kept before anything else is tried, so that not even a crash during the save loses it.
  report.kept = report.fromPending || pending.keep(code, pkcs12.get()) == 0;

  OMKICertificate *opened = nullptr;
  const int result = downloadSession_->openPKCS12(code, pkcs12.get(), &opened);
  std::unique_ptr<OMKICertificate> certificate(opened);
  if (result != 0 || !certificate) {
    // What does not open with this code never will: nothing worth keeping.
    pending.discard(code);
    report.kept = false;
    report.failed = DownloadReport::Step::kOpen;
    return result != 0 ? result : -1;
  }
  const int saved = saveDownloaded(media, *certificate, control, report);
  if (saved == 0) {
    pending.discard(code);
    report.kept = false;
    return 0;
  }
  if (report.failed == DownloadReport::Step::kNone) report.failed = DownloadReport::Step::kSave;
  if (report.kept) {
    const std::string remedy = report.failed == DownloadReport::Step::kElevation ? "the elevated save is allowed"
                               : report.folder.empty()                           ? "the certificate folder can be written"
                                                                                 : report.folder + " can be written";
    pending.recordKept(saved, remedy.c_str());
  }
  return saved;
}

bool Host::downloadNeedsElevation() const { return !options_.saveInProcess && needsElevation(true); }

int Host::checkDownloadTarget(int media, DownloadReport &report) {
  for (const int type : {kNpkiCertificate, kGpkiCertificate}) {
    CoreText folder;
    if (const int result = certificateService_->checkSaveFolder(media, type, CoreTextSlot(folder)); result != 0) {
      report.failed = DownloadReport::Step::kCheck;
      report.folder = valueOf(folder);
      return result;
    }
  }
  return 0;
}

int Host::saveDownloaded(int media, OMKICertificate &certificate, std::unique_ptr<ElevatedControl> &control,
                         DownloadReport &report) {
  CoreText folder;
  if (certificateService_->getCertificateInstallPath(media, &certificate, CoreTextSlot(folder)) == 0) {
    report.folder = valueOf(folder);
  }
  // Only the type decides; the call's own code does not.
  int type = 0;
  certificate.getOfficialCertificateType(&type, OMK_SIGN);
  if (type != kGpkiCertificate && media == kLocalDisk) return certificateService_->saveCertificate(kLocalDisk, &certificate);
  if (control || downloadNeedsElevation()) {
    // A GPKI certificate into the local disk: its class was not known before the fetch.
    if (!control && options_.elevator) control = options_.elevator();
    if (!control) {
      report.failed = DownloadReport::Step::kElevation;
      return -1;
    }
    return elevatedSave(media, &certificate, *control);
  }
  return certificateService_->saveCertificate(media, &certificate);
}

int Host::elevatedSave(int media, OMKICertificate *certificate, ElevatedControl &control) {
  omk::SecretText certificateHex, keyHex, kmCertificateHex, kmKeyHex;
  certificateService_->getCertificateHexString(certificate, certificateHex.out(), keyHex.out(), kmCertificateHex.out(),
                                               kmKeyHex.out());
  const auto text = [](const omk::SecretText &t) { return t ? t.get() : ""; };
  return control.saveCertificate(media, text(certificateHex), text(keyHex), text(kmCertificateHex), text(kmKeyHex));
}

}  // namespace omk::script
