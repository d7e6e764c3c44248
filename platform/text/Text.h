// Text semantics shared by every part of the system, on ICU.
//
// All text is UTF-8 in std::string / std::string_view. "Character" means a
// user-perceived character (an extended grapheme cluster); equality means
// canonical equivalence; case mapping is the default Unicode mapping of the
// root locale, independent of the user's locale. None of these operations
// throws or fails: invalid UTF-8 in an argument is read as U+FFFD.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/detail/Utf8Scan.h"

namespace platform::text {

// Full default case mappings ("straße" -> "STRASSE").
[[nodiscard]] std::string uppercased(std::string_view text);
[[nodiscard]] std::string lowercased(std::string_view text);

// Canonical equivalence: "e\u0301" equals "\u00e9".
[[nodiscard]] bool canonicallyEqual(std::string_view a, std::string_view b);
// The text in canonical composed form (NFC): normalizedNFC("e\u0301") == "\u00e9".
[[nodiscard]] std::string normalizedNFC(std::string_view text);

// Number of user-perceived characters: characterCount("e\u0301") == 1.
[[nodiscard]] std::size_t characterCount(std::string_view text);
// The first user-perceived character, as a view into `text` (empty for empty
// text); the rest is text.substr(firstCharacter(text).size()).
[[nodiscard]] std::string_view firstCharacter(std::string_view text);
// Whether a user-perceived character boundary lies at byte `offset` of the
// text (0 and text.size() always are; an offset inside a code point never is).
[[nodiscard]] bool isCharacterBoundary(std::string_view text, std::size_t offset);

// ASCII case mapping and case-blind comparison, for protocol tokens (header
// names, media types, tag names) where only the ASCII letters fold.
[[nodiscard]] constexpr char asciiLowercased(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
[[nodiscard]] std::string asciiLowercased(std::string_view text);
[[nodiscard]] constexpr bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiLowercased(a[i]) != asciiLowercased(b[i])) return false;
  }
  return true;
}

