#pragma once
// A non-blocking pipe for tests that need a descriptor to watch or to write into.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace testsupport {

struct TestPipe {
    int r = -1, w = -1;
    TestPipe() {
        int fds[2];
        EXPECT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
        r = fds[0];
        w = fds[1];
    }
    ~TestPipe() {
        if (r >= 0) close(r);
        if (w >= 0) close(w);
    }
    TestPipe(const TestPipe&) = delete;
    TestPipe& operator=(const TestPipe&) = delete;
    // One byte into the pipe, so its read end becomes readable.
    void Fill() const { ASSERT_EQ(write(w, "x", 1), 1); }
};

}  // namespace testsupport
