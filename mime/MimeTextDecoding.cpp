// Transfer and charset decoding: part bodies (base64, quoted-printable, as
// is) and RFC 2047 encoded words in header texts.
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mime/MimeText.h"
#include "mime/detail/MimeBytes.h"
#include "mime/detail/MimeUnicode.h"
#include "platform/text/Text.h"

namespace velkor {

namespace text = platform::text;
using mime_detail::textInCharset;

namespace {

// The text with every soft line break removed: `lineEnd` ("\n" or
// "\r\n") preceded by "=". Found from the LFs, which are far rarer than
// "=" in quoted-printable text.
std::string withoutSoftBreaks(std::string_view s, std::string_view lineEnd) {
  const std::size_t length = lineEnd.size() + 1;
  std::string out;
  out.reserve(s.size());
  std::size_t start = 0;
  std::size_t from = 0;
  while (from < s.size()) {
    const void* hit = std::memchr(s.data() + from, '\n', s.size() - from);
    if (hit == nullptr) break;
    const auto lf = static_cast<std::size_t>(static_cast<const char*>(hit) - s.data());
    from = lf + 1;
    if (lf + 1 < start + length) continue;
    const std::size_t at = lf + 1 - length;
    if (s[at] != '=' || s.compare(at + 1, lineEnd.size(), lineEnd) != 0) continue;
    out.append(s, start, at - start);
    start = lf + 1;
  }
  out.append(s, start, std::string_view::npos);
  return out;
}

// The raw body with up to `crs` CRs dropped before every LF (the body as
// the header reader's line-end rule leaves it) and then every "=\n" soft
// line break removed, in one pass over the lines.
std::string normalizedWithoutSoftBreaks(std::string_view s, int crs) {
  std::string out;
  out.reserve(s.size());
  std::size_t start = 0;
  while (start < s.size()) {
    const void* hit = std::memchr(s.data() + start, '\n', s.size() - start);
    if (hit == nullptr) break;
    const auto lf = static_cast<std::size_t>(static_cast<const char*>(hit) - s.data());
    std::size_t keep = lf;
    for (int k = 0; k < crs && keep > start && s[keep - 1] == '\r'; ++k) --keep;
    // The line, as normalized, ends in "=" right before its LF: a soft break.
    if (keep > start && s[keep - 1] == '=') {
      out.append(s, start, keep - 1 - start);
    } else {
      out.append(s, start, keep - start);
      out.push_back('\n');
    }
    start = lf + 1;
  }
  out.append(s, start, std::string_view::npos);
  return out;
}

// Whether the text holds "=\r\n"; CRs are rare once line ends are LF.
bool hasSoftBreakCRLF(std::string_view s) {
  for (std::size_t at = mime_detail::findBytes(s, "\r\n"); at != std::string_view::npos;
       at = mime_detail::findBytes(s, "\r\n", at + 1)) {
    if (at > 0 && s[at - 1] == '=') return true;
  }
  return false;
}

// The transfer encoding's token: comments in parentheses removed, white
// space around it trimmed, lower-cased ("Quoted-Printable (lang)" is
// "quoted-printable").
std::string encodingToken(std::string_view encoding) {
  std::string token;
  int depth = 0;
  for (const char c : encoding) {
    if (c == '(') {
      ++depth;
    } else if (c == ')' && depth > 0) {
      --depth;
    } else if (depth == 0) {
      token.push_back(c);
    }
  }
  return text::lowercased(text::trimmingWhitespaceAndNewlines(token));
}

// Uuencoded lines to bytes: the lines between "begin ..." and "end" (all
// lines when there is no "begin" line), each a length character and groups
// of four characters for three bytes; a line of length 0 ends the data.
// Empty lines are skipped.
std::string uudecoded(std::string_view body) {
  const auto nextLine = [body](std::size_t& pos, std::string_view& line) {
    while (pos <= body.size()) {
      std::size_t end = body.find('\n', pos);
      if (end == std::string_view::npos) end = body.size();
      line = body.substr(pos, end - pos);
      pos = end + 1;
      if (!line.empty()) return true;
    }
    return false;
  };
  std::size_t first = 0;
  std::string_view line;
  for (std::size_t pos = 0; nextLine(pos, line);) {
    if (line.starts_with("begin ")) {
      first = pos;
      break;
    }
  }
  // A line of n characters gives at most three bytes for each four after
  // the first, never more than n + 1: the body's size bounds the output.
  std::string out;
  out.reserve(body.size() + 1);
  const auto value = [](char c) { return static_cast<unsigned>((static_cast<unsigned char>(c) - 0x20) & 0x3F); };
  for (std::size_t pos = first; nextLine(pos, line);) {
    if (line.back() == '\r') line.remove_suffix(1);
    if (line == "end" || line.empty()) break;
    const std::size_t length = value(line[0]);
    if (length == 0) break;
    const std::size_t lineStart = out.size();
    for (std::size_t at = 1; at < line.size() && out.size() - lineStart < length; at += 4) {
      unsigned v = 0;
      for (std::size_t k = 0; k < 4; ++k) v = (v << 6) | (at + k < line.size() ? value(line[at + k]) : 0);
      out.push_back(static_cast<char>(v >> 16));
      out.push_back(static_cast<char>((v >> 8) & 0xFF));
      out.push_back(static_cast<char>(v & 0xFF));
    }
    if (out.size() - lineStart > length) out.resize(lineStart + length);
  }
  return out;
}

std::string charsetName(std::optional<std::string_view> charset) {
  return charset ? text::lowercased(*charset) : std::string("utf-8");
}

}  // namespace

std::string mime_detail::decodeBody(std::string_view rawBody, int crs, std::optional<std::string_view> encoding,
                                    std::optional<std::string_view> charset) {
  const std::string encodingName = encoding ? encodingToken(*encoding) : std::string();
  std::string bytes;
  if (encodingName == "base64") {
    // Line ends are outside the alphabet, so they need no normalizing first.
    bytes = text::base64DecodeLenient(rawBody);
  } else if (encodingName == "x-uuencode" || encodingName == "uuencode" || encodingName == "x-uue") {
    bytes = uudecoded(rawBody);
  } else if (encodingName == "quoted-printable") {
    bytes = crs > 0 ? normalizedWithoutSoftBreaks(rawBody, crs) : withoutSoftBreaks(rawBody, "\n");
    if (hasSoftBreakCRLF(bytes)) bytes = withoutSoftBreaks(bytes, "\r\n");
    mime_detail::decodeEscapes(bytes, '=');
  } else {
    std::string storage;
    bytes.assign(normalizedView(rawBody, crs, storage));
  }
  return textInCharset(std::move(bytes), charsetName(charset));
}

std::string MimeText::decode(std::string_view body, std::optional<std::string_view> encoding,
                             std::optional<std::string_view> charset) {
  return mime_detail::decodeBody(body, 0, encoding, charset);
}

std::string MimeText::quotedPrintable(std::string_view input) {
  std::string bytes = withoutSoftBreaks(input, "\n");
  if (hasSoftBreakCRLF(bytes)) bytes = withoutSoftBreaks(bytes, "\r\n");
  mime_detail::decodeEscapes(bytes, '=');
  return bytes;
}

namespace {

struct EncodedWord {
  std::size_t end;  // one past the closing "?="
  std::string_view charset;
  char encoding;  // 'b' or 'q'
  std::string_view payload;
};

// An encoded word "=?charset?X?payload?=" starting at `at`, as the pattern
// "=\?([^?]+)\?([bBqQ])\?([^?]*)\?=" matches it: the charset runs to the
// next "?", the payload to the "?" after the encoding letter.
std::optional<EncodedWord> encodedWordAt(std::string_view s, std::size_t at) {
  if (s.compare(at, 2, "=?") != 0) return std::nullopt;
  const std::size_t charsetStart = at + 2;
  const std::size_t q1 = s.find('?', charsetStart);
  if (q1 == std::string_view::npos || q1 == charsetStart || q1 + 2 >= s.size()) return std::nullopt;
  const char letter = s[q1 + 1];
  if (letter != 'b' && letter != 'B' && letter != 'q' && letter != 'Q') return std::nullopt;
  if (s[q1 + 2] != '?') return std::nullopt;
  const std::size_t payloadStart = q1 + 3;
  const std::size_t q3 = s.find('?', payloadStart);
  if (q3 == std::string_view::npos || q3 + 1 >= s.size() || s[q3 + 1] != '=') return std::nullopt;
  return EncodedWord{q3 + 2, s.substr(charsetStart, q1 - charsetStart),
                     static_cast<char>(letter == 'b' || letter == 'B' ? 'b' : 'q'),
                     s.substr(payloadStart, q3 - payloadStart)};
}

// The bytes an encoded word stands for; a B payload that does not decode
// gives none.
std::string wordBytes(const EncodedWord& word) {
  if (word.encoding == 'b') return text::base64DecodeStrict(word.payload).value_or(std::string());
  std::string payload(word.payload);
  for (char& c : payload) {
    if (c == '_') c = ' ';
  }
  return MimeText::quotedPrintable(payload);
}

// The word's charset, lower-cased, without an RFC 2231 language ("utf-8*de").
std::string wordCharset(const EncodedWord& word) {
  return text::lowercased(word.charset.substr(0, word.charset.find('*')));
}

bool isFoldingWhitespace(std::string_view s) {
  return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

std::string MimeText::decodeEncodedWords(std::string_view input) {
  if (!text::isValidUTF8(input)) return decodeEncodedWords(mime_detail::headerText(input));
  if (mime_detail::findBytes(input, "=?") == std::string_view::npos) return std::string(input);
  std::string out;
  out.reserve(input.size());
  // The bytes of a run of adjacent words in one charset, decoded together
  // so that a character split across two words comes out whole.
  std::string runBytes;
  std::string runCharset;
  bool inRun = false;
  const auto endRun = [&] {
    if (inRun) out += textInCharset(std::move(runBytes), runCharset);
    runBytes.clear();
    inRun = false;
  };
  std::size_t copied = 0;
  std::size_t at = 0;
  while (true) {
    at = mime_detail::findBytes(input, "=?", at);
    if (at == std::string_view::npos) break;
    const std::optional<EncodedWord> word = encodedWordAt(input, at);
    if (!word) {
      ++at;
      continue;
    }
    const std::string_view between = input.substr(copied, at - copied);
    std::string charset = wordCharset(*word);
    // White space between two encoded words is no text.
    if (!(inRun && isFoldingWhitespace(between))) {
      endRun();
      out.append(between);
    } else if (charset != runCharset) {
      endRun();
    }
    runCharset = std::move(charset);
    runBytes += wordBytes(*word);
    inRun = true;
    copied = at = word->end;
  }
  endRun();
  out.append(input, copied, std::string_view::npos);
  return out;
}

}  // namespace velkor