// The value of a hexadecimal digit ("0"-"9", "a"-"f", "A"-"F"), -1 for any other byte.
[[nodiscard]] constexpr int hexDigitValue(char c) {
  return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// Appends the UTF-8 encoding of the scalar value `c` to `out`.
inline void appendUTF8(std::string& out, char32_t c) { detail::appendUtf8(out, c); }

// "White space": space, tab and the other horizontal space separators (Zs);
// never line breaks.
[[nodiscard]] bool isWhitespace(char32_t c);
// "White space and line breaks": the Unicode White_Space property
// (adds LF, CR, VT, FF, NEL, U+2028, U+2029).
[[nodiscard]] bool isWhitespaceOrNewline(char32_t c);

// `text` without the white space (resp. white space and line breaks) at both
// ends, as a view into it. Invalid UTF-8 is never trimmed.
[[nodiscard]] std::string_view trimmingWhitespace(std::string_view text);
[[nodiscard]] std::string_view trimmingWhitespaceAndNewlines(std::string_view text);
// Trims exactly the ASCII characters in `characters` from both ends:
// trimmingCharacters(" \"Anna\" ", " \"") == "Anna".
[[nodiscard]] std::string_view trimmingCharacters(std::string_view text, std::string_view characters);

// The pieces joined with `separator` between them: joined({"a", "b"}, ", ") == "a, b".
[[nodiscard]] std::string joined(std::span<const std::string> pieces, std::string_view separator);

// Splits at every occurrence of `separator` (non-overlapping, left to right).
// Empty pieces are dropped unless `keepEmpty`. An empty separator gives the
// whole text as one piece (or none when the text is empty and empty pieces
// are dropped).
[[nodiscard]] std::vector<std::string_view> split(std::string_view text, std::string_view separator,
                                                  bool keepEmpty = false);
// Splits at every character that occurs in `separators` (ASCII only, e.g.
// ".-_"; other bytes in `separators` are ignored, so no multi-byte character
// is ever cut). Empty pieces as for split.
[[nodiscard]] std::vector<std::string_view> splitAny(std::string_view text, std::string_view separators,
                                                     bool keepEmpty = false);

// The code point that starts at byte `offset` of UTF-8 text (offset <
// text.size()) and its length in bytes. An ill-formed sequence reads as
// U+FFFD, not valid, with the length of its maximal subpart (at least 1).
struct CodePointAt {
  char32_t codePoint;
  std::size_t length;
  bool valid;
};
[[nodiscard]] inline CodePointAt codePointAt(std::string_view text, std::size_t offset) {
  const detail::Utf8Step step = detail::decodeStep(text, offset);
  if (step.codePoint == detail::kInvalid) return {detail::kReplacement, step.length, false};
  return {step.codePoint, step.length, true};
}

// Bytes read as UTF-8; every maximal invalid subsequence becomes U+FFFD
// (the WHATWG / Unicode "best practice" rule).
[[nodiscard]] std::string utf8WithReplacement(std::string_view bytes);
// Whether the bytes are valid UTF-8 (a fast path for the above).
[[nodiscard]] bool isValidUTF8(std::string_view bytes);

// Bytes in Windows code page 1252 to UTF-8. Nothing when a byte is one of the
// five values the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D).
[[nodiscard]] std::optional<std::string> fromWindows1252(std::string_view bytes);

// Bytes in the named charset to UTF-8 through ICU's converters; invalid and
// unmappable sequences become U+FFFD. Names follow ICU's alias rules (case
// and punctuation do not matter: "ISO_8859-2" is "iso-8859-2"). Nothing when
// ICU does not know the name or the name is empty.
[[nodiscard]] std::optional<std::string> decodeCharset(std::string_view bytes, std::string_view charsetName);
// The canonical name of a charset name under ICU's alias rules
// ("latin1" -> "ISO-8859-1"); nothing when ICU does not know the name.
[[nodiscard]] std::optional<std::string> canonicalCharsetName(std::string_view charsetName);

// The encoding a charset label names in the WHATWG Encoding Standard's
// label table ("latin1" and "us-ascii" -> "windows-1252", "gb2312" ->
// "GBK", "ks_c_5601-1987" -> "EUC-KR"); labels are matched without regard
// to ASCII case and surrounding white space. Nothing for a label the table
// does not know (and for the labels of its "replacement" encoding).
[[nodiscard]] std::optional<std::string_view> encodingForLabel(std::string_view label);
// Bytes in an encoding named by encodingForLabel to UTF-8, as the Encoding
// Standard decodes them: a byte order mark decides over the encoding;
// windows-1252 maps its five undefined bytes to U+0081, U+008D, U+008F,
// U+0090 and U+009D; GBK, EUC-KR and Shift_JIS read as Microsoft's code
// pages 936, 949 and 932. Invalid sequences become U+FFFD; an unknown name
// reads as UTF-8. Never fails.
[[nodiscard]] std::string decodeEncoding(std::string_view bytes, std::string_view encoding);

// Lenient base64, as mail readers decode bodies: every character outside
// the alphabet is skipped, "=" ends a chunk (so "YWI=Y2Q=" is "abcd"), and
// a last, incomplete group gives the bytes it holds.
[[nodiscard]] std::string base64DecodeLenient(std::string_view text);

// Strict standard base64 (RFC 4648 alphabet, "=" padding). Nothing when a
// character is outside the alphabet (white space and line breaks included:
// the caller removes them first), when padding is incomplete or followed by
// data, or when a single character is left over. Input that lacks its final
// padding is accepted; unused low bits of the last character are ignored.
[[nodiscard]] std::optional<std::string> base64DecodeStrict(std::string_view text);
// Standard base64 with padding, on one line.
[[nodiscard]] std::string base64Encode(std::string_view bytes);

// A small wrapper over ICU's regular expressions (ICU syntax: inline flags,
// lazy quantifiers, back-references), working on UTF-8; invalid UTF-8 in the
// searched text reads as U+FFFD. A Regex is immutable once made and may be
// used from several threads at once. A moved-from Regex matches nothing.
class Regex {
 public:
  struct Match {
    // Byte ranges into the searched UTF-8 text; a group that did not take
    // part has offset std::string_view::npos.
    struct Group { std::size_t offset; std::size_t length; };
    std::vector<Group> groups;  // groups[0] is the whole match
  };

  // Nothing when the pattern does not compile.
  [[nodiscard]] static std::optional<Regex> make(std::string_view pattern);

  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  ~Regex();

  // Every non-overlapping match, left to right; after an empty match the
  // search goes on one character further.
  [[nodiscard]] std::vector<Match> findAll(std::string_view text) const;
  // Replaces every match (as findAll finds them); `replacement` uses ICU's
  // syntax ("$1" for a group, a backslash before "$" for a dollar sign). A
  // replacement that names a group the pattern lacks changes nothing.
  [[nodiscard]] std::string replaceAll(std::string_view text, std::string_view replacement) const;
  [[nodiscard]] bool matches(std::string_view text) const;  // the whole text matches

 private:
  struct Impl;
  explicit Regex(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::text
