// A test that leaves `sleep 300` behind: the harness's own test runs it and
// expects it to fail naming the sleeper (see test_support.h).
#include <gtest/gtest.h>
#include <unistd.h>

#include "test_support.h"

TEST(LeftBehind, ASleepingChild) {
  const pid_t child = fork();
  if (child == 0) {
    execlp("sleep", "sleep", "300", static_cast<char*>(nullptr));
    _exit(127);
  }
  EXPECT_GT(child, 0);
}
