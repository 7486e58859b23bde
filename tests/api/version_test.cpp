// The header's version macros against the version the build system gives the project (and
// with it the shared object's file name and the package files).
#include <gtest/gtest.h>

#include <string>

#include "hdlix.h"

namespace hdlix {
namespace {

TEST(VersionTest, HeaderMacrosSpellTheProjectVersion) {
  EXPECT_EQ(std::to_string(HDLIX_VERSION_MAJOR) + "." + std::to_string(HDLIX_VERSION_MINOR) + "." +
                std::to_string(HDLIX_VERSION_PATCH),
            HDLIX_TEST_PROJECT_VERSION);
}

// Two digits each for minor and patch, so that a later version is always a larger number.
TEST(VersionTest, NumberJoinsThePartsWithTwoDigitsEach) {
  const std::string project = HDLIX_TEST_PROJECT_VERSION;
  const std::size_t first_dot = project.find('.');
  const std::size_t second_dot = project.find('.', first_dot + 1);
  ASSERT_NE(second_dot, std::string::npos);
  const long major = std::stol(project.substr(0, first_dot));
  const long minor = std::stol(project.substr(first_dot + 1, second_dot - first_dot - 1));
  const long patch = std::stol(project.substr(second_dot + 1));
  ASSERT_LT(minor, 100);
  ASSERT_LT(patch, 100);
  EXPECT_EQ(HDLIX_VERSION_NUMBER, major * 10000 + minor * 100 + patch);
}

}  // namespace
}  // namespace hdlix
