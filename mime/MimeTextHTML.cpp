// HTML to text: a fixed sequence of substitutions over the HTML source.
//
// The steps are, in order:
//  1. drop "(?is)<(script|style|head)[^>]*>.*?</\1>" (element and content);
//  2. "(?i)<br\s*/?>" becomes LF;
//  3. "(?i)</(p|div|li|tr|h[1-6])>" becomes LF;
//  4. drop "<[^>]+>";
//  5. sixteen named entities become their characters;
//  6. numeric references "&#(x?)([0-9a-fA-F]+);" become their code points;
//  7. "&amp;" becomes "&";
//  8. "\n{3,}" becomes "\n\n";
//  9. white space and line breaks are trimmed at both ends.
// Each step is a hand-written scan that finds exactly the matches a
// backtracking regular-expression engine finds for the pattern, left to
// right and without overlap, but in linear time: steps 1 and 4 keep
// forward-only cursors to the next ">" and the next closing tag, where a
// backtracking engine would rescan the rest of the text from every "<".
// Steps 2 to 4 and steps 5 to 7 each run as one pass where that provably
// gives the same text, and fall back to the single steps where it does not.
// Case-insensitive names compare as ICU does, by full case folding, so
// "\u017Fcript" (long s) and "\uFB06yle" (the st ligature) name script and
// style.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "mime/MimeText.h"
#include "mime/detail/MimeBytes.h"
#include "mime/detail/MimeUnicode.h"
#include "platform/text/Text.h"

namespace velkor {

namespace text = platform::text;

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The first `c` at or after `from`. Tags and entities sit close together
// in mail HTML, so the first 32 bytes are searched eight at a time before
// handing the rest to memchr.
std::size_t findChar(std::string_view s, char c, std::size_t from) {
  static_assert(std::endian::native == std::endian::little, "the first byte of a word is its lowest");
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  const std::uint64_t pattern = kOnes * static_cast<unsigned char>(c);
  const char* p = s.data() + from;
  const char* const end = s.data() + s.size();
  for (int word = 0; word < 4 && end - p >= 8; ++word, p += 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    const std::uint64_t x = w ^ pattern;
    // The lowest set bit marks the first byte equal to c.
    const std::uint64_t hits = (x - kOnes) & ~x & kHighs;
    if (hits != 0) return static_cast<std::size_t>(p - s.data()) + static_cast<std::size_t>(__builtin_ctzll(hits) >> 3);
  }
  if (end - p < 8) {
    for (; p < end; ++p) {
      if (*p == c) return static_cast<std::size_t>(p - s.data());
    }
    return npos;
  }
  const void* hit = std::memchr(p, c, static_cast<std::size_t>(end - p));
  return hit == nullptr ? npos : static_cast<std::size_t>(static_cast<const char*>(hit) - s.data());
}

// The result of one substitution pass over a text; nothing is copied until
// the first replacement, and a pass without one leaves the text as it is.
class Rewriter {
 public:
  // `spare` is a buffer the passes hand on to each other, so that a run of
  // passes over a large text touches two buffers and not one per pass.
  Rewriter(std::string& text, std::string& spare) : text_(text), out_(spare) {}
  // Every replacement of these passes is no longer than what it replaces,
  // so the result fits in a buffer of the text's size.
  void replace(std::size_t from, std::size_t to, std::string_view with) {
    if (write_ == nullptr) {
      out_.resize(text_.size());
      write_ = out_.data();
    }
    std::memcpy(write_, text_.data() + copied_, from - copied_);
    write_ += from - copied_;
    std::memcpy(write_, with.data(), with.size());
    write_ += with.size();
    copied_ = to;
  }
  void finish() {
    if (write_ == nullptr) return;
    std::memcpy(write_, text_.data() + copied_, text_.size() - copied_);
    write_ += text_.size() - copied_;
    out_.resize(static_cast<std::size_t>(write_ - out_.data()));
    text_.swap(out_);
  }

