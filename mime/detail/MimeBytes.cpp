#include "mime/detail/MimeBytes.h"

#include <cstring>
#include <optional>

#include "platform/text/Text.h"

namespace velkor::mime_detail {

namespace {

constexpr std::size_t kShortNeedle = 4;

// The two characters after an escape as the byte they name: two
// hexadecimal digits in either case; anything else is no escape.
std::optional<unsigned char> escapedByte(char a, char b) {
  const int high = platform::text::hexDigitValue(a);
  const int low = platform::text::hexDigitValue(b);
  if (high >= 0 && low >= 0) return static_cast<unsigned char>(high * 16 + low);
  return std::nullopt;
}

}  // namespace

std::size_t findBytes(std::string_view haystack, std::string_view needle, std::size_t from) {
  if (from > haystack.size()) return std::string_view::npos;
  if (needle.empty()) return from;
  if (haystack.size() - from < needle.size()) return std::string_view::npos;
  const char* const begin = haystack.data();
  const char* const end = begin + haystack.size();
  if (needle.size() <= kShortNeedle) {
    // memchr runs vectorised; for a short needle the comparison after each
    // hit of its first byte is bounded, so this stays linear.
    const char* p = begin + from;
    const char* const last = end - needle.size();
    while (p <= last) {
      const void* hit = std::memchr(p, needle[0], static_cast<std::size_t>(last - p) + 1);
      if (hit == nullptr) return std::string_view::npos;
      p = static_cast<const char*>(hit);
      std::size_t k = 1;
      while (k < needle.size() && p[k] == needle[k]) ++k;
      if (k == needle.size()) return static_cast<std::size_t>(p - begin);
      ++p;
    }
    return std::string_view::npos;
  }
  // glibc's memmem is linear in the worst case (two-way algorithm for long
  // needles, a bounded shift table for short ones).
  const void* hit = memmem(begin + from, haystack.size() - from, needle.data(), needle.size());
  if (hit == nullptr) return std::string_view::npos;
  return static_cast<std::size_t>(static_cast<const char*>(hit) - begin);
}

void decodeEscapes(std::string& bytes, char escape) {
  // Decoded in place: the output never runs ahead of the input, and the
  // runs between two escapes move as a whole.
  const std::string_view view = bytes;
  char* const data = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t read = findByte(view, escape, 0);
  if (read == std::string_view::npos) return;
  std::size_t write = read;
  while (read < size) {
    // data[read] is the escape character
    const std::optional<unsigned char> byte =
        read + 2 < size ? escapedByte(data[read + 1], data[read + 2]) : std::nullopt;
    data[write++] = byte ? static_cast<char>(*byte) : escape;
    read += byte ? 3 : 1;
    std::size_t next = findByte(view, escape, read);
    if (next == std::string_view::npos) next = size;
    std::memmove(data + write, data + read, next - read);
    write += next - read;
    read = next;
  }
  bytes.resize(write);
}

std::string normalizedLineEnds(std::string_view bytes, int crs) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t start = 0;
  while (start < bytes.size()) {
    const void* hit = std::memchr(bytes.data() + start, '\n', bytes.size() - start);
    if (hit == nullptr) break;
    const auto lf = static_cast<std::size_t>(static_cast<const char*>(hit) - bytes.data());
    std::size_t keep = lf;
    for (int k = 0; k < crs && keep > start && bytes[keep - 1] == '\r'; ++k) --keep;
    out.append(bytes, start, keep - start);
    out.push_back('\n');
    start = lf + 1;
  }
  out.append(bytes, start, std::string_view::npos);
  return out;
}

std::string_view normalizedView(std::string_view bytes, int crs, std::string& storage) {
  if (crs <= 0 || findBytes(bytes, "\r\n") == std::string_view::npos) return bytes;
  storage = normalizedLineEnds(bytes, crs);
  return storage;
}

}  // namespace velkor::mime_detail
