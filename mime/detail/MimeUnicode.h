// Unicode helpers of the MIME reader: UTF-8 stepping, case mapping with an
// ASCII fast path, prefix tests on user-perceived characters, canonical
// header keys and the reading of bytes in a declared charset.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velkor::mime_detail {

struct CodePoint {
  char32_t value;      // U+FFFD when the sequence is invalid
  std::size_t length;  // bytes taken, at least 1
  bool valid;
};

// The code point starting at `pos` (pos < text.size()).
[[nodiscard]] CodePoint decodeUTF8(std::string_view text, std::size_t pos);

[[nodiscard]] bool isASCII(std::string_view text);

// Default Unicode lower-casing; plain byte mapping when the text is ASCII.
[[nodiscard]] std::string lowercasedText(std::string_view text);

// Whether `text` begins with the characters of `prefix` under canonical
// equivalence: "multipart/mixed" begins with "multipart/", but
// "multipart/\u0301x" does not (its "/" carries an accent).
[[nodiscard]] bool beginsWithCharacters(std::string_view text, std::string_view prefix);

// A header name as a map key: lower-cased and in NFC, so that two names
// that are canonically equivalent give the same key.
[[nodiscard]] std::string headerKey(std::string_view name);

// Bytes in the declared charset to text. `charset` is the lower-cased
// charset name, or nothing for none. Windows-1252 for the names of ISO
// 8859-1 and names containing "1252"; UTF-8 with replacement for none,
// UTF-8 and US-ASCII; ICU's converter for every other name it knows; for
// unknown names Windows-1252 when the name contains "8859", else UTF-8.
// Windows-1252 bytes the code page leaves undefined fall back to UTF-8
// with replacement. Never fails.
[[nodiscard]] std::string textInCharset(std::string&& bytes, std::string_view charset);

}  // namespace velkor::mime_detail
