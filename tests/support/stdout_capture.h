// Test helper: sends the process's standard output into a file for as long
// as the object lives, so that a test can read what a command printed.
// Builds on Linux (the descriptor is swapped) and on Windows (the standard
// handle is swapped).
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "os/fs.h"

namespace vq::testing {

class StdoutCapture {
 public:
  explicit StdoutCapture(os::Path file) : file_(std::move(file)) {
    std::fflush(stdout);
#ifdef _WIN32
    handle_ = CreateFileW(file_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(handle_, INVALID_HANDLE_VALUE);
    saved_ = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, handle_);
#else
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    EXPECT_GE(fd, 0);
    saved_ = ::dup(STDOUT_FILENO);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
#endif
  }
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;
  ~StdoutCapture() { restore(); }

  // Puts standard output back and returns what was written meanwhile.
  std::string finish() {
    restore();
    auto text = os::read_file(file_);
    return text.ok() ? *text : std::string();
  }

 private:
  void restore() {
    if (restored_) return;
    restored_ = true;
    std::fflush(stdout);
#ifdef _WIN32
    SetStdHandle(STD_OUTPUT_HANDLE, saved_);
    CloseHandle(handle_);
#else
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
#endif
  }

  os::Path file_;
  bool restored_ = false;
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  HANDLE saved_ = INVALID_HANDLE_VALUE;
#else
  int saved_ = -1;
#endif
};

}  // namespace vq::testing