 private:
  std::string& text_;
  std::string& out_;
  char* write_ = nullptr;
  std::size_t copied_ = 0;
};

struct Folding {
  std::string_view bytes;   // UTF-8 of a non-ASCII character
  std::string_view folded;  // its full case folding, all ASCII
};

// Every non-ASCII character whose full case folding is ASCII only.
constexpr std::array<Folding, 11> kASCIIFoldings{{
    {"\xC3\x9F", "ss"},       // U+00DF sharp s
    {"\xC5\xBF", "s"},        // U+017F long s
    {"\xE1\xBA\x9E", "ss"},   // U+1E9E capital sharp s
    {"\xE2\x84\xAA", "k"},    // U+212A Kelvin sign
    {"\xEF\xAC\x80", "ff"},   // U+FB00
    {"\xEF\xAC\x81", "fi"},   // U+FB01
    {"\xEF\xAC\x82", "fl"},   // U+FB02
    {"\xEF\xAC\x83", "ffi"},  // U+FB03
    {"\xEF\xAC\x84", "ffl"},  // U+FB04
    {"\xEF\xAC\x85", "st"},   // U+FB05
    {"\xEF\xAC\x86", "st"},   // U+FB06
}};

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Matches the lower-case ASCII `name` case-insensitively at `pos`; the end
// of the match, or npos. A character whose folding would run past the end
// of the name does not match.
std::size_t matchFolded(std::string_view s, std::size_t pos, std::string_view name) {
  std::size_t j = 0;
  while (j < name.size()) {
    if (pos >= s.size()) return npos;
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      if (asciiLower(s[pos]) != name[j]) return npos;
      ++pos;
      ++j;
      continue;
    }
    bool matched = false;
    for (const Folding& f : kASCIIFoldings) {
      if (s.compare(pos, f.bytes.size(), f.bytes) == 0 && name.compare(j, f.folded.size(), f.folded) == 0) {
        pos += f.bytes.size();
        j += f.folded.size();
        matched = true;
        break;
      }
    }
    if (!matched) return npos;
  }
  return pos;
}

// The first ">" at or after a position; positions asked for never decrease.
class NextGreaterThan {
 public:
  explicit NextGreaterThan(std::string_view s) : s_(s) {}
  std::size_t at(std::size_t from) {
    if (found_ != npos && found_ >= from) return found_;
    if (exhausted_ || from >= s_.size()) return npos;
    const void* hit = std::memchr(s_.data() + from, '>', s_.size() - from);
    if (hit == nullptr) {
      exhausted_ = true;
      return npos;
    }
    found_ = static_cast<std::size_t>(static_cast<const char*>(hit) - s_.data());
    return found_;
  }

 private:
  std::string_view s_;
  std::size_t found_ = npos;
  bool exhausted_ = false;
};

// The first closing tag "</name>" (name case-insensitive) starting at or
// after a position; positions asked for never decrease.
class NextClosingTag {
 public:
  NextClosingTag(std::string_view s, std::string_view name) : s_(s), name_(name) {}
  struct Tag {
    std::size_t start;
    std::size_t end;
  };
  std::optional<Tag> at(std::size_t from) {
    if (found_ && found_->start >= from) return found_;
    if (exhausted_) return std::nullopt;
    std::size_t p = from;
    while (true) {
      const std::size_t open = s_.find("</", p);
      if (open == npos) {
        exhausted_ = true;
        return std::nullopt;
      }
      const std::size_t nameEnd = matchFolded(s_, open + 2, name_);
      if (nameEnd != npos && nameEnd < s_.size() && s_[nameEnd] == '>') {
        found_ = Tag{open, nameEnd + 1};
        return found_;
      }
      p = open + 1;
    }
  }

 private:
  std::string_view s_;
  std::string_view name_;
  std::optional<Tag> found_;
  bool exhausted_ = false;
};

// The first letters of script, style and head. A non-ASCII character may
// fold to "s" (the long s, the st ligatures), so it is always tried.
constexpr std::string_view kElementInitials = "sShH";

