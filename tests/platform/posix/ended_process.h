// The id of a process that has ended: what a writer killed mid-write leaves in its file names.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zrx {
namespace testing_support {

// 0 (with a test failure) when no process could be started.
inline pid_t EndedProcessId() {
    pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    EXPECT_GT(child, 0);
    if (child < 0 || ::waitpid(child, nullptr, 0) != child) {
        ADD_FAILURE() << "no ended process";
        return 0;
    }
    return child;
}

}  // namespace testing_support
}  // namespace zrx
