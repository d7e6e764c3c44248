// Transfer and charset decoding: part bodies (base64, quoted-printable, as
// is) and RFC 2047 encoded words in header texts.
#include <array>
#include <cstdint>
#include <cstring>

#include "mime/MimeText.h"
#include "mime/detail/MimeBytes.h"
#include "mime/detail/MimeUnicode.h"
#include "platform/text/Text.h"

namespace velkor {

namespace text = platform::text;
using mime_detail::lowercasedText;
using mime_detail::textInCharset;

namespace {

using text::hexDigitValue;

// The two characters after "=" read as a byte the way a signed-number
// parser in base 16 reads them: "3D", "3d", also "+F" (15) and "-0" (0).
std::optional<unsigned char> escapedByte(char a, char b) {
  const int high = hexDigitValue(a);
  const int low = hexDigitValue(b);
  if (high >= 0 && low >= 0) return static_cast<unsigned char>(high * 16 + low);
  if (a == '+' && low >= 0) return static_cast<unsigned char>(low);
  if (a == '-' && b == '0') return static_cast<unsigned char>(0);
  return std::nullopt;
}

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

// Decodes the "=XX" escapes in place.
void decodeEscapes(std::string& bytes);

// 1 for the ASCII white-space and line-break bytes (tab, LF, VT, FF, CR,
// space), 2 for the bytes of non-ASCII characters, 0 for the rest.
constexpr std::array<unsigned char, 256> kBase64ByteClass = [] {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[static_cast<std::size_t>(c)] = (c == ' ' || (c >= '\t' && c <= '\r')) ? 1 : c >= 0x80 ? 2 : 0;
  }
  return table;
}();

// A base64 body without its white space and line breaks (every code point
// with the Unicode White_Space property), decoded strictly. Nothing when a
// character outside the alphabet remains or the bytes are not valid UTF-8.
std::optional<std::string> base64Body(std::string_view body) {
  std::string compact(body.size(), '\0');
  char* write = compact.data();
  std::size_t i = 0;
  while (i < body.size()) {
    const unsigned char c = static_cast<unsigned char>(body[i]);
    const unsigned char kind = kBase64ByteClass[c];
    if (kind != 2) {
      *write = static_cast<char>(c);
      write += kind == 0 ? 1 : 0;
      ++i;
      continue;
    }
    const mime_detail::CodePoint cp = mime_detail::decodeUTF8(body, i);
    if (!cp.valid || !text::isWhitespaceOrNewline(cp.value)) return std::nullopt;
    i += cp.length;
  }
  compact.resize(static_cast<std::size_t>(write - compact.data()));
  return text::base64DecodeStrict(compact);
}

std::string charsetName(std::optional<std::string_view> charset) {
  return charset ? lowercasedText(*charset) : std::string("utf-8");
}

}  // namespace

std::string mime_detail::decodeBody(std::string_view rawBody, int crs, std::optional<std::string_view> encoding,
                                    std::optional<std::string_view> charset) {
  const std::string encodingName = encoding ? lowercasedText(*encoding) : std::string();
  std::string bytes;
  if (encodingName == "base64") {
    // Line ends go with the white space, so they need no normalizing first.
    bytes = base64Body(rawBody).value_or(std::string());
  } else if (encodingName == "quoted-printable") {
    bytes = crs > 0 ? normalizedWithoutSoftBreaks(rawBody, crs) : withoutSoftBreaks(rawBody, "\n");
    if (hasSoftBreakCRLF(bytes)) bytes = withoutSoftBreaks(bytes, "\r\n");
    decodeEscapes(bytes);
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
  decodeEscapes(bytes);
  return bytes;
}

namespace {

void decodeEscapes(std::string& bytes) {
  // Decoded in place: the output never runs ahead of the input, and the
  // runs between two "=" move as a whole.
  const std::string_view view = bytes;
  char* const data = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t read = mime_detail::findByte(view, '=', 0);
  if (read == std::string_view::npos) return;
  std::size_t write = read;
  while (read < size) {
    // data[read] is "="
    const std::optional<unsigned char> byte =
        read + 2 < size ? escapedByte(data[read + 1], data[read + 2]) : std::nullopt;
    data[write++] = byte ? static_cast<char>(*byte) : '=';
    read += byte ? 3 : 1;
    std::size_t next = mime_detail::findByte(view, '=', read);
    if (next == std::string_view::npos) next = size;
    std::memmove(data + write, data + read, next - read);
    write += next - read;
    read = next;
  }
  bytes.resize(write);
}

}  // namespace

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

std::string decodedWord(const EncodedWord& word) {
  std::string bytes;
  if (word.encoding == 'b') {
    bytes = text::base64DecodeStrict(word.payload).value_or(std::string());
  } else {
    std::string payload(word.payload);
    for (char& c : payload) {
      if (c == '_') c = ' ';
    }
    bytes = MimeText::quotedPrintable(payload);
  }
  return textInCharset(std::move(bytes), lowercasedText(word.charset));
}

}  // namespace

std::string MimeText::decodeEncodedWords(std::string_view input) {
  if (!text::isValidUTF8(input)) return decodeEncodedWords(text::utf8WithReplacement(input));
  if (mime_detail::findBytes(input, "=?") == std::string_view::npos) return std::string(input);
  std::string out;
  out.reserve(input.size());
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
    out.append(input, copied, at - copied);
    out += decodedWord(*word);
    copied = at = word->end;
  }
  out.append(input, copied, std::string_view::npos);
  return out;
}

}  // namespace velkor
