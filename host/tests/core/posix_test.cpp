// The shared POSIX helpers: whole writes through short writes and a gone peer, and the
// descriptor owner's closing and errno promises.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include "host/posix.hpp"

namespace {

using host::posix::UniqueFd;

bool is_open(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

struct Pipe {
    UniqueFd read;
    UniqueFd write;
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read.reset(fds[0]);
        write.reset(fds[1]);
    }
};

TEST(WholeWrites, CarryEveryByteThroughShortWrites) {
    // Far more than a pipe holds, so the writes come back short while the reader drains it.
    const std::string sent(1 << 20, 'k');
    Pipe pipe;
    std::string received;
    std::thread reader([&] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(pipe.read.get(), buffer, sizeof buffer)) > 0;)
            received.append(buffer, static_cast<std::size_t>(n));
    });
    EXPECT_EQ(host::posix::write_all(pipe.write.get(), sent), 0);
    pipe.write.reset();
    reader.join();
    EXPECT_EQ(received, sent);
}

TEST(WholeWrites, AFailedWriteAnswersItsErrorAndLeavesItInErrno) {
    Pipe pipe;
    const int fd = pipe.write.get();
    pipe.write.reset();
    errno = 0;
    EXPECT_EQ(host::posix::write_all(fd, std::string_view("x")), EBADF);
    EXPECT_EQ(errno, EBADF);
}

TEST(WholeWrites, ASocketWhosePeerHasGoneIsAnErrorNotASignal) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    UniqueFd mine(fds[0]);
    ::close(fds[1]);
    // Without MSG_NOSIGNAL this would end the test process with SIGPIPE.
    EXPECT_EQ(host::posix::send_all(mine.get(), std::string_view("hand-over")), EPIPE);
}

TEST(UniqueFdTest, ClosesWhenItGoesAndNotWhenReleasedOrMovedFrom) {
    Pipe pipe;
    const int fd = pipe.read.get();
    {
        UniqueFd moved = std::move(pipe.read);
        EXPECT_FALSE(pipe.read.valid());
        EXPECT_TRUE(is_open(fd));
    }
    EXPECT_FALSE(is_open(fd));

    const int kept = pipe.write.release();
    EXPECT_FALSE(pipe.write.valid());
    EXPECT_TRUE(is_open(kept));
    ::close(kept);
}

TEST(UniqueFdTest, TheCleanUpKeepsTheErrorBeingReported) {
    Pipe pipe;
    errno = ENOSPC;
    pipe.read.reset();
    EXPECT_EQ(errno, ENOSPC);
}

TEST(UniqueFdTest, CloseNowAnswersAsCloseDoes) {
    Pipe pipe;
    EXPECT_EQ(pipe.write.close(), 0);
    EXPECT_FALSE(pipe.write.valid());

    // A descriptor closed behind the owner's back: the close says so, and nothing is closed twice.
    ::close(pipe.read.get());
    EXPECT_EQ(pipe.read.close(), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_FALSE(pipe.read.valid());
}

}  // namespace
