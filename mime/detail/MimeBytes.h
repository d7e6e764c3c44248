// Byte-level helpers of the MIME reader: byte and linear substring search, line-end
// normalization and the decoding of one part body.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace velkor::mime_detail {

// First occurrence of `needle` at or after `from`; npos when there is none.
// Linear in the worst case.
[[nodiscard]] std::size_t findBytes(std::string_view haystack, std::string_view needle, std::size_t from = 0);

// The first byte `c` at or after `from`; npos when there is none. Tags,
// entities and escapes sit close together in mail text, so the first 32
// bytes are searched a word at a time before memchr takes the rest.
[[nodiscard]] inline std::size_t findByte(std::string_view s, char c, std::size_t from) {
  static_assert(std::endian::native == std::endian::little, "the first byte of a word is its lowest");
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  const std::uint64_t pattern = kOnes * static_cast<unsigned char>(c);
  const char* const begin = s.data();
  const char* const end = begin + s.size();
  if (from >= s.size()) return std::string_view::npos;
  const char* p = begin + from;
  for (int word = 0; word < 4 && end - p >= 8; ++word, p += 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    const std::uint64_t x = w ^ pattern;
    // The lowest set bit marks the first byte equal to c.
    const std::uint64_t hits = (x - kOnes) & ~x & kHighs;
    if (hits != 0) return static_cast<std::size_t>(p - begin) + static_cast<std::size_t>(std::countr_zero(hits) / 8);
  }
  const void* hit = std::memchr(p, c, static_cast<std::size_t>(end - p));
  return hit == nullptr ? std::string_view::npos : static_cast<std::size_t>(static_cast<const char*>(hit) - begin);
}

// The first byte that is `a` or `b` at or after `from`; npos when there is
// none. For the short spans inside a tag, a word at a time.
[[nodiscard]] inline std::size_t findEitherByte(std::string_view s, char a, char b, std::size_t from) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  const std::uint64_t patternA = kOnes * static_cast<unsigned char>(a);
  const std::uint64_t patternB = kOnes * static_cast<unsigned char>(b);
  std::size_t i = from;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    const std::uint64_t x = w ^ patternA;
    const std::uint64_t y = w ^ patternB;
    const std::uint64_t hits = ((x - kOnes) & ~x & kHighs) | ((y - kOnes) & ~y & kHighs);
    if (hits != 0) return i + static_cast<std::size_t>(std::countr_zero(hits) / 8);
  }
  for (; i < s.size(); ++i) {
    if (s[i] == a || s[i] == b) return i;
  }
  return std::string_view::npos;
}

// The bytes with up to `crs` CR characters removed directly before every LF
// (crs == 1 turns every CR LF into LF and leaves lone CRs).
[[nodiscard]] std::string normalizedLineEnds(std::string_view bytes, int crs);

// As normalizedLineEnds; returns `bytes` itself, without a copy, when they
// hold no CR LF, else the result kept in `storage`.
[[nodiscard]] std::string_view normalizedView(std::string_view bytes, int crs, std::string& storage);

// One part body to text: `rawBody` still carries `crs` CRs to drop before
// each LF; then transfer decoding by `encoding` and charset decoding by
// `charset` as MimeText::decode does.
[[nodiscard]] std::string decodeBody(std::string_view rawBody, int crs, std::optional<std::string_view> encoding,
                                     std::optional<std::string_view> charset);

// MimeText::stripHTML for text known to be valid UTF-8 (a decoded body).
[[nodiscard]] std::string stripValidHTML(std::string_view html);

}  // namespace velkor::mime_detail