// Step 1: script, style and head elements with their content.
void withoutScriptStyleHead(std::string& text, std::string& spare) {
  const std::string_view s = text;
  Rewriter out(text, spare);
  static constexpr std::array<std::string_view, 3> kNames{"script", "style", "head"};
  std::array<NextClosingTag, 3> closing{NextClosingTag(s, kNames[0]), NextClosingTag(s, kNames[1]),
                                        NextClosingTag(s, kNames[2])};
  NextGreaterThan greaterThan(s);
  std::size_t i = 0;
  while ((i = findChar(s, '<', i)) != npos) {
    const char first = i + 1 < s.size() ? s[i + 1] : '\0';
    if (static_cast<unsigned char>(first) < 0x80 && kElementInitials.find(first) == npos) {
      ++i;
      continue;
    }
    std::size_t nameEnd = npos;
    std::size_t which = 0;
    for (; which < kNames.size(); ++which) {
      nameEnd = matchFolded(s, i + 1, kNames[which]);
      if (nameEnd != npos) break;
    }
    if (nameEnd == npos) {
      ++i;
      continue;
    }
    const std::size_t tagEnd = greaterThan.at(nameEnd);
    if (tagEnd == npos) break;  // no ">" anywhere after: no later element can match either
    const std::optional<NextClosingTag::Tag> close = closing[which].at(tagEnd + 1);
    if (!close) {
      ++i;
      continue;
    }
    out.replace(i, close->end, "");
    i = close->end;
  }
  out.finish();
}

// The end of a break tag "(?i)<br\s*/?>" starting at `i`, or npos.
std::size_t breakTagEnd(std::string_view s, std::size_t i) {
  if (i + 1 >= s.size() || (s[i + 1] != 'b' && s[i + 1] != 'B')) return npos;  // nothing else folds to "b"
  std::size_t end = matchFolded(s, i + 1, "br");
  if (end == npos) return npos;
  while (end < s.size()) {
    const mime_detail::CodePoint cp = mime_detail::decodeUTF8(s, end);
    if (!text::isWhitespaceOrNewline(cp.value)) break;
    end += cp.length;
  }
  if (end < s.size() && s[end] == '/') ++end;
  return (end < s.size() && s[end] == '>') ? end + 1 : npos;
}

constexpr std::string_view kBlockInitials = "pPdDlLtThH";

// The end of a block end "(?i)</(p|div|li|tr|h[1-6])>" starting at `i`, or npos.
std::size_t blockEndTagEnd(std::string_view s, std::size_t i) {
  static constexpr std::array<std::string_view, 4> kBlocks{"p", "div", "li", "tr"};
  if (i + 2 >= s.size() || s[i + 1] != '/') return npos;
  // Only s, k and f begin the foldings of non-ASCII characters.
  if (kBlockInitials.find(s[i + 2]) == npos) return npos;
  for (const std::string_view name : kBlocks) {
    const std::size_t nameEnd = matchFolded(s, i + 2, name);
    if (nameEnd != npos && nameEnd < s.size() && s[nameEnd] == '>') return nameEnd + 1;
  }
  const std::size_t h = matchFolded(s, i + 2, "h");
  if (h != npos && h + 1 < s.size() && s[h] >= '1' && s[h] <= '6' && s[h + 1] == '>') return h + 2;
  return npos;
}

// Steps 2 and 3: break tags and the closing tags of block elements to LF.
// One pass does both: their matches never overlap (one begins "<b", the
// other "</"), and the LF a break tag leaves can neither be part of a block
// end nor join two pieces into one.
void withLineBreaks(std::string& text, std::string& spare) {
  const std::string_view s = text;
  Rewriter out(text, spare);
  std::size_t i = 0;
  while ((i = findChar(s, '<', i)) != npos) {
    std::size_t end = breakTagEnd(s, i);
    if (end == npos) end = blockEndTagEnd(s, i);
    if (end == npos) {
      ++i;
      continue;
    }
    out.replace(i, end, "\n");
    i = end;
  }
  out.finish();
}

// Step 4: every remaining tag, "<" followed by at least one character and
// the next ">".
void withoutTags(std::string& text, std::string& spare) {
  const std::string_view s = text;
  Rewriter out(text, spare);
  NextGreaterThan greaterThan(s);
  std::size_t i = 0;
  while ((i = findChar(s, '<', i)) != npos) {
    const std::size_t end = greaterThan.at(i + 1);
    if (end == npos) break;
    if (end == i + 1) {
      ++i;
      continue;
    }
    out.replace(i, end + 1, "");
    i = end + 1;
  }
  out.finish();
}

