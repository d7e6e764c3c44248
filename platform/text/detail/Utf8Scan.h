// Byte-level UTF-8 scanning shared by the text operations: the validity
// rules of the Unicode standard (Table 3-7, well-formed byte sequences) and
// the "maximal subpart" rule that decides how many bytes one U+FFFD stands
// for. Internal to platform/text; Text.h offers it as codePointAt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace platform::text::detail {

// One step of UTF-8 decoding: either a code point of `length` bytes, or
// (codePoint == kInvalid) a maximal subpart of an ill-formed sequence of
// `length` bytes (always at least 1) that reads as one U+FFFD.
struct Utf8Step {
  char32_t codePoint;
  std::size_t length;
};

inline constexpr char32_t kInvalid = 0xFFFFFFFF;
inline constexpr char32_t kReplacement = 0xFFFD;

// Decodes the sequence that starts at `pos` (pos < bytes.size()).
inline Utf8Step decodeStep(std::string_view bytes, std::size_t pos) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + pos;
  const std::size_t avail = bytes.size() - pos;
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return {b0, 1};

  std::size_t need = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  char32_t cp = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlongs
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // no overlongs
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {kInvalid, 1};  // stray continuation byte, C0, C1, F5..FF
  }

  std::size_t i = 1;
  for (; i <= need; ++i) {
    if (i >= avail) return {kInvalid, i};
    const unsigned char b = p[i];
    if (b < lo || b > hi) return {kInvalid, i};
    cp = (cp << 6) | (b & 0x3F);
    lo = 0x80;
    hi = 0xBF;
  }
  return {cp, i};
}

// Length of the leading run of ASCII bytes from `pos`, eight bytes at a time.
inline std::size_t asciiRun(std::string_view bytes, std::size_t pos) {
  const char* data = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t i = pos;
  while (i + 8 <= size) {
    std::uint64_t word;
    std::memcpy(&word, data + i, 8);
    if ((word & 0x8080808080808080ULL) != 0) break;
    i += 8;
  }
  while (i < size && static_cast<unsigned char>(data[i]) < 0x80) ++i;
  return i - pos;
}

// Offset of the first byte that does not start a valid sequence, from `pos`;
// bytes.size() when the rest is valid.
inline std::size_t validPrefixEnd(std::string_view bytes, std::size_t pos) {
  const std::size_t size = bytes.size();
  while (pos < size) {
    pos += asciiRun(bytes, pos);
    if (pos >= size) break;
    const Utf8Step step = decodeStep(bytes, pos);
    if (step.codePoint == kInvalid) return pos;
    pos += step.length;
  }
  return size;
}

// The UTF-8 encoding of a scalar value: its bytes and their number (1 to 4).
struct Utf8Bytes {
  char bytes[4];
  std::size_t length;
};

inline constexpr Utf8Bytes encodeUtf8(char32_t c) {
  if (c < 0x80) return {{static_cast<char>(c), 0, 0, 0}, 1};
  if (c < 0x800) return {{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F)), 0, 0}, 2};
  if (c < 0x10000) {
    return {{static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
             static_cast<char>(0x80 | (c & 0x3F)), 0},
            3};
  }
  return {{static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
           static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))},
          4};
}

// Appends the UTF-8 encoding of `c` (a scalar value) to `out`.
template <typename String>
inline void appendUtf8(String& out, char32_t c) {
  const Utf8Bytes encoded = encodeUtf8(c);
  out.append(encoded.bytes, encoded.length);
}

}  // namespace platform::text::detail
