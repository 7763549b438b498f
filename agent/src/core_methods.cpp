#include "core_methods.h"

namespace agent {

namespace {

// The core's method set is not linked into the agent yet: every method fails as a host failure
// does (-1 or the empty text), so pages see a clear failure rather than a made-up answer.
class UnavailableMethodSet : public MethodSet {
 public:
  MethodValue call(const MethodSpec &method, const std::vector<MethodValue> &) override {
    if (method.result == Kind::Integer) return int32_t{-1};
    return std::string();
  }
  void setURLExtension(const std::string &) override {}
};

}  // namespace

MethodSetFactory coreMethodSets() {
  return [] { return std::make_unique<UnavailableMethodSet>(); };
}

}  // namespace agent
