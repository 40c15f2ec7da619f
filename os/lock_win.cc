#include <windows.h>

#include <optional>
#include <string>
#include <utility>

#include "os/lock.h"
#include "os/sha256.h"
#include "os/win32_path.h"

namespace vq::os {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// One text for every name of the folder: the final path of the open folder
// (letter case, short names and links resolved), upper-cased, since Windows
// compares names without case.
IoResult<std::wstring> normalized_folder(const Path& folder) {
  HANDLE h = CreateFileW(win32_path(folder).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_os_error();
  std::wstring text(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(h, text.data(), static_cast<DWORD>(text.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_NT);
  if (length >= text.size()) {
    text.resize(length + 1);
    length = GetFinalPathNameByHandleW(h, text.data(), static_cast<DWORD>(text.size()),
                                       FILE_NAME_NORMALIZED | VOLUME_NAME_NT);
  }
  CloseHandle(h);
  if (length == 0 || length >= text.size()) {
    // Without a final path, the full path still unifies relative forms.
    length =
        GetFullPathNameW(folder.c_str(), static_cast<DWORD>(text.size()), text.data(), nullptr);
    if (length >= text.size()) {
      text.resize(length + 1);
      length =
          GetFullPathNameW(folder.c_str(), static_cast<DWORD>(text.size()), text.data(), nullptr);
    }
    if (length == 0 || length >= text.size()) return last_os_error();
  }
  text.resize(length);
  while (!text.empty() && (text.back() == L'\\' || text.back() == L'/')) text.pop_back();
  for (wchar_t& c : text) {
    if (c == L'/') c = L'\\';
  }
  CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

// The mutex of the folder, held; none when `wait` is false and another
// holder has it.
IoResult<std::optional<HANDLE>> lock_folder(const Path& folder, bool wait) {
  VQ_TRY_ASSIGN(const std::wstring normalized, normalized_folder(folder));
  // A mutex name may not hold "\" and is limited in length: the digest of
  // the path names it. "Local\" scopes it to the user's session.
  const Sha256Digest digest = sha256_bytes(normalized.data(), normalized.size() * sizeof(wchar_t));
  const std::string hex = hex_lower(digest);
  const std::wstring name =
      L"Local\\vqmodmanager-folder-lock-" + std::wstring(hex.begin(), hex.end());
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  if (mutex == nullptr) return last_os_error();
  // An abandoned mutex (its holder died) is handed over like a released one.
  const DWORD waited = WaitForSingleObject(mutex, wait ? INFINITE : 0);
  if (waited == WAIT_TIMEOUT && !wait) {
    CloseHandle(mutex);
    return std::optional<HANDLE>();
  }
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    IoError error = last_os_error();
    CloseHandle(mutex);
    return error;
  }
  return std::optional<HANDLE>(mutex);
}

}  // namespace

IoResult<FolderLock> FolderLock::acquire(const Path& folder) {
  VQ_TRY_ASSIGN(const std::optional<HANDLE> mutex, lock_folder(folder, true));
  FolderLock lock;
  lock.handle_ = reinterpret_cast<intptr_t>(*mutex);
  return lock;
}

// A mutex is held per thread and taken again by the thread that holds it:
// callers never ask about a folder their own thread has locked.
IoResult<std::optional<FolderLock>> FolderLock::try_acquire(const Path& folder) {
  VQ_TRY_ASSIGN(const std::optional<HANDLE> mutex, lock_folder(folder, false));
  if (!mutex) return std::optional<FolderLock>();
  FolderLock lock;
  lock.handle_ = reinterpret_cast<intptr_t>(*mutex);
  return std::optional<FolderLock>(std::move(lock));
}

void FolderLock::release() {
  if (handle_ == -1) return;
  HANDLE mutex = reinterpret_cast<HANDLE>(handle_);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  handle_ = -1;
}

}  // namespace vq::os
