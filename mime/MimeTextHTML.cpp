// HTML to text: a fixed sequence of substitutions over the HTML source.
//
// The steps are, in order:
//  1. drop "(?is)<!--.*?-->|<(script|style|head)[^>]*>.*?</\1>" (comments,
//     conditional comments included, and elements with their content);
//  2. "(?i)<br\s*/?>" becomes LF;
//  3. "(?i)</(p|div|li|tr|h[1-6])>" becomes LF;
//  4. drop "<[^>]+>";
//  5. named character references (every HTML5 name written with its ";"
//     but "&amp;"; "&nbsp;" is a plain space) become their characters, and
//  6. numeric references "&#(x?)([0-9a-fA-F]+);" their code points, in one
//     pass from left to right: a replacement is not read again;
//  7. "&amp;" becomes "&";
//  8. "\n{3,}" becomes "\n\n";
//  9. white space and line breaks are trimmed at both ends.
// Each step is a hand-written scan that finds exactly the matches a
// backtracking regular-expression engine finds for the pattern, left to
// right and without overlap, but in linear time: step 1 keeps forward-only
// cursors to the next ">" and the next closing tag, where a backtracking
// engine would rescan the rest of the text from every "<". Steps 2 to 4 run
// as one pass, steps 5 to 7 as another, each giving the text the steps one
// after the other give (see there why).
// Case-insensitive names compare as ICU does, by full case folding, so
// "\u017Fcript" (long s) and "\uFB06yle" (the st ligature) name script and
// style.
#include <array>
#include <iterator>
#include <cstdint>
#include <cstring>

#include "mime/MimeText.h"
#include "mime/detail/MimeBytes.h"
#include "platform/text/Text.h"

namespace velkor {

namespace text = platform::text;

namespace {

constexpr std::size_t npos = std::string_view::npos;

using mime_detail::findByte;

// Copies the first and the last `size` bytes of an n-byte run (size <= n <=
// 2 * size), loading both before storing either, which covers the whole
// run even when dst and src overlap.
template <std::size_t size>
inline void moveEnds(char* dst, const char* src, std::size_t n) {
  char first[size];
  char last[size];
  std::memcpy(first, src, size);
  std::memcpy(last, src + n - size, size);
  std::memcpy(dst, first, size);
  std::memcpy(dst + n - size, last, size);
}

// Copies n bytes from src to dst, which may overlap: short runs (the text
// between two tags) by loads that all come before the stores, longer ones by
// memmove.
inline void moveBytes(char* dst, const char* src, std::size_t n) {
  if (n <= 16) {
    if (n >= 8) {
      moveEnds<8>(dst, src, n);
    } else if (n >= 4) {
      moveEnds<4>(dst, src, n);
    } else if (n > 0) {
      const char a = src[0];
      const char b = src[n / 2];
      const char c = src[n - 1];
      dst[0] = a;
      dst[n / 2] = b;
      dst[n - 1] = c;
    }
  } else if (n <= 32) {
    moveEnds<16>(dst, src, n);
  } else {
    std::memmove(dst, src, n);
  }
}

// One substitution pass, left to right, from a source text into the text
// buffer. The first pass reads the input and writes the buffer; every later
// one reads and writes the buffer in place. Every replacement of these
// passes is no longer than what it replaces and every pass only looks ahead
// of what it has read, so what is written never overtakes what is still to
// be read; nothing moves until the first replacement.
class Rewriter {
 public:
  // `text` is the pass's source (the input or `buffer` itself); after
  // finish() it is `buffer`, which holds the result.
  Rewriter(std::string_view& text, std::string& buffer) : text_(text), source_(text), buffer_(buffer) {
    if (source_.data() != buffer_.data()) {
      buffer_.resize(source_.size());
      pending_ = true;
    }
    out_ = buffer_.data();
  }
  void replace(std::size_t from, std::size_t to, std::string_view with) {
    move(from);
    moveBytes(out_ + write_, with.data(), with.size());
    write_ += with.size();
    copied_ = to;
  }
  // Before a replacement longer than what it replaces: only two references
  // ("&nGt;", "&nLt;", five bytes for six) are, so from the first one on
  // the pass writes into a copy with room for a fifth more.
  void allowGrowth() {
    if (grown_) return;
    grown_ = true;
    copy_.resize(source_.size() + source_.size() / 4 + 16);
    std::memcpy(copy_.data(), out_, write_);
    out_ = copy_.data();
    pending_ = true;
  }
  void finish() {
    move(source_.size());
    if (grown_) {
      copy_.resize(write_);
      buffer_.swap(copy_);  // the old source lives on in copy_ until the pass ends
    } else {
      buffer_.resize(write_);
    }
    text_ = buffer_;
  }

