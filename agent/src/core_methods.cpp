#include "core_methods.h"

#include "OMKCallerError.h"
#include "OMKScriptHost.h"

namespace agent {

namespace {

using omk::script::MethodId;

// One set of host objects of the core per page session with the NPAPI plug-in's conversions and
// results, and the whole method table: a page that used the control's saveCertificate and GetVersion
// finds them here too.
omk::script::HostOptions agentHostOptions() {
  omk::script::HostOptions options;
  options.controlMethods = true;
  options.versionModule = reinterpret_cast<const void *>(&agentHostOptions);
  options.elevator = omk::script::systemElevation();
  return options;
}

omk::script::Result integer(int value) {
  omk::script::Result r;
  r.kind = omk::script::ResultKind::kInteger;
  r.number = value;
  return r;
}

omk::script::Result text(omk::script::CoreText value) {
  omk::script::Result r;
  r.kind = omk::script::ResultKind::kText;
  r.text = omk::script::pageText(value);
  return r;
}

// The session's record takes the codes of the calling thread while it lives.
class Recording {
 public:
  explicit Recording(OMKCallerError &errors) : errors_(errors) { errors_.enter(); }
  ~Recording() { errors_.leave(); }
  Recording(const Recording &) = delete;
  Recording &operator=(const Recording &) = delete;

 private:
  OMKCallerError &errors_;
};

// The pages of all sessions share the process and its threads, so each session reads back the
// codes its own calls recorded, never another page's.
class HostMethodSet : public MethodSet {
 public:
  HostMethodSet() : host_(agentHostOptions()) {}
  const omk::script::Method *find(std::string_view name) const override { return host_.find(name); }
  omk::script::Result invoke(const omk::script::Method &method,
                             std::span<const omk::script::Argument> args) override {
    switch (method.id) {
      case MethodId::kGetLastErrorCode: {
        int code = 0;
        errors_.getLastErrorCode(&code);
        return integer(code);
      }
      case MethodId::kGetLastErrorMessage: {
        omk::script::CoreText message;
        errors_.getLastErrorMessage(omk::script::CoreTextSlot(message));
        return text(std::move(message));
      }
      case MethodId::kGetDetailErrorCode: {
        omk::script::CoreText codes;
        errors_.getDetailErrorCode(omk::script::CoreTextSlot(codes));
        return text(std::move(codes));
      }
      default: break;
    }
    Recording recording(errors_);
    return host_.invoke(method, args);
  }

 private:
  omk::script::Host host_;
  OMKCallerError errors_;
};

}  // namespace

MethodSetFactory coreMethodSets() {
  return [] { return std::make_unique<HostMethodSet>(); };
}

}  // namespace agent
