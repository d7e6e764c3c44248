// Strict base64 (RFC 4648, standard alphabet) without line breaks.
#include "platform/text/Text.h"

#include <array>
#include <cstdint>

namespace platform::text {
namespace {

// A character's position here is its six-bit value, so the order serves both encoding and
// decoding.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Real values end at 0x3F, so this marker is the one table entry with the bits 0xC0 set.
constexpr std::uint8_t kNotInAlphabet = 0xFF;

constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = kNotInAlphabet;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kDecode = makeDecodeTable();

// The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
std::uint8_t sextet(char c) { return kDecode[static_cast<unsigned char>(c)]; }

}  // namespace

std::optional<std::string> base64DecodeStrict(std::string_view text) {
  // Counting stops at three; a fourth '=' stays in the data, where the table lookup rejects it.
  std::size_t padding = 0;
  while (padding < text.size() && padding < 3 && text[text.size() - 1 - padding] == '=') ++padding;
  const std::string_view data = text.substr(0, text.size() - padding);
  const std::size_t tail = data.size() % 4;

  // Padding, when present, completes the last quantum exactly; without it a
  // final quantum of two or three characters is accepted. One character
  // alone carries less than a byte.
  if (tail == 1) return std::nullopt;
  // Also rejects padding after complete groups: "QUJD=" has tail 0 and padding 1, which do not add
  // up to 4.
  if (padding > 0 && tail + padding != 4) return std::nullopt;

  std::string out;
  // A tail of two characters yields one byte, a tail of three yields two.
  out.resize(data.size() / 4 * 3 + (tail == 0 ? 0 : tail - 1));
  char* dst = out.data();
  const char* src = data.data();
  const std::size_t whole = data.size() - tail;
  for (std::size_t i = 0; i < whole; i += 4) {
    const std::uint8_t a = sextet(src[i]);
    const std::uint8_t b = sextet(src[i + 1]);
    const std::uint8_t c = sextet(src[i + 2]);
    const std::uint8_t d = sextet(src[i + 3]);
    // One test covers four lookups, since a single 0xFF leaves the top bits set in the OR.
    if ((a | b | c | d) & 0xC0) return std::nullopt;
    // "QUJD" gives 16, 20, 9, 3, packed to 0x414243, the bytes of "ABC".
    const std::uint32_t v = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
    *dst++ = static_cast<char>(v >> 16);
    *dst++ = static_cast<char>((v >> 8) & 0xFF);
    *dst++ = static_cast<char>(v & 0xFF);
  }
  if (tail > 0) {
    const std::uint8_t a = sextet(src[whole]);
    const std::uint8_t b = sextet(src[whole + 1]);
    const std::uint8_t c = tail == 3 ? sextet(src[whole + 2]) : 0;
    if ((a | b | c) & 0xC0) return std::nullopt;
    const std::uint32_t v = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6);
    *dst++ = static_cast<char>(v >> 16);
    if (tail == 3) *dst++ = static_cast<char>((v >> 8) & 0xFF);
  }
  return out;
}

// Skips characters outside the alphabet and lets '=' close a group early, so concatenated padded
// pieces decode in one pass. It has no failure result; a lone leftover character is dropped.
std::string base64DecodeLenient(std::string_view text) {
  std::string out;
  // An upper bound, since four characters give at most three bytes; the final resize cuts it to
  // what was written.
  out.resize(text.size() / 4 * 3 + 3);
  char* dst = out.data();
  const char* src = text.data();
  const std::size_t size = text.size();
  std::uint32_t group = 0;  // the sextets of the group so far
  int count = 0;            // how many
  std::size_t i = 0;
  while (i < size) {
    // Whole groups of four alphabet characters, the usual case, at once.
    if (count == 0) {
      while (i + 4 <= size) {
        const std::uint8_t a = sextet(src[i]);
        const std::uint8_t b = sextet(src[i + 1]);
        const std::uint8_t c = sextet(src[i + 2]);
        const std::uint8_t d = sextet(src[i + 3]);
        // Leaves i on the group's first character, so the loop below takes it one character at a
        // time and skips the foreign one.
        if ((a | b | c | d) & 0xC0) break;
        const std::uint32_t v = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
        *dst++ = static_cast<char>(v >> 16);
        *dst++ = static_cast<char>((v >> 8) & 0xFF);
        *dst++ = static_cast<char>(v & 0xFF);
        i += 4;
      }
      // The fast loop may have consumed everything, and the read below would then pass the end.
      if (i >= size) break;
    }
    const char ch = src[i++];
    const std::uint8_t value = sextet(ch);
    if (value != kNotInAlphabet) {
      group = (group << 6) | value;
      if (++count == 4) {
        *dst++ = static_cast<char>(group >> 16);
        *dst++ = static_cast<char>((group >> 8) & 0xFF);
        *dst++ = static_cast<char>(group & 0xFF);
        group = 0;
        count = 0;
      }
      continue;
    }
    // A '=' with no group open is skipped like any foreign character, so surplus padding adds
    // nothing.
    if (ch != '=' || count == 0) continue;
    // Padding ends the group: two or three characters give one or two bytes.
    if (count >= 2) *dst++ = static_cast<char>((group << (6 * (4 - count))) >> 16);
    if (count == 3) *dst++ = static_cast<char>(((group << 6) >> 8) & 0xFF);
    group = 0;
    count = 0;
  }
  // Input that ends without padding still yields the bytes of its open group, by the same shifts
  // as above.
  if (count >= 2) *dst++ = static_cast<char>((group << (6 * (4 - count))) >> 16);
  if (count == 3) *dst++ = static_cast<char>(((group << 6) >> 8) & 0xFF);
  out.resize(static_cast<std::size_t>(dst - out.data()));
  return out;
}

std::string base64Encode(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.resize((bytes.size() + 2) / 3 * 4);
  char* dst = out.data();
  const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t whole = bytes.size() - bytes.size() % 3;
  for (std::size_t i = 0; i < whole; i += 3) {
    const std::uint32_t v = (std::uint32_t{src[i]} << 16) | (std::uint32_t{src[i + 1]} << 8) | src[i + 2];
    *dst++ = kAlphabet[v >> 18];
    *dst++ = kAlphabet[(v >> 12) & 0x3F];
    *dst++ = kAlphabet[(v >> 6) & 0x3F];
    *dst++ = kAlphabet[v & 0x3F];
  }
  const std::size_t rest = bytes.size() - whole;
  if (rest > 0) {
    // Missing bytes count as zero bits: "A" becomes 0x410000, sextets 16 and 16, hence "QQ==".
    std::uint32_t v = std::uint32_t{src[whole]} << 16;
    if (rest == 2) v |= std::uint32_t{src[whole + 1]} << 8;
    *dst++ = kAlphabet[v >> 18];
    *dst++ = kAlphabet[(v >> 12) & 0x3F];
    *dst++ = rest == 2 ? kAlphabet[(v >> 6) & 0x3F] : '=';
    *dst++ = '=';
  }
  return out;
}

}  // namespace platform::text
