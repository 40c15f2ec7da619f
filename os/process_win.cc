/*
 * Reads ids, clocks, variables and paths through Win32 calls, using the wide-character forms for
 * text. Apart from temp_dir, the path reads retry with a larger buffer until the returned length
 * is below the buffer size, which shows that text and terminator fitted. env_var builds on
 * env_path, and unix_time_seconds on unix_time_nanos.
 */
#include <windows.h>

#include <string>

#include "os/process.h"
#include "os/utf.h"

namespace vq::os {

namespace {
// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochDifference = 116444736000000000LL;
}  // namespace

uint32_t process_id() { return static_cast<uint32_t>(GetCurrentProcessId()); }

int64_t unix_time_nanos() {
  FILETIME ft;
  GetSystemTimePreciseAsFileTime(&ft);
  const int64_t ticks =
      static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  // Each tick is 100 ns: 116444736010000000 ticks leave 10000000 after the subtraction, which
  // gives 1000000000 ns, one second after the epoch.
  return (ticks - kEpochDifference) * 100;
}

int64_t unix_time_seconds() {
  const int64_t nanos = unix_time_nanos();
  // Rounds down before 1970 too, where plain division would round toward zero: -1 ns gives second
  // -1, not 0.
  return nanos >= 0 ? nanos / 1000000000 : -((-nanos + 999999999) / 1000000000);
}

uint64_t monotonic_nanos() {
  LARGE_INTEGER frequency, counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  const uint64_t f = static_cast<uint64_t>(frequency.QuadPart);
  const uint64_t c = static_cast<uint64_t>(counter.QuadPart);
  // Whole seconds and remainder are scaled apart because c * 1000000000 would overflow 64 bits
  // after about half an hour at 10 MHz. With f = 10000000 and c = 25000000 this is 2000000000 +
  // 500000000.
  return (c / f) * 1000000000u + (c % f) * 1000000000u / f;
}

std::optional<Path> env_path(std::string_view name) {
  const auto wide_name = utf8_to_wide(name);
  if (!wide_name) return std::nullopt;
  std::wstring value(128, L'\0');
  for (;;) {
    // An empty value also returns 0, so an old not-found code left on the thread would make it
    // look unset.
    SetLastError(ERROR_SUCCESS);
    const DWORD n =
        GetEnvironmentVariableW(wide_name->c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return Path();
    }
    if (n < value.size()) {
      value.resize(n);
      return Path(value);
    }
    value.resize(n);  // n is the size needed, with the terminator
  }
}

std::optional<std::string> env_var(std::string_view name) {
  const std::optional<Path> value = env_path(name);
  if (!value) return std::nullopt;
  // The strict conversion gives none for a lone surrogate, though env_path still returns such a
  // value.
  return wide_to_utf8(value->native());
}

IoResult<Path> current_executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return last_os_error();
    // When the path is cut, the call returns the buffer size and not the size needed, hence the
    // doubling below.
    if (n < buffer.size()) {
      buffer.resize(n);
      return Path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

IoResult<Path> current_dir() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0) return last_os_error();
    if (n < buffer.size()) {
      buffer.resize(n);
      return Path(buffer);
    }
    buffer.resize(n);  // n is the size needed, with the terminator
  }
}

IoResult<Path> system_dir() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const UINT n = GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
    if (n == 0) return last_os_error();
    if (n < buffer.size()) {
      buffer.resize(n);
      return Path(buffer);
    }
    buffer.resize(n);  // n is the size needed, with the terminator
  }
}

Path temp_dir() {
  wchar_t buffer[MAX_PATH + 2];
  const DWORD n = GetTempPathW(MAX_PATH + 2, buffer);
  // The buffer has room for 261 characters and the terminator; 0 means failure and a larger number
  // that nothing usable was written.
  if (n == 0 || n > MAX_PATH + 1) return Path(L"C:\\Windows\\Temp");
  return Path(std::wstring(buffer, n));
}

}  // namespace vq::os
