/*
 * A trivial test that passes whenever the test binary builds and runs.
 */
#include <gtest/gtest.h>

TEST(Smoke, BuildWorks) { EXPECT_EQ(1 + 1, 2); }
