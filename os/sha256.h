// SHA-256 digest over a byte stream, backed by the platform's crypto library
// (OpenSSL on Linux, CNG on Windows).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vq::os {

using Sha256Digest = std::array<uint8_t, 32>;

// Feed bytes with update(), then call finish() once. The digest library
// failing is a broken internal invariant: the process ends with status 101.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* data, size_t size);
  Sha256Digest finish();

 private:
  struct State;
  State* state_;
};

// Lower-case hexadecimal, two digits per byte, high nibble first.
std::string hex_lower(const uint8_t* data, size_t size);
std::string hex_lower(const Sha256Digest& digest);

// The digest of one buffer held in memory.
Sha256Digest sha256_bytes(const void* data, size_t size);

}  // namespace vq::os
