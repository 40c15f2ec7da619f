/*
 * Judges the size of one download at two points: the announced length when the head arrives, then
 * the running total as blocks come in. Both checks pass when no limit is given. A length that is
 * missing or unreadable passes the first check, which leaves the bound to the second.
 */
#include "core/net/download_limit.h"

#include <limits>
#include <string>

namespace vq {

std::optional<uint64_t> parse_content_length(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tests the next step without computing it, since unsigned arithmetic would wrap silently.
    // After 1844674407370955161 a digit 5 still fits 64 bits, while a 6 lowers the quotient to
    // 1844674407370955160 and is refused.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

Status check_announced_size(std::string_view url, const HttpGetHead& head, uint64_t offset,
                            std::optional<uint64_t> limit) {
  if (!limit || head.decoded || !head.content_length) return Ok{};
  const std::optional<uint64_t> length = parse_content_length(*head.content_length);
  if (!length) return Ok{};
  // The first comparison keeps the subtraction from wrapping. Limit 373 and length 274 leave room
  // for 99 kept bytes, so an offset of 100 fails.
  if (*length <= *limit && offset <= *limit - *length) return Ok{};
  // The sum is formed only when it fits 64 bits; otherwise the message gives the length alone.
  const std::string announced = *length <= std::numeric_limits<uint64_t>::max() - offset
                                    ? std::to_string(*length + offset)
                                    : "more than " + std::to_string(*length);
  return download_failed(std::string(url), HttpError{"the response announces " + announced +
                                                     " bytes, more than the declared size of " +
                                                     std::to_string(*limit) + " bytes"});
}

Status check_received_size(std::string_view url, uint64_t total, std::optional<uint64_t> limit) {
  if (!limit || total <= *limit) return Ok{};
  return download_failed(std::string(url),
                         HttpError{"the response grew past the declared size of " +
                                   std::to_string(*limit) + " bytes"});
}

}  // namespace vq
