#include "platform/executable_path.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace razirov {
namespace {

TEST(ExecutablePath, NamesThisTestProgram) {
  const std::filesystem::path path = ExecutablePath();
  EXPECT_TRUE(path.is_absolute());
  EXPECT_EQ(path.filename(), "razirov_core_tests");
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

}  // namespace
}  // namespace razirov