 private:
  // Carries the source up to `end` over to the write position.
  void move(std::size_t end) {
    if (pending_ || write_ != copied_) moveBytes(out_ + write_, source_.data() + copied_, end - copied_);
    write_ += end - copied_;
    copied_ = end;
  }

  std::string_view& text_;
  const std::string_view source_;
  std::string& buffer_;
  std::string copy_;  // the output once a replacement is longer than what it replaces
  char* out_;
  bool pending_ = false;  // the source is not the output: every byte is copied
  bool grown_ = false;
  std::size_t write_ = 0;
  std::size_t copied_ = 0;
};

// A byte set as a table, for the tests on the byte after "<" or "&".
class ByteSet {
 public:
  constexpr explicit ByteSet(std::string_view bytes) {
    for (const char c : bytes) member_[static_cast<unsigned char>(c)] = true;
  }
  constexpr void add(char c) { member_[static_cast<unsigned char>(c)] = true; }
  constexpr bool contains(char c) const { return member_[static_cast<unsigned char>(c)]; }

 private:
  std::array<bool, 256> member_{};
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

// Matches the lower-case ASCII `name` case-insensitively at `pos`; the end
// of the match, or npos. A character whose folding would run past the end
// of the name does not match.
std::size_t matchFolded(std::string_view s, std::size_t pos, std::string_view name) {
  std::size_t j = 0;
  while (j < name.size()) {
    if (pos >= s.size()) return npos;
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      if (text::asciiLowercased(s[pos]) != name[j]) return npos;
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

// The first "-->" at or after a position; positions asked for never decrease.
class NextCommentEnd {
 public:
  explicit NextCommentEnd(std::string_view s) : s_(s) {}
  std::size_t at(std::size_t from) {
    if (found_ != npos && found_ >= from) return found_;
    if (exhausted_) return npos;
    found_ = mime_detail::findBytes(s_, "-->", from);
    exhausted_ = found_ == npos;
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
constexpr ByteSet kElementInitials = [] {
  ByteSet set("sShH!");
  for (int c = 0x80; c < 0x100; ++c) set.add(static_cast<char>(c));
  return set;
}();

// The first "<" at or after `from` whose next byte is in `next`; npos when
// there is none. A word at a time, each "<" in it tested from the word's
// mask, so that the many tags an element search passes cost little.
std::size_t findLessThanBefore(std::string_view s, const ByteSet& next, std::size_t from) {
  namespace word = mime_detail::word;
  constexpr std::uint64_t kPattern = word::repeated('<');
  std::size_t i = from;
  for (; i + word::kSize < s.size(); i += word::kSize) {
    // Every hit is a "<" (word::matches is exact per byte), so each is tried.
    std::uint64_t hits = word::matches(word::load(s.data() + i), kPattern);
    while (hits != 0) {
      const std::size_t at = i + word::firstMarked(hits);
      if (next.contains(s[at + 1])) return at;
      hits &= hits - 1;
    }
  }
  for (; i + 1 < s.size(); ++i) {
    if (s[i] == '<' && next.contains(s[i + 1])) return i;
  }
  return npos;
}

// Step 1: comments, and script, style and head elements with their
// content, whichever begins first; a comment runs to the first "-->" after
// its "<!--", so "<!-->" alone is none.
void withoutScriptStyleHead(std::string_view& text, std::string& buffer) {
  const std::string_view s = text;
  Rewriter out(text, buffer);
  static constexpr std::array<std::string_view, 3> kNames{"script", "style", "head"};
  std::array<NextClosingTag, 3> closing{NextClosingTag(s, kNames[0]), NextClosingTag(s, kNames[1]),
                                        NextClosingTag(s, kNames[2])};
  NextGreaterThan greaterThan(s);
  NextCommentEnd commentEnd(s);
  std::size_t i = 0;
  while ((i = findLessThanBefore(s, kElementInitials, i)) != npos) {
    if (s[i + 1] == '!') {
      const std::size_t end = s.compare(i, 4, "<!--") == 0 ? commentEnd.at(i + 4) : npos;
      if (end == npos) {
        ++i;
        continue;
      }
      out.replace(i, end + 3, "");
      i = end + 3;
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

// The end of the lower-case ASCII `name` at `pos` in any case, or npos. No
// non-ASCII character folds to a part of the names of break tags and block
// elements (the foldings to ASCII give s, ss, st, k, ff, fi, fl, ffi, ffl),
// so for them this is the case folding's match.
std::size_t matchASCIIName(std::string_view s, std::size_t pos, std::string_view name) {
  if (pos > s.size() || s.size() - pos < name.size()) return npos;
  return text::equalsIgnoringASCIICase(s.substr(pos, name.size()), name) ? pos + name.size() : npos;
}

// The end of a break tag "(?i)<br\s*/?>" starting at `i`, or npos.
std::size_t breakTagEnd(std::string_view s, std::size_t i) {
  if (i + 2 >= s.size() || text::asciiLowercased(s[i + 1]) != 'b') return npos;
  std::size_t end = matchASCIIName(s, i + 1, "br");
  if (end == npos) return npos;
  while (end < s.size()) {
    const auto byte = static_cast<unsigned char>(s[end]);
    if (byte < 0x80) {
      if (!text::isWhitespaceOrNewline(byte)) break;
      ++end;
      continue;
    }
    const text::CodePointAt cp = text::codePointAt(s, end);
    if (!text::isWhitespaceOrNewline(cp.codePoint)) break;
    end += cp.length;
  }
  if (end < s.size() && s[end] == '/') ++end;
  return (end < s.size() && s[end] == '>') ? end + 1 : npos;
}

// The end of a block end "(?i)</(p|div|li|tr|h[1-6])>" starting at `i`, or npos.
std::size_t blockEndTagEnd(std::string_view s, std::size_t i) {
  if (i + 3 >= s.size() || s[i + 1] != '/') return npos;
  std::string_view rest;  // the name after its first letter
  switch (text::asciiLowercased(s[i + 2])) {
    case 'p':
      break;
    case 'd':
      rest = "iv";
      break;
    case 'l':
      rest = "i";
      break;
    case 't':
      rest = "r";
      break;
    case 'h':
      return i + 4 < s.size() && s[i + 3] >= '1' && s[i + 3] <= '6' && s[i + 4] == '>' ? i + 5 : npos;
    default:
      return npos;
  }
  const std::size_t nameEnd = matchASCIIName(s, i + 3, rest);
  return nameEnd != npos && nameEnd < s.size() && s[nameEnd] == '>' ? nameEnd + 1 : npos;
}

// The end of a break tag or block end starting at `i`, or npos.
std::size_t lineBreakTagEnd(std::string_view s, std::size_t i) {
  const std::size_t end = breakTagEnd(s, i);
  return end != npos ? end : blockEndTagEnd(s, i);
}

// Steps 2, 3 and 4 in one pass: break tags and block ends to LF, every
// other tag removed, giving the text of the three steps one after the
// other. Break tags and block ends never overlap (one begins "<b", the
// other "</", and each holds one "<"), and the LF of one can neither form
// nor end another, so steps 2 and 3 replace exactly the break tags and
// block ends of the original text. Step 4 then sees their LFs but not their
// "<" and ">": a tag runs from a "<" that starts neither to the next ">"
// that does not end one ("<a <br> b>" is one tag, its LF removed with it).
// Once no such ">" is left, no later "<" can start a tag either.
void withLineBreaksWithoutTags(std::string_view& text, std::string& buffer) {
  const std::string_view s = text;
  Rewriter out(text, buffer);
  bool tagsLeft = true;
  std::size_t i = 0;
  while ((i = findByte(s, '<', i)) != npos) {
    std::size_t end = lineBreakTagEnd(s, i);
    if (end != npos) {
      out.replace(i, end, "\n");
      i = end;
      continue;
    }
    if (!tagsLeft) {
      ++i;
      continue;
    }
    // The ">" that ends this tag: the next one that does not end a break
    // tag or block end inside it. Each byte up to it is read once, as the
    // tag's span is skipped afterwards.
    std::size_t greaterThan = i;
    while ((greaterThan = mime_detail::findEitherByte(s, '<', '>', greaterThan + 1)) != npos && s[greaterThan] == '<') {
      const std::size_t innerEnd = lineBreakTagEnd(s, greaterThan);
      if (innerEnd != npos) greaterThan = innerEnd - 1;  // its ">" is not this tag's end
    }
    if (greaterThan == npos) {
      tagsLeft = false;
      ++i;
      continue;
    }
    if (greaterThan == i + 1) {
      ++i;  // "<>" is no tag
      continue;
    }
    out.replace(i, greaterThan + 1, "");
    i = greaterThan + 1;
  }
  out.finish();
}

struct Entity {
  std::string_view name;
  std::string_view text;
};

// Every HTML5 named reference written with its ";", by name without "&"
// and ";": step 5's table, so without "amp" (step 7's) and with "nbsp" as
// a plain space.
constexpr Entity kHTML5Entities[] = {
#include "mime/detail/HtmlEntities.inc"
};
constexpr std::size_t kEntityCount = std::size(kHTML5Entities);

constexpr std::size_t kLongestEntityName = 31;

constexpr std::uint32_t nameHashStep(std::uint32_t hash, char c) {
  return (hash ^ static_cast<unsigned char>(c)) * 16777619U;  // FNV-1a
}
constexpr std::uint32_t kNameHashStart = 2166136261U;

// An open-addressing hash table of the names, built once when compiled:
// slot -> index + 1 into kHTML5Entities, 0 for an empty slot.
constexpr std::size_t kEntitySlots = 8192;
static_assert(kEntitySlots >= 2 * kEntityCount);
constexpr std::array<std::uint16_t, kEntitySlots> kEntityTable = [] {
  std::array<std::uint16_t, kEntitySlots> table{};
  for (std::size_t i = 0; i < kEntityCount; ++i) {
    std::uint32_t hash = kNameHashStart;
    for (const char c : kHTML5Entities[i].name) hash = nameHashStep(hash, c);
    std::size_t slot = hash & (kEntitySlots - 1);
    while (table[slot] != 0) slot = (slot + 1) & (kEntitySlots - 1);
    table[slot] = static_cast<std::uint16_t>(i + 1);
  }
  return table;
}();

constexpr bool isAlphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

struct NamedReference {
  std::size_t end;  // one past the ";"
  std::string_view text;
};

// The named reference starting at `i` ("&" at i), or nothing ("&amp;" is
// not in the table).
std::optional<NamedReference> namedReferenceAt(std::string_view s, std::size_t i) {
  std::uint32_t hash = kNameHashStart;
  std::size_t end = i + 1;
  while (end < s.size() && end - i <= kLongestEntityName && isAlphanumeric(s[end])) hash = nameHashStep(hash, s[end++]);
  if (end == i + 1 || end >= s.size() || s[end] != ';') return std::nullopt;
  const std::string_view name = s.substr(i + 1, end - i - 1);
  for (std::size_t slot = hash & (kEntitySlots - 1); kEntityTable[slot] != 0; slot = (slot + 1) & (kEntitySlots - 1)) {
    const Entity& e = kHTML5Entities[kEntityTable[slot] - 1];
    if (e.name.size() != name.size() || std::memcmp(e.name.data(), name.data(), name.size()) != 0) continue;
    return NamedReference{end + 1, e.text};
  }
  return std::nullopt;
}

// The digits as an unsigned 32-bit number; nothing on a digit outside the
// base or on overflow.
std::optional<std::uint32_t> parseUInt32(std::string_view digits, int base) {
  std::uint64_t value = 0;
  for (const char c : digits) {
    const int d = text::hexDigitValue(c);
    if (d < 0 || d >= base) return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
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
  while (p < s.size() && text::hexDigitValue(s[p]) >= 0) ++p;
  if (p == digitsStart || p >= s.size() || s[p] != ';') return std::nullopt;
  std::optional<std::uint32_t> cp = parseUInt32(s.substr(digitsStart, p - digitsStart), hex ? 16 : 10);
  if (cp && ((*cp >= 0xD800 && *cp <= 0xDFFF) || *cp > 0x10FFFF)) cp.reset();
  return NumericReference{p + 1, cp};
}

// One character of the text as steps 5 and 6 leave it, at `j` in their
// source: a written byte (1 byte long), or what a reference there stands
// for. `end` is where the next one begins.
struct DecodedUnit {
  std::string_view text;  // the replacement; empty for a written byte or a reference kept as written
  std::size_t end;
  bool reference;
};

DecodedUnit decodedUnitAt(std::string_view s, std::size_t j, std::string& scratch) {
  if (s[j] == '&') {
    if (const std::optional<NamedReference> named = namedReferenceAt(s, j)) return {named->text, named->end, true};
    if (const std::optional<NumericReference> ref = numericReferenceAt(s, j)) {
      if (!ref->codePoint) return {{}, ref->end, true};
      scratch.clear();
      text::appendUTF8(scratch, *ref->codePoint);
      return {scratch, ref->end, true};
    }
  }
  return {{}, j + 1, false};
}

// Where "amp;" follows at `j` in the text as steps 5 and 6 leave it, each
// of its characters written or given by a reference: the end of the four
// in the source, or npos.
std::size_t ampersandNameEnd(std::string_view s, std::size_t j) {
  std::string scratch;
  for (const char wanted : std::string_view("amp;")) {
    if (j >= s.size()) return npos;
    if (s[j] == wanted) {
      ++j;
      continue;
    }
    const DecodedUnit unit = decodedUnitAt(s, j, scratch);
    if (!unit.reference || unit.text != std::string_view(&wanted, 1)) return npos;
    j = unit.end;
  }
  return j;
}

// Steps 5, 6 and 7 in one pass, giving the text of the three steps one
// after the other. Named and numeric references never overlap (each
// begins with "&" and holds no other), and a replacement is not read
// again, so steps 5 and 6 replace exactly the references of the source.
// Step 7 then replaces every "&amp;" of that result ("&amp;" cannot
// overlap itself); each begins at an "&" the first steps leave, written or
// given by a reference ("&#38;", "&AMP;"), and its "amp;" may be written
// or given by references too ("&#38;amp;", "&&#97;mp;", "&amp&semi;"). A
// reference kept as written begins "&#" and is never part of one.
void withEntities(std::string_view& text, std::string& buffer) {
  const std::string_view s = text;
  Rewriter out(text, buffer);
  std::size_t i = 0;
  std::string scratch;
  while ((i = findByte(s, '&', i)) != npos) {
    if (i + 4 < s.size() && s[i + 1] == 'a' && s[i + 2] == 'm' && s[i + 3] == 'p' && s[i + 4] == ';') {
      // the common case of the rule below
      out.replace(i, i + 5, "&");
      i += 5;
      continue;
    }
    const DecodedUnit unit = decodedUnitAt(s, i, scratch);
    if (unit.reference && unit.text.empty()) {  // kept as written
      i = unit.end;
      continue;
    }
    // An "&" that stays, written or given by a reference, may begin "&amp;".
    if (!unit.reference || unit.text == "&") {
      const std::size_t nameEnd = ampersandNameEnd(s, unit.end);
      if (nameEnd != npos) {
        out.replace(i, nameEnd, "&");
        i = nameEnd;
        continue;
      }
    }
    if (unit.reference) {
      if (unit.text.size() > unit.end - i) out.allowGrowth();
      out.replace(i, unit.end, unit.text);
    }
    i = unit.end;
  }
  out.finish();
}

// Step 8: three or more LF in a row become one empty line.
void withShortEmptyLines(std::string_view& text, std::string& buffer) {
  const std::string_view s = text;
  Rewriter out(text, buffer);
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
  std::string_view s = html;
  std::string buffer;
  withoutScriptStyleHead(s, buffer);
  withLineBreaksWithoutTags(s, buffer);
  withEntities(s, buffer);
  withShortEmptyLines(s, buffer);
  const std::string_view trimmed = text::trimmingWhitespaceAndNewlines(buffer);
  if (trimmed.size() != buffer.size()) {
    std::memmove(buffer.data(), trimmed.data(), trimmed.size());
    buffer.resize(trimmed.size());
  }
  return buffer;
}

}  // namespace velkor
