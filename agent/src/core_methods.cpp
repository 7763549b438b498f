#include "core_methods.h"

#include "OMKScriptHost.h"

namespace agent {

namespace {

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

class HostMethodSet : public MethodSet {
 public:
  HostMethodSet() : host_(agentHostOptions()) {}
  const omk::script::Method *find(std::string_view name) const override { return host_.find(name); }
  omk::script::Result invoke(const omk::script::Method &method,
                             std::span<const omk::script::Argument> args) override {
    return host_.invoke(method, args);
  }

 private:
  omk::script::Host host_;
};

}  // namespace

MethodSetFactory coreMethodSets() {
  return [] { return std::make_unique<HostMethodSet>(); };
}

}  // namespace agent
