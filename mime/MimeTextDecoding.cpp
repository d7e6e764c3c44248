// Transfer and charset decoding: part bodies (base64, quoted-printable, as
// is) and RFC 2047 encoded words in header texts.
#include <cstdint>

#include "mime/MimeText.h"
#include "mime/detail/MimeBytes.h"
#include "mime/detail/MimeUnicode.h"
#include "platform/text/Text.h"

namespace velkor {

namespace text = platform::text;
using mime_detail::lowercasedText;
using mime_detail::textInCharset;

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The two characters after "=" read as a byte the way a signed-number
// parser in base 16 reads them: "3D", "3d", also "+F" (15) and "-0" (0).
std::optional<unsigned char> escapedByte(char a, char b) {
  const int high = hexDigit(a);
  const int low = hexDigit(b);
  if (high >= 0 && low >= 0) return static_cast<unsigned char>(high * 16 + low);
  if (a == '+' && low >= 0) return static_cast<unsigned char>(low);
  if (a == '-' && b == '0') return static_cast<unsigned char>(0);
  return std::nullopt;
}

std::string removingAll(std::string_view s, std::string_view what) {
  std::string out;
  out.reserve(s.size());
  std::size_t start = 0;
  while (true) {
    const std::size_t at = mime_detail::findBytes(s, what, start);
    if (at == std::string_view::npos) break;
    out.append(s, start, at - start);
    start = at + what.size();
  }
  out.append(s, start, std::string_view::npos);
  return out;
}

bool isASCIISpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A base64 body without its white space and line breaks (every code point
// with the Unicode White_Space property), decoded strictly. Nothing when a
// character outside the alphabet remains or the bytes are not valid UTF-8.
std::optional<std::string> base64Body(std::string_view body) {
  std::string compact;
  compact.reserve(body.size());
  std::size_t i = 0;
  while (i < body.size()) {
    const auto c = static_cast<unsigned char>(body[i]);
    if (c < 0x80) {
      if (!isASCIISpace(c)) compact.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    const mime_detail::CodePoint cp = mime_detail::decodeUTF8(body, i);
    if (!cp.valid || !text::isWhitespaceOrNewline(cp.value)) return std::nullopt;
    i += cp.length;
  }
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
  } else {
    std::string storage;
    const std::string_view normalized = normalizedView(rawBody, crs, storage);
    if (encodingName == "quoted-printable") {
      bytes = MimeText::quotedPrintable(normalized);
    } else {
      bytes.assign(normalized);
    }
  }
  return textInCharset(bytes, charsetName(charset));
}

std::string MimeText::decode(std::string_view body, std::optional<std::string_view> encoding,
                             std::optional<std::string_view> charset) {
  return mime_detail::decodeBody(body, 0, encoding, charset);
}

std::string MimeText::quotedPrintable(std::string_view input) {
  const std::string joined = removingAll(removingAll(input, "=\n"), "=\r\n");
  std::string out;
  out.reserve(joined.size());
  for (std::size_t i = 0; i < joined.size(); ++i) {
    if (joined[i] == '=' && i + 2 < joined.size()) {
      if (const std::optional<unsigned char> byte = escapedByte(joined[i + 1], joined[i + 2])) {
        out.push_back(static_cast<char>(*byte));
        i += 2;
        continue;
      }
    }
    out.push_back(joined[i]);
  }
  return out;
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
  return textInCharset(bytes, lowercasedText(word.charset));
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
