/*
 * Swaps standard output for a pipe and checks what write_stdout does with it: the bytes arrive
 * whole, or a pipe without a reader gives EPIPE.
 */
#include "os/console.h"

#include <errno.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace vq::os {
namespace {

// Points standard output at a pipe for one test and puts it back after.
class StdoutToPipe {
 public:
  StdoutToPipe() {
    EXPECT_EQ(::pipe(fds_), 0);
    // Keeps the real standard output for the destructor; once the pipe's own write descriptor is
    // closed, standard output is the write end.
    saved_ = ::dup(STDOUT_FILENO);
    ::dup2(fds_[1], STDOUT_FILENO);
    ::close(fds_[1]);
  }
  ~StdoutToPipe() {
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    if (fds_[0] >= 0) ::close(fds_[0]);
  }
  int read_end() const { return fds_[0]; }
  void close_read_end() {
    ::close(fds_[0]);
    // Marks it closed, so that the destructor does not close the same number twice.
    fds_[0] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
  int saved_ = -1;
};

TEST(ConsolePosixTest, WritesAllBytes) {
  init_process();
  StdoutToPipe redirect;
  // 1010 bytes, 10 of them the JSON line with its CRLF; they must fit in the pipe's buffer, as
  // reading starts only after the write returns.
  const std::string text = std::string("{\"a\": 1}\r\n", 10) + std::string(1000, 'x');
  ASSERT_TRUE(write_stdout(text).ok());
  ASSERT_TRUE(flush_stdout().ok());
  std::string got(text.size(), '\0');
  size_t have = 0;
  while (have < got.size()) {
    const ssize_t n = ::read(redirect.read_end(), got.data() + have, got.size() - have);
    ASSERT_GT(n, 0);
    have += static_cast<size_t>(n);
  }
  EXPECT_EQ(got, text);
}

TEST(ConsolePosixTest, AClosedPipeIsAnErrorNotASignal) {
  init_process();  // ignores SIGPIPE, or this test would end the process
  StdoutToPipe redirect;
  redirect.close_read_end();
  auto written = write_stdout("lost\n");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().os_code, EPIPE);
  EXPECT_FALSE(is_lock_violation(written.error()));
}

}  // namespace
}  // namespace vq::os
