/*
 * Moves a held lock by taking its handle and leaving -1 behind, so only the new owner releases it.
 */
#include "os/lock.h"

namespace vq::os {

FolderLock::FolderLock(FolderLock&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

FolderLock::~FolderLock() { release(); }

}  // namespace vq::os
