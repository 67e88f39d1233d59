#include "platform/executable_path.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace razirov {
namespace {

TEST(ExecutablePath, NamesThisTestProgram) {
  const std::filesystem::path path = ExecutablePath();
  EXPECT_TRUE(path.is_absolute());
#ifdef _WIN32
  EXPECT_EQ(path.filename(), "razirov_core_tests.exe");
  // The form the program joins and compares paths in.
  EXPECT_EQ(path.string().find('\\'), std::string::npos) << path.string();
#else
  EXPECT_EQ(path.filename(), "razirov_core_tests");
#endif
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

}  // namespace
}  // namespace razirov
