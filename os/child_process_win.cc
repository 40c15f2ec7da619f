#include <windows.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "os/child_process.h"
#include "os/command_line.h"
#include "os/environment_block.h"
#include "os/win32_path.h"

namespace vq::os {

namespace {

HANDLE as_handle(intptr_t value) { return reinterpret_cast<HANDLE>(value); }

bool is_handle(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

// Handles made for one start, closed when it is over.
class OwnedHandles {
 public:
  OwnedHandles() = default;
  OwnedHandles(const OwnedHandles&) = delete;
  OwnedHandles& operator=(const OwnedHandles&) = delete;
  ~OwnedHandles() {
    for (HANDLE handle : handles_) CloseHandle(handle);
  }
  void add(HANDLE handle) { handles_.push_back(handle); }

 private:
  std::vector<HANDLE> handles_;
};

// An inheritable duplicate of a standard handle of this process (the caller's
// own may not be inheritable); none when the process has no such stream.
IoResult<HANDLE> inheritable_standard_handle(DWORD which, OwnedHandles& owned) {
  const HANDLE handle = GetStdHandle(which);
  if (!is_handle(handle)) return static_cast<HANDLE>(nullptr);
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return last_os_error();
  }
  owned.add(copy);
  return copy;
}

// This process's environment with the command's variables added or replaced.
IoResult<std::wstring> environment_block(const ChildCommand& command) {
  wchar_t* current = GetEnvironmentStringsW();
  if (current == nullptr) return last_os_error();
  IoResult<std::wstring> block = environment_block_with(current, command.environment);
  FreeEnvironmentStringsW(current);
  return block;
}

// Starts the child with the three given standard handles (any of them may be
// none), which are the only handles it inherits.
IoResult<PROCESS_INFORMATION> start(const ChildCommand& command, HANDLE input, HANDLE output,
                                    HANDLE error) {
  VQ_TRY_ASSIGN(std::wstring environment, environment_block(command));
  std::wstring line = windows_command_line(command.program.native(), command.arguments);

  std::vector<HANDLE> inherited;
  for (HANDLE handle : {input, output, error}) {
    if (is_handle(handle)) inherited.push_back(handle);
  }
  STARTUPINFOEXW info{};
  info.StartupInfo.cb = sizeof(info.StartupInfo);
  info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  info.StartupInfo.hStdInput = input;
  info.StartupInfo.hStdOutput = output;
  info.StartupInfo.hStdError = error;

  DWORD flags = command.creation_flags | CREATE_UNICODE_ENVIRONMENT;
  std::unique_ptr<char[]> storage;
  LPPROC_THREAD_ATTRIBUTE_LIST attributes = nullptr;
  if (!inherited.empty()) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage = std::make_unique<char[]>(size);
    attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.get());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return last_os_error();
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                   inherited.data(), inherited.size() * sizeof(HANDLE), nullptr,
                                   nullptr)) {
      const IoError failure = last_os_error();
      DeleteProcThreadAttributeList(attributes);
      return failure;
    }
    info.StartupInfo.cb = sizeof(info);
    info.lpAttributeList = attributes;
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }

  PROCESS_INFORMATION process{};
  const BOOL started =
      CreateProcessW(command.search_program ? nullptr : command.program.c_str(), line.data(),
                     nullptr, nullptr, inherited.empty() ? FALSE : TRUE, flags, environment.data(),
                     command.working_dir.empty() ? nullptr : command.working_dir.c_str(),
                     &info.StartupInfo, &process);
  const IoError failure = started ? IoError{} : last_os_error();
  if (attributes != nullptr) DeleteProcThreadAttributeList(attributes);
  if (!started) return failure;
  return process;
}

}  // namespace

IoResult<ChildLog> ChildLog::create(const Path& path) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE file =
      CreateFileW(win32_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return last_os_error();
  ChildLog log;
  log.output_ = reinterpret_cast<intptr_t>(file);
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return last_os_error();  // `log` closes the file
  }
  log.error_ = reinterpret_cast<intptr_t>(copy);
  return log;
}

ChildLog::ChildLog(ChildLog&& other) noexcept
    : output_(std::exchange(other.output_, -1)), error_(std::exchange(other.error_, -1)) {}

ChildLog& ChildLog::operator=(ChildLog&& other) noexcept {
  if (this != &other) {
    close();
    output_ = std::exchange(other.output_, -1);
    error_ = std::exchange(other.error_, -1);
  }
  return *this;
}

ChildLog::~ChildLog() { close(); }

void ChildLog::close() {
  for (intptr_t* handle : {&output_, &error_}) {
    if (*handle != -1) CloseHandle(as_handle(*handle));
    *handle = -1;
  }
}

IoStatus start_child_with_log(const ChildCommand& command, const ChildLog& log) {
  OwnedHandles owned;
  VQ_TRY_ASSIGN(HANDLE input, inheritable_standard_handle(STD_INPUT_HANDLE, owned));
  VQ_TRY_ASSIGN(PROCESS_INFORMATION process,
                start(command, input, as_handle(log.output()), as_handle(log.error())));
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return Ok{};
}

IoResult<uint32_t> run_child(const ChildCommand& command) {
  OwnedHandles owned;
  VQ_TRY_ASSIGN(HANDLE input, inheritable_standard_handle(STD_INPUT_HANDLE, owned));
  VQ_TRY_ASSIGN(HANDLE output, inheritable_standard_handle(STD_OUTPUT_HANDLE, owned));
  VQ_TRY_ASSIGN(HANDLE error, inheritable_standard_handle(STD_ERROR_HANDLE, owned));
  VQ_TRY_ASSIGN(PROCESS_INFORMATION process, start(command, input, output, error));
  CloseHandle(process.hThread);
  DWORD code = 0;
  const bool ended = WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                     GetExitCodeProcess(process.hProcess, &code);
  const IoError failure = ended ? IoError{} : last_os_error();
  CloseHandle(process.hProcess);
  if (!ended) return failure;
  return static_cast<uint32_t>(code);
}

}  // namespace vq::os