// Steps 2, 3 and 4 in one pass: break tags and block ends to LF, every
// other tag removed. That gives the same text as the passes one after the
// other unless a break tag or block end starts inside another tag (as in
// "<a <br> b>", where the LF left by the break tag makes the outer tag run
// to the second ">"); on meeting one the pass gives up, leaves the text
// unchanged and returns false.
bool withLineBreaksWithoutTags(std::string& text, std::string& spare) {
  const std::string_view s = text;
  Rewriter out(text, spare);
  const std::size_t lastGreaterThan = s.rfind('>');
  std::size_t i = 0;
  while ((i = findChar(s, '<', i)) != npos) {
    std::size_t end = breakTagEnd(s, i);
    if (end == npos) end = blockEndTagEnd(s, i);
    if (end != npos) {
      out.replace(i, end, "\n");
      i = end;
      continue;
    }
    if (lastGreaterThan == npos || lastGreaterThan <= i) break;  // no ">" after: nothing more matches
    // Up to the next ">", which exists; every byte is read once, as the
    // tag's span is skipped afterwards.
    end = i + 1;
    while (s[end] != '>') {
      if (s[end] == '<' && (breakTagEnd(s, end) != npos || blockEndTagEnd(s, end) != npos)) return false;
      ++end;
    }
    if (end == i + 1) {
      ++i;
      continue;
    }
    out.replace(i, end + 1, "");
    i = end + 1;
  }
  out.finish();
  return true;
}

struct Entity {
  std::string_view name;
  std::string_view text;
};

constexpr std::array<Entity, 16> kEntities{{
    {"&nbsp;", " "},
    {"&lt;", "<"},
    {"&gt;", ">"},
    {"&quot;", "\""},
    {"&apos;", "'"},
    {"&auml;", "\xC3\xA4"},
    {"&ouml;", "\xC3\xB6"},
    {"&uuml;", "\xC3\xBC"},
    {"&Auml;", "\xC3\x84"},
    {"&Ouml;", "\xC3\x96"},
    {"&Uuml;", "\xC3\x9C"},
    {"&szlig;", "\xC3\x9F"},
    {"&euro;", "\xE2\x82\xAC"},
    {"&ndash;", "\xE2\x80\x93"},
    {"&mdash;", "\xE2\x80\x94"},
    {"&hellip;", "\xE2\x80\xA6"},
}};

constexpr std::string_view kEntityInitials = "nlgqaouAOUsemh";

