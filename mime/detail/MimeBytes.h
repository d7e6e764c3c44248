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

// Eight bytes at a time: a word loaded from the text, and masks with the
// high bit of the bytes of it that equal a given byte.
namespace word {

static_assert(std::endian::native == std::endian::little, "the first byte of a word is its lowest");

inline constexpr std::size_t kSize = 8;
inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

[[nodiscard]] inline std::uint64_t load(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, kSize);
  return w;
}

// `c` in every byte of a word.
[[nodiscard]] constexpr std::uint64_t repeated(char c) {
  return kOnes * static_cast<unsigned char>(c);
}

// The high bit of each byte of `w` that equals the byte of `pattern` (a
// repeated() byte), exact per byte: no borrow crosses from one byte to the
// next, so every set bit marks a match.
[[nodiscard]] constexpr std::uint64_t matches(std::uint64_t w, std::uint64_t pattern) {
  const std::uint64_t x = w ^ pattern;
  return ~(((x & ~kHighs) + ~kHighs) | x) & kHighs;
}

// As matches() for the first match only, in fewer steps: non-zero exactly
// when a byte matches, and its lowest set bit marks the first one; a borrow
// may set bits above it that mark no match.
[[nodiscard]] constexpr std::uint64_t firstMatch(std::uint64_t w, std::uint64_t pattern) {
  const std::uint64_t x = w ^ pattern;
  return (x - kOnes) & ~x & kHighs;
}

// The index in its word of the first byte a non-zero mask marks.
[[nodiscard]] constexpr std::size_t firstMarked(std::uint64_t mask) {
  return static_cast<std::size_t>(std::countr_zero(mask) / 8);
}

}  // namespace word

// The first byte `c` at or after `from`; npos when there is none. Tags,
// entities and escapes sit close together in mail text, so the first 32
// bytes are searched a word at a time before memchr takes the rest.
[[nodiscard]] inline std::size_t findByte(std::string_view s, char c, std::size_t from) {
  const std::uint64_t pattern = word::repeated(c);
  const char* const begin = s.data();
  const char* const end = begin + s.size();
  if (from >= s.size()) return std::string_view::npos;
  const char* p = begin + from;
  for (int n = 0; n < 4 && end - p >= static_cast<std::ptrdiff_t>(word::kSize); ++n, p += word::kSize) {
    const std::uint64_t hits = word::firstMatch(word::load(p), pattern);
    if (hits != 0) return static_cast<std::size_t>(p - begin) + word::firstMarked(hits);
  }
  const void* hit = std::memchr(p, c, static_cast<std::size_t>(end - p));
  return hit == nullptr ? std::string_view::npos : static_cast<std::size_t>(static_cast<const char*>(hit) - begin);
}

// The first byte that is `a` or `b` at or after `from`; npos when there is
// none. For the short spans inside a tag, a word at a time.
[[nodiscard]] inline std::size_t findEitherByte(std::string_view s, char a, char b, std::size_t from) {
  const std::uint64_t patternA = word::repeated(a);
  const std::uint64_t patternB = word::repeated(b);
  std::size_t i = from;
  for (; i + word::kSize <= s.size(); i += word::kSize) {
    const std::uint64_t w = word::load(s.data() + i);
    // Each mask's lowest bit marks its byte's first match, so the lowest of both the first of either.
    const std::uint64_t hits = word::firstMatch(w, patternA) | word::firstMatch(w, patternB);
    if (hits != 0) return i + word::firstMarked(hits);
  }
  for (; i < s.size(); ++i) {
    if (s[i] == a || s[i] == b) return i;
  }
  return std::string_view::npos;
}

// Decodes the escapes in place: `escape` and two hexadecimal digits in
// either case ("=3D", "%3d") become the byte the digits name; an `escape`
// followed by anything else stays as it is, as does every other byte. For
// quoted-printable's "=XX" and the "%XX" of RFC 2231 parameter values.
void decodeEscapes(std::string& bytes, char escape);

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
