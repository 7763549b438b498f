// Every test of this program runs inside a temporary machine profile, also those that only reach
// the core's log and configuration, so nothing touches the real home folder.
#include <gtest/gtest.h>

#include <memory>

#include "machine_profile.h"

namespace {

class ProfileEnvironment : public testing::Environment {
 public:
  void SetUp() override { profile_ = std::make_unique<omk::test::MachineProfile>(); }
  void TearDown() override { profile_.reset(); }

 private:
  std::unique_ptr<omk::test::MachineProfile> profile_;
};

[[maybe_unused]] testing::Environment *const kProfile = testing::AddGlobalTestEnvironment(new ProfileEnvironment);

}  // namespace
