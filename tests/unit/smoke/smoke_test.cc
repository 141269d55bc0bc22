/*
 * Checks that the run state starts without a source and attended.
 */
#include <gtest/gtest.h>
#include "startup/state.h"

TEST(RunState, StartsEmpty) {
  EXPECT_EQ(source, 0);
  EXPECT_FALSE(unattended_mode);
}
