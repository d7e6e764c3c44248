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

// Whether `text` begins with the characters of `prefix` under canonical
// equivalence: "multipart/mixed" begins with "multipart/", but
// "multipart/\u0301x" does not (its "/" carries an accent).
[[nodiscard]] bool beginsWithCharacters(std::string_view text, std::string_view prefix);

// A header name as a map key: lower-cased and in NFC, so that two names
// that are canonically equivalent give the same key.
[[nodiscard]] std::string headerKey(std::string_view name);

// Bytes in the declared charset to text. `charset` is the lower-cased
// charset name, or empty for none. No charset and "utf-8": UTF-8 with
// replacement. A label of the WHATWG Encoding Standard's table: that
// encoding as the standard decodes it ("iso-8859-1", "us-ascii" and
// "windows-1252" as windows-1252 with its five undefined bytes as C1
// controls, "gb2312" as GBK, "euc-kr" as windows-949). Any other name:
// windows-1252 when it contains "1252" or is an ICU name of ISO 8859-1;
// UTF-8 for ICU's names of UTF-8 and US-ASCII; ICU's converter for every
// other name it knows; else windows-1252 when the name contains "8859",
// and UTF-8 with replacement otherwise. Never fails.
[[nodiscard]] std::string textInCharset(std::string&& bytes, std::string_view charset);

// Header bytes to text: as they are when they are valid UTF-8, else read
// as windows-1252 (8-bit header text is Latin-1 or Windows text in
// practice).
[[nodiscard]] std::string headerText(std::string_view bytes);

}  // namespace velkor::mime_detail
