/*
 * Turns digests into hex text and hashes a buffer held in memory by running one Sha256 object
 * through a single update and finish.
 */
#include "os/sha256.h"

namespace vq::os {

std::string hex_lower(const uint8_t* data, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    // 0xa0 gives 'a', then '0'.
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 0x0f]);
  }
  return out;
}

std::string hex_lower(const Sha256Digest& digest) {
  return hex_lower(digest.data(), digest.size());
}

Sha256Digest sha256_bytes(const void* data, size_t size) {
  Sha256 hasher;
  hasher.update(data, size);
  return hasher.finish();
}

}  // namespace vq::os
