/*
 * Implements Sha256 on OpenSSL's EVP interface: the constructor prepares a context, update feeds
 * it, finish extracts the digest and the destructor frees it. The finished flag enforces that
 * order, and a misuse or library failure ends the process through digest_fault.
 */
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

#include "os/sha256.h"

namespace vq::os {

namespace {
[[noreturn]] void digest_fault(const char* what) {
  std::fprintf(stderr, "internal error: SHA-256 %s failed\n", what);
  std::fflush(stderr);
  // _Exit runs no atexit handlers or static destructors and need not flush stdio, hence the
  // explicit flush before it.
  std::_Exit(101);
}
}  // namespace

struct Sha256::State {
  EVP_MD_CTX* ctx = nullptr;
  bool finished = false;
};

Sha256::Sha256() : state_(new State) {
  state_->ctx = EVP_MD_CTX_new();
  if (state_->ctx == nullptr) digest_fault("context allocation");
  if (EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) != 1) digest_fault("init");
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(state_->ctx);
  delete state_;
}

void Sha256::update(const void* data, size_t size) {
  if (state_->finished) digest_fault("update after finish");
  // A null pointer with size 0 therefore never reaches OpenSSL.
  if (size == 0) return;
  if (EVP_DigestUpdate(state_->ctx, data, size) != 1) digest_fault("update");
}

Sha256Digest Sha256::finish() {
  if (state_->finished) digest_fault("second finish");
  state_->finished = true;
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(state_->ctx, digest.data(), &length) != 1 || length != digest.size()) {
    digest_fault("finish");
  }
  return digest;
}

}  // namespace vq::os
