#include "interrupts.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace rv::batch {
namespace {

// In a child process: the first signal is only noted (the exit code tells which), a second
// ends the process by the signal itself.
int childStatus(int first, int second) {
    const pid_t pid = fork();
    if (pid == 0) {
        InterruptHandlers handlers;
        raise(first);
        if (handlers.request().load() != first) _exit(1);
        if (second == 0) _exit(handlers.exitCode() == 128 + first ? 0 : 2);
        raise(second);
        _exit(3);  // not reached: the second signal ends the process
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST(Interrupts, FirstSignalIsARequestASecondEndsAtOnce) {
    for (int sig : {SIGINT, SIGTERM}) {
        const int noted = childStatus(sig, 0);
        ASSERT_TRUE(WIFEXITED(noted)) << sig;
        EXPECT_EQ(WEXITSTATUS(noted), 0) << sig;
    }
    const int twice = childStatus(SIGINT, SIGINT);
    ASSERT_TRUE(WIFSIGNALED(twice));
    EXPECT_EQ(WTERMSIG(twice), SIGINT);
    const int mixed = childStatus(SIGTERM, SIGINT);
    ASSERT_TRUE(WIFSIGNALED(mixed));
    EXPECT_EQ(WTERMSIG(mixed), SIGINT);
}

TEST(Interrupts, PreviousHandlersComeBack) {
    struct sigaction before {};
    sigaction(SIGINT, nullptr, &before);
    {
        InterruptHandlers handlers;
        EXPECT_EQ(handlers.request().load(), 0);
    }
    struct sigaction after {};
    sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
}  // namespace rv::batch
