// A fresh, uniquely named folder under the system's temporary folder for one
// test, removed with everything in it (links are removed, never followed)
// when the object goes out of scope.
#pragma once

#include <atomic>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "os/fs.h"
#include "os/process.h"

namespace vq::testing {

class TempDir {
 public:
  using Path = os::Path;

  TempDir() {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string name = "vq-test-" + std::to_string(os::process_id()) + "-" +
                               std::to_string(os::unix_time_nanos()) + "-" +
                               std::to_string(counter.fetch_add(1));
      Path candidate = os::temp_dir() / name;
      if (os::create_dir(candidate).ok()) {
        path_ = std::move(candidate);
        return;
      }
    }
    ADD_FAILURE() << "could not create a temporary folder under " << os::temp_dir().string();
    std::abort();
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    auto removed = os::remove_tree(path_);
    if (!removed.ok()) {
      ADD_FAILURE() << "could not remove " << path_.string() << ": "
                    << os::io_error_text(removed.error());
    }
  }

  const Path& path() const { return path_; }
  // `relative` joined under the folder.
  Path operator/(const Path& relative) const { return path_ / relative; }

 private:
  Path path_;
};

}  // namespace vq::testing
