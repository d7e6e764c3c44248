// Unicode semantics of platform/text on ICU: case mapping, canonical
// equivalence, user-perceived characters, white space, trimming, splitting.
#include "platform/text/Text.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <array>

#include "platform/text/detail/Utf8Scan.h"

namespace platform::text {
namespace {

// Decides the fast paths below, which spare ICU; empty text counts as ASCII.
bool isAscii(std::string_view text) { return detail::asciiRun(text, 0) == text.size(); }

// ICU turns invalid UTF-8 into U+FFFD here, so a round trip through toUtf8 does not keep such
// bytes.
icu::UnicodeString toUnicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// A character break iterator of the root locale for this thread; creating
// one costs far more than using it.
icu::BreakIterator* characterBreaks() {
  // One per thread, because the iterator carries its text and position. A failed creation is kept
  // too: the thread then gets null from here on.
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) made.reset();
    return made;
  }();
  return iterator.get();
}

// Runs `visit(boundary)` for every character boundary after the start of
// `text` (byte offsets) until it returns false. Returns false when ICU
// could not provide an iterator.
template <typename Visit>
bool forEachCharacterBoundary(std::string_view text, Visit visit) {
  // The iterator is shared within the thread, so `visit` must not call anything that walks
  // boundaries itself; that would replace the text in mid-loop.
  icu::BreakIterator* breaks = characterBreaks();
  if (breaks == nullptr) return false;
  UErrorCode status = U_ZERO_ERROR;
  // Reads the caller's UTF-8 in place, which is why the boundaries are byte offsets.
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) return false;
  breaks->setText(ut, status);
  if (U_SUCCESS(status)) {
    // The first next() already passes offset 0; the last boundary is the end of the text.
    for (int32_t b = breaks->next(); b != icu::BreakIterator::DONE; b = breaks->next()) {
      if (!visit(static_cast<std::size_t>(b))) break;
    }
  }
  // The iterator keeps its own shallow clone; it is not read again before
  // the next setText.
  utext_close(ut);
  return U_SUCCESS(status);
}

