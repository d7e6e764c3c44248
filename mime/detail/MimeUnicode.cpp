#include "mime/detail/MimeUnicode.h"

#include <optional>

#include "platform/text/Text.h"

namespace velkor::mime_detail {

namespace text = platform::text;

CodePoint decodeUTF8(std::string_view s, std::size_t pos) {
  const text::CodePointAt at = text::codePointAt(s, pos);
  return {at.codePoint, at.length, at.valid};
}

bool isASCII(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

namespace {

// Whether a character boundary follows an ASCII character that is itself
// not a CR: only a combining character (grapheme extender, ZWJ, spacing
// mark) can attach to it, and that depends on the next code point alone.
bool boundaryAfterASCII(std::string_view s, std::size_t n) {
  if (n >= s.size() || static_cast<unsigned char>(s[n]) < 0x80) return true;
  const CodePoint next = decodeUTF8(s, n);
  return text::firstCharacter(s.substr(n - 1, 1 + next.length)).size() == 1;
}

}  // namespace

bool beginsWithCharacters(std::string_view s, std::string_view prefix) {
  if (prefix.empty()) return true;
  if (isASCII(prefix) && prefix.find_first_of("\r;`Kk") == std::string_view::npos) {
    // No ASCII character but K, ";" and "`" is canonically equivalent to
    // anything else, so a byte comparison decides.
    return s.substr(0, prefix.size()) == prefix && boundaryAfterASCII(s, prefix.size());
  }
  const std::string t = text::normalizedNFC(s);
  const std::string p = text::normalizedNFC(prefix);
  if (!t.starts_with(p)) return false;
  return text::isCharacterBoundary(t, p.size());
}

std::string headerKey(std::string_view name) {
  if (isASCII(name)) return text::asciiLowercased(name);
  return text::normalizedNFC(text::lowercased(name));
}

namespace {

std::string utf8Text(std::string&& bytes) {
  if (text::isValidUTF8(bytes)) return std::move(bytes);
  return text::utf8WithReplacement(bytes);
}

}  // namespace

std::string textInCharset(std::string&& bytes, std::string_view charset) {
  if (charset.empty() || charset == "utf-8") return utf8Text(std::move(bytes));
  if (const std::optional<std::string_view> encoding = text::encodingForLabel(charset)) {
    if (*encoding == "UTF-8" && !bytes.starts_with("\xEF\xBB\xBF")) return utf8Text(std::move(bytes));
    return text::decodeEncoding(bytes, *encoding);
  }
  // Names the label table does not know.
  if (charset.find("1252") != std::string_view::npos) return text::decodeEncoding(bytes, "windows-1252");
  const std::optional<std::string> canonical = text::canonicalCharsetName(charset);
  if (!canonical) {
    if (charset.find("8859") != std::string_view::npos) return text::decodeEncoding(bytes, "windows-1252");
    return utf8Text(std::move(bytes));
  }
  if (*canonical == "ISO-8859-1") return text::decodeEncoding(bytes, "windows-1252");
  if (*canonical == "UTF-8" || *canonical == "US-ASCII") return utf8Text(std::move(bytes));
  if (std::optional<std::string> t = text::decodeCharset(bytes, charset)) return *std::move(t);
  return text::utf8WithReplacement(bytes);
}

std::string headerText(std::string_view bytes) {
  if (text::isValidUTF8(bytes)) return std::string(bytes);
  return text::decodeEncoding(bytes, "windows-1252");
}

}  // namespace velkor::mime_detail
