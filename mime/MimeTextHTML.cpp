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
// Case-insensitive names compare as ICU does, by full case folding, so
// "\u017Fcript" (long s) and "\uFB06yle" (the st ligature) name script and
// style.
#include <array>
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

struct Folding {
  std::string_view bytes;   // UTF-8 of a non-ASCII character
  std::string_view folded;  // its full case folding, all ASCII
};

// Every non-ASCII character whose full case folding is ASCII only.
constexpr std::array<Folding, 11> kASCIIFoldings{{
    {"\xC3\x9F", "ss"},          // U+00DF sharp s
    {"\xC5\xBF", "s"},           // U+017F long s
    {"\xE1\xBA\x9E", "ss"},      // U+1E9E capital sharp s
    {"\xE2\x84\xAA", "k"},       // U+212A Kelvin sign
    {"\xEF\xAC\x80", "ff"},      // U+FB00
    {"\xEF\xAC\x81", "fi"},      // U+FB01
    {"\xEF\xAC\x82", "fl"},      // U+FB02
    {"\xEF\xAC\x83", "ffi"},     // U+FB03
    {"\xEF\xAC\x84", "ffl"},     // U+FB04
    {"\xEF\xAC\x85", "st"},      // U+FB05
    {"\xEF\xAC\x86", "st"},      // U+FB06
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

// Step 1: script, style and head elements with their content.
std::string withoutScriptStyleHead(std::string_view s) {
  static constexpr std::array<std::string_view, 3> kNames{"script", "style", "head"};
  std::array<NextClosingTag, 3> closing{NextClosingTag(s, kNames[0]), NextClosingTag(s, kNames[1]),
                                        NextClosingTag(s, kNames[2])};
  NextGreaterThan greaterThan(s);
  std::string out;
  out.reserve(s.size());
  std::size_t copied = 0;
  std::size_t i = 0;
  while ((i = s.find('<', i)) != npos) {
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
    out.append(s, copied, i - copied);
    i = copied = close->end;
  }
  out.append(s, copied, npos);
  return out;
}

// Step 2: break tags to LF.
std::string withLineBreaks(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t copied = 0;
  std::size_t i = 0;
  while ((i = s.find('<', i)) != npos) {
    std::size_t end = matchFolded(s, i + 1, "br");
    if (end != npos) {
      while (end < s.size()) {
        const mime_detail::CodePoint cp = mime_detail::decodeUTF8(s, end);
        if (!text::isWhitespaceOrNewline(cp.value)) break;
        end += cp.length;
      }
      if (end < s.size() && s[end] == '/') ++end;
      end = (end < s.size() && s[end] == '>') ? end + 1 : npos;
    }
    if (end != npos) {
      out.append(s, copied, i - copied);
      out.push_back('\n');
      i = copied = end;
      continue;
    }
    ++i;
  }
  out.append(s, copied, npos);
  return out;
}

// Step 3: the closing tags of block elements to LF.
std::string withBlockEnds(std::string_view s) {
  static constexpr std::array<std::string_view, 4> kBlocks{"p", "div", "li", "tr"};
  std::string out;
  out.reserve(s.size());
  std::size_t copied = 0;
  std::size_t i = 0;
  while ((i = mime_detail::findBytes(s, "</", i)) != npos) {
    std::size_t nameEnd = npos;
    for (const std::string_view name : kBlocks) {
      nameEnd = matchFolded(s, i + 2, name);
      if (nameEnd != npos && nameEnd < s.size() && s[nameEnd] == '>') break;
      nameEnd = npos;
    }
    if (nameEnd == npos) {
      const std::size_t h = matchFolded(s, i + 2, "h");
      if (h != npos && h + 1 < s.size() && s[h] >= '1' && s[h] <= '6' && s[h + 1] == '>') nameEnd = h + 1;
    }
    if (nameEnd == npos) {
      ++i;
      continue;
    }
    out.append(s, copied, i - copied);
    out.push_back('\n');
    i = copied = nameEnd + 1;
  }
  out.append(s, copied, npos);
  return out;
}

// Step 4: every remaining tag, "<" followed by at least one character and
// the next ">".
std::string withoutTags(std::string_view s) {
  NextGreaterThan greaterThan(s);
  std::string out;
  out.reserve(s.size());
  std::size_t copied = 0;
  std::size_t i = 0;
  while ((i = s.find('<', i)) != npos) {
    const std::size_t end = greaterThan.at(i + 1);
    if (end == npos) break;
    if (end == i + 1) {
      ++i;
      continue;
    }
    out.append(s, copied, i - copied);
    i = copied = end + 1;
  }
  out.append(s, copied, npos);
  return out;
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

// Step 5. No replacement contains "&" or a letter, so one pass over the
// text gives what sixteen separate replacements give.
std::string withNamedEntities(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t copied = 0;
  std::size_t i = 0;
  while ((i = s.find('&', i)) != npos) {
    const Entity* hit = nullptr;
    for (const Entity& e : kEntities) {
      if (s.compare(i, e.name.size(), e.name) == 0) {
        hit = &e;
        break;
      }
    }
    if (hit == nullptr) {
      ++i;
      continue;
    }
    out.append(s, copied, i - copied);
    out.append(hit->text);
    i = copied = i + hit->name.size();
  }
  out.append(s, copied, npos);
  return out;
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

// Step 6: "&#" + optional "x" + hexadecimal digits + ";". A decimal
// reference with hexadecimal letters, an overflow, a surrogate or a value
// above U+10FFFF stays as written.
std::string withNumericReferences(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t copied = 0;
  std::size_t i = 0;
  while ((i = mime_detail::findBytes(s, "&#", i)) != npos) {
    std::size_t p = i + 2;
    const bool hex = p < s.size() && s[p] == 'x';
    if (hex) ++p;
    const std::size_t digitsStart = p;
    while (p < s.size() && hexDigit(s[p]) >= 0) ++p;
    if (p == digitsStart || p >= s.size() || s[p] != ';') {
      ++i;
      continue;
    }
    const std::size_t end = p + 1;
    const std::optional<std::uint32_t> cp = parseUInt32(s.substr(digitsStart, p - digitsStart), hex ? 16 : 10);
    if (cp && !(*cp >= 0xD800 && *cp <= 0xDFFF) && *cp <= 0x10FFFF) {
      out.append(s, copied, i - copied);
      appendUTF8(out, *cp);
      copied = end;
    }
    i = end;
  }
  out.append(s, copied, npos);
  return out;
}

std::string replacingAll(std::string_view s, std::string_view what, std::string_view with) {
  std::string out;
  out.reserve(s.size());
  std::size_t copied = 0;
  std::size_t i = 0;
  while ((i = mime_detail::findBytes(s, what, i)) != npos) {
    out.append(s, copied, i - copied);
    out.append(with);
    i = copied = i + what.size();
  }
  out.append(s, copied, npos);
  return out;
}

// Step 8: three or more LF in a row become one empty line.
std::string withShortEmptyLines(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '\n') {
      out.push_back(s[i++]);
      continue;
    }
    std::size_t run = 0;
    while (i < s.size() && s[i] == '\n') {
      ++run;
      ++i;
    }
    out.append(run >= 3 ? 2 : run, '\n');
  }
  return out;
}

}  // namespace

std::string MimeText::stripHTML(std::string_view html) {
  if (!text::isValidUTF8(html)) return stripHTML(text::utf8WithReplacement(html));
  std::string s = withoutScriptStyleHead(html);
  s = withLineBreaks(s);
  s = withBlockEnds(s);
  s = withoutTags(s);
  s = withNamedEntities(s);
  s = withNumericReferences(s);
  s = replacingAll(s, "&amp;", "&");
  s = withShortEmptyLines(s);
  return std::string(text::trimmingWhitespaceAndNewlines(s));
}

}  // namespace velkor
