// The running process and its environment: ids, clocks, variables, paths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "os/fs.h"

namespace vq::os {

uint32_t process_id();
// Wall clock: time since the Unix epoch.
int64_t unix_time_nanos();
int64_t unix_time_seconds();
// A clock that never goes back, for measuring intervals only.
uint64_t monotonic_nanos();
// The value of an environment variable as UTF-8; none when it is unset or
// its value is not valid Unicode.
std::optional<std::string> env_var(std::string_view name);
// The value of an environment variable exactly as the system holds it (for
// values used as paths or programs); none only when it is unset, an empty
// value stays an empty path.
std::optional<Path> env_path(std::string_view name);
IoResult<Path> current_executable_path();
// The folder relative paths are resolved against.
IoResult<Path> current_dir();
// The system's own program folder (GetSystemDirectoryW: "C:\Windows\System32");
// NotFound on systems that have none.
IoResult<Path> system_dir();
// The folder for temporary files (TMPDIR or /tmp; GetTempPathW on Windows).
Path temp_dir();

}  // namespace vq::os