// The named entity starting at `i` ("&" at i), or nothing.
const Entity* namedEntityAt(std::string_view s, std::size_t i) {
  const char first = i + 1 < s.size() ? s[i + 1] : '\0';
  if (first == '\0' || kEntityInitials.find(first) == npos) return nullptr;
  for (const Entity& e : kEntities) {
    if (e.name[1] == first && s.compare(i, e.name.size(), e.name) == 0) return &e;
  }
  return nullptr;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The digits as an unsigned 32-bit number; nothing on a digit outside the
// base or on overflow.
std::optional<std::uint32_t> parseUInt32(std::string_view digits, int base) {
  std::uint64_t value = 0;
  for (const char c : digits) {
    const int d = hexDigit(c);
    if (d < 0 || d >= base) return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

void appendUTF8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

struct NumericReference {
  std::size_t end;                         // one past the ";"
  std::optional<std::uint32_t> codePoint;  // nothing: the reference stays as written
};

// A numeric reference "&#" + optional "x" + hexadecimal digits + ";" at `i`.
// A decimal reference with hexadecimal letters, an overflow, a surrogate or
// a value above U+10FFFF is still a match but stays as written.
std::optional<NumericReference> numericReferenceAt(std::string_view s, std::size_t i) {
  if (s.compare(i, 2, "&#") != 0) return std::nullopt;
  std::size_t p = i + 2;
  const bool hex = p < s.size() && s[p] == 'x';
  if (hex) ++p;
  const std::size_t digitsStart = p;
  while (p < s.size() && hexDigit(s[p]) >= 0) ++p;
  if (p == digitsStart || p >= s.size() || s[p] != ';') return std::nullopt;
  std::optional<std::uint32_t> cp = parseUInt32(s.substr(digitsStart, p - digitsStart), hex ? 16 : 10);
  if (cp && ((*cp >= 0xD800 && *cp <= 0xDFFF) || *cp > 0x10FFFF)) cp.reset();
  return NumericReference{p + 1, cp};
}

// Steps 5 and 6: the sixteen named entities, then the numeric references.
// One pass does both: the two kinds never overlap, no named entity's
// replacement holds "&", "#", "x", ";" or a hexadecimal digit, so none can
// form or complete a reference, and no replacement is read again.
//
// With `alsoAmpersands` the same pass does step 7 ("&amp;" to "&") as well.
// That gives the same text unless a numeric reference turns into one of
// the characters of "&amp;" (then step 7 would read across it, as in
// "&#38;amp;" -> "&"); on meeting such a reference the pass gives up,
// leaves the text unchanged and returns false.
bool withEntities(std::string& text, std::string& spare, bool alsoAmpersands) {
  const std::string_view s = text;
  Rewriter out(text, spare);
  std::size_t i = 0;
  std::string character;
  while ((i = findChar(s, '&', i)) != npos) {
    if (const Entity* named = namedEntityAt(s, i)) {
      out.replace(i, i + named->name.size(), named->text);
      i += named->name.size();
      continue;
    }
    if (const std::optional<NumericReference> ref = numericReferenceAt(s, i)) {
      if (ref->codePoint) {
        if (alsoAmpersands && *ref->codePoint < 0x80 &&
            std::string_view("&amp;").find(static_cast<char>(*ref->codePoint)) != npos) {
          return false;
        }
        character.clear();
        appendUTF8(character, *ref->codePoint);
        out.replace(i, ref->end, character);
      }
      i = ref->end;
      continue;
    }
    if (alsoAmpersands && s.compare(i, 5, "&amp;") == 0) {
      out.replace(i, i + 5, "&");
      i += 5;
      continue;
    }
    ++i;
  }
  out.finish();
  return true;
}

// Step 7.
void withAmpersands(std::string& text, std::string& spare) {
  const std::string_view s = text;
  Rewriter out(text, spare);
  std::size_t i = 0;
  while ((i = mime_detail::findBytes(s, "&amp;", i)) != npos) {
    out.replace(i, i + 5, "&");
    i += 5;
  }
  out.finish();
}

// Step 8: three or more LF in a row become one empty line.
void withShortEmptyLines(std::string& text, std::string& spare) {
  const std::string_view s = text;
  Rewriter out(text, spare);
  std::size_t i = 0;
  while ((i = mime_detail::findBytes(s, "\n\n\n", i)) != npos) {
    std::size_t end = i + 3;
    while (end < s.size() && s[end] == '\n') ++end;
    out.replace(i, end, "\n\n");
    i = end;
  }
  out.finish();
}

}  // namespace

std::string MimeText::stripHTML(std::string_view html) {
  if (!text::isValidUTF8(html)) return stripHTML(text::utf8WithReplacement(html));
  return mime_detail::stripValidHTML(html);
}

std::string mime_detail::stripValidHTML(std::string_view html) {
  std::string s(html);
  std::string spare;
  withoutScriptStyleHead(s, spare);
  if (!withLineBreaksWithoutTags(s, spare)) {
    withLineBreaks(s, spare);
    withoutTags(s, spare);
  }
  if (!withEntities(s, spare, /*alsoAmpersands=*/true)) {
    (void)withEntities(s, spare, /*alsoAmpersands=*/false);
    withAmpersands(s, spare);
  }
  withShortEmptyLines(s, spare);
  const std::string_view trimmed = text::trimmingWhitespaceAndNewlines(s);
  if (trimmed.size() == s.size()) return s;
  return std::string(trimmed);
}

}  // namespace velkor
