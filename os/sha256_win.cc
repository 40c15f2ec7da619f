// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "os/sha256.h"

namespace vq::os {

namespace {
// The status is printed as eight hex digits, the usual way to write an NTSTATUS. Order-of-call
// faults have no status and pass 0.
[[noreturn]] void digest_fault(const char* what, long status) {
  std::fprintf(stderr, "internal error: SHA-256 %s failed (status 0x%08lx)\n", what,
               static_cast<unsigned long>(status));
  std::fflush(stderr);
  std::_Exit(101);
}

// NTSTATUS is signed, and its warning and error codes have the top bit set, which makes them
// negative.
bool failed(NTSTATUS status) { return status < 0; }

// CNG accepts at most ULONG bytes per call.
constexpr size_t kMaxChunk = 0x40000000;
}  // namespace

// CNG keeps the running hash inside `object`, so that buffer must stay in place and alive until
// `hash` is destroyed.
struct Sha256::State {
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::vector<UCHAR> object;
  bool finished = false;
};

Sha256::Sha256() : state_(new State) {
  NTSTATUS status = BCryptOpenAlgorithmProvider(&state_->alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
  if (failed(status)) digest_fault("provider", status);
  DWORD object_size = 0;
  ULONG written = 0;
  // The provider decides how much memory a hash needs, so the size is queried before the buffer is
  // allocated.
  status =
      BCryptGetProperty(state_->alg, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&object_size),
                        sizeof(object_size), &written, 0);
  if (failed(status)) digest_fault("object length", status);
  state_->object.resize(object_size);
  status = BCryptCreateHash(state_->alg, &state_->hash, state_->object.data(), object_size, nullptr,
                            0, 0);
  if (failed(status)) digest_fault("create", status);
}

Sha256::~Sha256() {
  // The hash goes first, while its provider and its buffer still exist.
  if (state_->hash != nullptr) BCryptDestroyHash(state_->hash);
  if (state_->alg != nullptr) BCryptCloseAlgorithmProvider(state_->alg, 0);
  delete state_;
}

void Sha256::update(const void* data, size_t size) {
  if (state_->finished) digest_fault("update after finish", 0);
  auto* bytes = static_cast<const UCHAR*>(data);
  // Splitting keeps the cast to ULONG from truncating: 0x50000000 bytes go as 0x40000000, then
  // 0x10000000. A zero size makes no call.
  while (size > 0) {
    const size_t chunk = size < kMaxChunk ? size : kMaxChunk;
    NTSTATUS status =
        BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes), static_cast<ULONG>(chunk), 0);
    if (failed(status)) digest_fault("update", status);
    bytes += chunk;
    size -= chunk;
  }
}

Sha256Digest Sha256::finish() {
  if (state_->finished) digest_fault("second finish", 0);
  // The hash was created without the reusable flag, so its handle takes no more data once
  // finished.
  state_->finished = true;
  Sha256Digest digest{};
  NTSTATUS status =
      BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
  if (failed(status)) digest_fault("finish", status);
  return digest;
}

}  // namespace vq::os
