#include "core_methods.h"

#include "OMKScriptHost.h"

namespace agent {

namespace {

// One set of host objects of the core per page session, offered as the NPAPI plug-in offers them:
// the same conversions and results, without the control's saveCertificate and GetVersion.
class HostMethodSet : public MethodSet {
 public:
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