// Cuts matching code points from both ends and returns a view into `text`. An invalid sequence
// stops the cutting, so damaged bytes are kept.
template <typename Predicate>
std::string_view trimming(std::string_view text, Predicate isSpace) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const detail::Utf8Step step = detail::decodeStep(text, begin);
    if (step.codePoint == detail::kInvalid || !isSpace(step.codePoint)) break;
    begin += step.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last sequence (at most four bytes).
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    // Cutting the view at `end` keeps the decoder out of what is already trimmed. For a trailing
    // C2 A0 the step back finds C2, and the length 2 must reach `end` exactly.
    const detail::Utf8Step step = detail::decodeStep(text.substr(0, end), start);
    if (step.codePoint == detail::kInvalid || start + step.length != end || !isSpace(step.codePoint)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace

std::string uppercased(std::string_view text) {
  if (isAscii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
  }
  icu::UnicodeString u = toUnicode(text);
  // The root locale keeps the result independent of the user's language. The length may change:
  // "ß" becomes "SS".
  u.toUpper(icu::Locale::getRoot());
  return toUtf8(u);
}

std::string asciiLowercased(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiLowercased(c);
  return out;
}

std::string lowercased(std::string_view text) {
  if (isAscii(text)) return asciiLowercased(text);
  icu::UnicodeString u = toUnicode(text);
  u.toLower(icu::Locale::getRoot());
  return toUtf8(u);
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // ASCII is its own normal form, so two different ASCII texts cannot be equivalent.
  if (isAscii(a) && isAscii(b)) return false;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return false;
  // ICU calls do nothing once `status` holds a failure, so the single check at the end covers
  // both.
  const icu::UnicodeString na = nfc->normalize(toUnicode(a), status);
  const icu::UnicodeString nb = nfc->normalize(toUnicode(b), status);
  return U_SUCCESS(status) && na == nb;
}

std::string normalizedNFC(std::string_view text) {
  if (isAscii(text)) return std::string(text);
  const icu::UnicodeString u = toUnicode(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  // Without the normalizer the text comes back unnormalized.
  if (U_FAILURE(status)) return toUtf8(u);
  const icu::UnicodeString normalized = nfc->normalize(u, status);
  return toUtf8(U_SUCCESS(status) ? normalized : u);
}

bool isCharacterBoundary(std::string_view text, std::size_t offset) {
  // Both ends are boundaries, also in empty text; an offset past the end is not.
  if (offset == 0 || offset >= text.size()) return offset == 0 || offset == text.size();
  // A continuation byte lies inside a code point, which settles the answer without ICU.
  if ((static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) return false;
  bool boundary = false;
  if (!forEachCharacterBoundary(text, [&](std::size_t b) {
        // Stops at the first boundary at or past the offset. For "e" plus U+0301 the first is 3,
        // so offset 1 is none.
        boundary = b == offset;
        return b < offset;
      })) {
    return true;  // without break data every code point is a character
  }
  return boundary;
}

std::size_t characterCount(std::string_view text) {
  if (isAscii(text)) {
    // Every ASCII character is a character of its own, except that CR LF is one.
    std::size_t count = text.size();
    // "a\r\nb" has four bytes and counts as three characters.
    for (std::size_t i = 1; i < text.size(); ++i) {
      if (text[i] == '\n' && text[i - 1] == '\r') --count;
    }
    return count;
  }
  std::size_t count = 0;
  if (!forEachCharacterBoundary(text, [&](std::size_t) {
        ++count;
        return true;
      })) {
    // Without break data every code point counts as one character.
    count = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += detail::decodeStep(text, pos).length) ++count;
  }
  return count;
}

std::string_view firstCharacter(std::string_view text) {
  if (text.empty()) return text;
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (text.size() == 1) return text.substr(0, 1);
  const auto b1 = static_cast<unsigned char>(text[1]);
  // Two ASCII bytes always have a boundary between them, except CR LF. A second byte from 0x80 up
  // may begin a combining mark, so ICU must decide.
  if (b0 < 0x80 && b1 < 0x80) return text.substr(0, (b0 == '\r' && b1 == '\n') ? 2 : 1);
  std::size_t first = 0;
  if (!forEachCharacterBoundary(text, [&](std::size_t boundary) {
        first = boundary;
        return false;
      }) ||
      first == 0) {
    // Falls back to the first code point, so non-empty text never gives an empty result.
    first = detail::decodeStep(text, 0).length;
  }
  return text.substr(0, first);
}

bool isWhitespace(char32_t c) {
  if (c < 0x80) return c == U' ' || c == U'\t';
  // Takes in U+00A0, but not the line separator U+2028, which has a category of its own.
  return c <= 0x10FFFF && u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool isWhitespaceOrNewline(char32_t c) {
  // The range covers tab, line feed, vertical tab, form feed and carriage return.
  if (c < 0x80) return c == U' ' || (c >= U'\t' && c <= U'\r');
  return c <= 0x10FFFF && u_isUWhiteSpace(static_cast<UChar32>(c));
}

std::string_view trimmingWhitespace(std::string_view text) { return trimming(text, isWhitespace); }

std::string_view trimmingWhitespaceAndNewlines(std::string_view text) {
  return trimming(text, isWhitespaceOrNewline);
}

// Compares bytes, so `characters` should be ASCII; parts of a longer sequence could match alone
// and split a character.
std::string_view trimmingCharacters(std::string_view text, std::string_view characters) {
  const auto begin = text.find_first_not_of(characters);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(characters) - begin + 1);
}

std::string joined(std::span<const std::string> pieces, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += separator;
    out += pieces[i];
  }
  return out;
}

std::vector<std::string_view> split(std::string_view text, std::string_view separator, bool keepEmpty) {
  std::vector<std::string_view> pieces;
  // An empty separator would be found at `start` forever, so the text is returned as one piece.
  if (separator.empty()) {
    if (keepEmpty || !text.empty()) pieces.push_back(text);
    return pieces;
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t found = text.find(separator, start);
    const std::size_t end = (found == std::string_view::npos) ? text.size() : found;
    // "a,,b" gives "a", "", "b" with keepEmpty and "a", "b" without. The views point into `text`,
    // which must outlive them.
    if (keepEmpty || end > start) pieces.push_back(text.substr(start, end - start));
    if (found == std::string_view::npos) break;
    start = found + separator.size();
  }
  return pieces;
}

std::vector<std::string_view> splitAny(std::string_view text, std::string_view separators, bool keepEmpty) {
  std::array<bool, 128> isSeparator{};
  for (char c : separators) {
    const auto byte = static_cast<unsigned char>(c);
    // Separators outside ASCII are ignored, since the split works on single bytes.
    if (byte < 0x80) isSeparator[byte] = true;
  }
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // The extra round at i == text.size() emits the last piece.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const bool atEnd = i == text.size();
    if (!atEnd) {
      const auto byte = static_cast<unsigned char>(text[i]);
      // The range test must come before the lookup, as the table has 128 entries; it also keeps
      // multi-byte characters whole.
      if (byte >= 0x80 || !isSeparator[byte]) continue;
    }
    if (keepEmpty || i > start) pieces.push_back(text.substr(start, i - start));
    start = i + 1;
  }
  return pieces;
}

}  // namespace platform::text
