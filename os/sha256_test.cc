/*
 * Checks the digest and hex helpers against known SHA-256 results, both in one shot and through
 * uneven incremental updates.
 */
#include "os/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace vq::os {
namespace {

std::string digest_of(const std::string& data) {
  return hex_lower(sha256_bytes(data.data(), data.size()));
}

TEST(Sha256, KnownVectors) {
  EXPECT_EQ(digest_of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(digest_of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // These 56 bytes leave too little room in a 64-byte block for the padding and length, so a
  // second block is needed.
  EXPECT_EQ(digest_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Sha256, IncrementalUpdatesMatchOneShot) {
  // One million "a": the FIPS 180-2 long-message vector, fed in uneven pieces.
  const std::string million(1000000, 'a');
  Sha256 hasher;
  size_t offset = 0;
  size_t step = 1;
  while (offset < million.size()) {
    const size_t n = std::min(step, million.size() - offset);
    hasher.update(million.data() + offset, n);
    offset += n;
    // The steps run 1, 4, 13, 40, 121 and so on, so pieces begin at varying offsets within the
    // 64-byte blocks.
    step = step * 3 + 1;
  }
  // An empty update with a null pointer must leave the digest unchanged.
  hasher.update(nullptr, 0);
  EXPECT_EQ(hex_lower(hasher.finish()),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, HexIsLowerCaseHighNibbleFirst) {
  const uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(hex_lower(bytes, sizeof(bytes)), "000fa0ff");
}

}  // namespace
}  // namespace vq::os
