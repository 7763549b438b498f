/*
 * Owns the core services and transfer sessions and dispatches script calls to them: find turns a
 * name into a table row, and invoke converts the arguments by that row before running its handler.
 */
#include "OMKScriptHost.h"

#include "OMKConvertedArguments.h"
#include "OMKICertificateService.h"
#include "OMKICoreError.h"
#include "PADCoreWrapper.h"

namespace omk::script {

Host::Host(HostOptions options) : options_(std::move(options)) {
  certificateService_ = std::make_unique<OMKICertificateService>();
  downloadSession_ = options_.sessions.download(options_.installFolder);
  uploadSession_ = options_.sessions.upload(options_.installFolder);
  coreError_ = std::make_unique<OMKICoreError>();
  keypadWrapper_ = std::make_unique<PADCoreWrapper>();
}

Host::~Host() {
  certificateService_.reset();
  downloadSession_.reset();
  uploadSession_.reset();
  coreError_.reset();
  keypadWrapper_.reset();
  // Wiped last, after the sessions that were given pointers into these strings are gone.
  wipe(servicePath_);
  wipe(serverCertificatePath_);
}

const Method *Host::find(std::string_view name) const {
  for (const Method &method : methodTable()) {
    // A control-only method looks exactly like an unknown name when the host does not offer those.
    if (method.name == name) return method.controlOnly && !options_.controlMethods ? nullptr : &method;
  }
  return nullptr;
}

Result Host::invoke(const Method &method, std::span<const Argument> given) {
  Arguments a;
  if (!a.convert(method, given)) {
    Result failed;
    failed.kind = method.result;
    // Arguments that do not convert never reach the handler; the caller gets -1, or an empty
    // result of the method's kind.
    if (method.result == ResultKind::kInteger) failed.number = -1;
    return failed;
  }
  return method.handler(*this, a);
}

}  // namespace omk::script
