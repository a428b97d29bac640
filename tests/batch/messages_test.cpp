/*
 * Checks how paths inside a case folder are reported relative to the user's starting directory,
 * and how the run log registers itself for say(). A log is current only while it is open and in
 * scope, so the second test checks the current pointer before, during and after.
 */
#include "messages.h"

#include <gtest/gtest.h>

namespace rv::batch {
namespace {

TEST(BatchMessages, PathsAreNamedFromWhereTheUserStarted) {
    struct Case {
        const char* dir;
        const char* inside;
        const char* shown;
    };
    // A leading "./" survives only for dir "."; otherwise it is dropped, doubled slashes collapse,
    // and an absolute path ignores dir.
    const Case cases[] = {
        {".", "./dump/00000400/ufld.raw", "./dump/00000400/ufld.raw"},
        {"case", "./dump/00000400/ufld.raw", "case/dump/00000400/ufld.raw"},
        {"case/", "input/param.txt", "case/input/param.txt"},
        {"/data/run1", "./dump//probe_001_ascii.dat", "/data/run1/dump/probe_001_ascii.dat"},
        {"case", "/abs/file", "/abs/file"},
    };
    for (const Case& c : cases) EXPECT_EQ(userPath(c.dir, c.inside), c.shown) << c.dir;
}

// Messages go to stderr and the open log; a log that fills the disk says so once and stops.
TEST(BatchMessages, RunLogTakesMessagesAndSaysWhenItCannotWrite) {
    EXPECT_EQ(RunLog::current(), nullptr);
    {
        // On Linux /dev/full opens normally but fails writes with ENOSPC; the second argument is
        // the name shown in the message.
        RunLog full("/dev/full", "case/dump/run.log");
        ASSERT_TRUE(full.isOpen());
        EXPECT_EQ(RunLog::current(), &full);
        testing::internal::CaptureStderr();
        say("first");
        say("second");
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "rvx-batch: first\n"
                  "rvx-batch: cannot write case/dump/run.log: No space left on device (the run "
                  "log stops here)\n"
                  "rvx-batch: second\n");
    }
    EXPECT_EQ(RunLog::current(), nullptr);
    RunLog missing("/no/such/folder/run.log", "x");
    EXPECT_FALSE(missing.isOpen());
    EXPECT_EQ(missing.error(), ENOENT);
    EXPECT_EQ(RunLog::current(), nullptr);
}

}  // namespace
}  // namespace rv::batch
