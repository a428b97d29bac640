// Program launching: arguments reach the program unchanged (no shell), output is captured,
// exit codes are reported, and a missing program fails to start.
#include "base/process.h"

#include <gtest/gtest.h>

namespace rv {
namespace {

TEST(Process, ArgumentsReachTheProgramAsTheyAre) {
    ChildProcess child;
    const std::string tricky = "a b; echo hacked 'q' \"dq\" $(id) é";
    ASSERT_TRUE(child.start({"printf", "%s|%s", tricky, "second"}, CaptureOutput::Yes));
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(child.output(), tricky + "|second");
}

TEST(Process, ExitCodesAndPolling) {
    ChildProcess child;
    ASSERT_TRUE(child.start({"false"}));
    while (child.running()) {
    }
    EXPECT_EQ(child.exitCode(), 1);
    ChildProcess missing;
    std::string error;
    EXPECT_FALSE(missing.start({"rv-no-such-program-here"}, CaptureOutput::No, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(findExecutable("rv-no-such-program-here").empty());
    EXPECT_FALSE(findExecutable("printf").empty());
    EXPECT_TRUE(launchDetached({"true"}));
}

}  // namespace
}  // namespace rv
