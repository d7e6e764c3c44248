#include "mime/detail/MimeBytes.h"

#include <cstring>

namespace velkor::mime_detail {

std::size_t findBytes(std::string_view haystack, std::string_view needle, std::size_t from) {
  if (from > haystack.size()) return std::string_view::npos;
  if (needle.empty()) return from;
  if (haystack.size() - from < needle.size()) return std::string_view::npos;
  // glibc's memmem is linear in the worst case (two-way algorithm for long
  // needles, a bounded shift table for short ones).
  const void* hit = memmem(haystack.data() + from, haystack.size() - from, needle.data(), needle.size());
  if (hit == nullptr) return std::string_view::npos;
  return static_cast<std::size_t>(static_cast<const char*>(hit) - haystack.data());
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
