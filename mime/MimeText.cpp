// The MIME structure walk: header blocks, parameters, multipart bodies and
// the choice of the body text.
//
// The walk runs over views into the message's bytes and copies only header
// blocks and the text bodies it decodes, so a large attachment costs one
// search for the next delimiter. Every level reads its header block after
// turning CR LF into LF; the nested reader does this once more for its part,
// so a run of CRs before an LF loses one CR per level. A view therefore
// carries the number of CRs still to drop before each LF (`crs`) instead of
// being copied per level.
#include "mime/MimeText.h"

#include <algorithm>
#include <string>
#include <utility>

#include "mime/detail/MimeBytes.h"
#include "mime/detail/MimeUnicode.h"
#include "platform/text/Text.h"

namespace velkor {

namespace text = platform::text;
using mime_detail::beginsWithCharacters;

namespace {

using mime_detail::findBytes;
using mime_detail::normalizedLineEnds;
using mime_detail::normalizedView;
constexpr std::size_t npos = std::string_view::npos;

struct RawEntity {
  std::string_view header;  // raw bytes of the header block, its final LF included
  std::string_view body;    // raw bytes of the body
};

// Finds the first empty line as the normalized text would show it: an LF,
// at most `crs` CRs, and an LF.
RawEntity separate(std::string_view bytes, int crs) {
  // An empty line right at the start ends an empty header block.
  std::size_t lead = 0;
  while (lead < bytes.size() && bytes[lead] == '\r' && static_cast<int>(lead) < crs) ++lead;
  if (lead < bytes.size() && bytes[lead] == '\n') return {{}, bytes.substr(lead + 1)};
  std::size_t from = 0;
  while (true) {
    const std::size_t lf = bytes.find('\n', from);
    if (lf == npos) return {bytes, {}};
    std::size_t next = lf + 1;
    int run = 0;
    while (next < bytes.size() && bytes[next] == '\r' && run <= crs) {
      ++next;
      ++run;
    }
    if (run <= crs && next < bytes.size() && bytes[next] == '\n') {
      return {bytes.substr(0, lf + 1), bytes.substr(next + 1)};
    }
    from = lf + 1;
  }
}

bool startsWithBlank(std::string_view line) {
  if (line.empty()) return false;
  if (line[0] == '\t') return true;  // a control character never takes a combining mark
  if (line[0] != ' ') return false;
  if (line.size() == 1 || static_cast<unsigned char>(line[1]) < 0x80) return true;
  const mime_detail::CodePoint next = mime_detail::decodeUTF8(line, 1);
  return text::firstCharacter(line.substr(0, 1 + next.length)).size() == 1;
}

MimeText::Headers parseHeaderBlock(std::string_view headerText) {
  MimeText::Headers headers;
  std::string* last = nullptr;
  std::size_t start = 0;
  while (start <= headerText.size()) {
    std::size_t end = headerText.find('\n', start);
    if (end == npos) end = headerText.size();
    const std::string_view line = headerText.substr(start, end - start);
    start = end + 1;
    if (last != nullptr && startsWithBlank(line)) {
      last->push_back(' ');
      last->append(text::trimmingWhitespace(line));
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == npos) continue;
    std::string& value = headers[mime_detail::headerKey(line.substr(0, colon))];
    value.assign(text::trimmingWhitespace(line.substr(colon + 1)));
    last = &value;
  }
  return headers;
}

// The header block of a raw header, line ends normalized, its final LF removed.
std::string_view headerBlock(std::string_view rawHeader, int crs, std::string& storage) {
  std::string_view normalized = normalizedView(rawHeader, crs, storage);
  if (!normalized.empty() && normalized.back() == '\n') normalized.remove_suffix(1);
  return normalized;
}

// The header map of a header block, `valid` telling whether it is valid
// UTF-8 as a whole: each line that is not is read as windows-1252.
MimeText::Headers parseHeaderBytes(std::string_view block, bool valid) {
  if (valid) return parseHeaderBlock(block);
  std::string converted;
  converted.reserve(block.size() + block.size() / 4);
  for (std::size_t start = 0; start <= block.size();) {
    std::size_t end = block.find('\n', start);
    if (end == npos) end = block.size();
    converted += mime_detail::headerText(block.substr(start, end - start));
    if (end < block.size()) converted.push_back('\n');
    start = end + 1;
  }
  return parseHeaderBlock(converted);
}

MimeText::Headers readHeaders(std::string_view rawHeader, int crs) {
  std::string storage;
  const std::string_view block = headerBlock(rawHeader, crs, storage);
  return parseHeaderBytes(block, text::isValidUTF8(block));
}

std::optional<std::string_view> header(const MimeText::Headers& headers, std::string_view name) {
  const auto it = headers.find(name);
  if (it == headers.end()) return std::nullopt;
  return std::string_view(it->second);
}

bool isSignature(std::string_view mediaType) {
  return mediaType == "application/pkcs7-signature" || mediaType == "application/x-pkcs7-signature" ||
         mediaType == "application/pgp-signature";
}

void walkEntity(std::string_view bytes, int crs, int depth, MimeText& into);

// Whether "--boundary" at `at`, the start of a line, is a delimiter: it is
// followed by "--", white space or the line end.
bool isDelimiterAt(std::string_view body, std::size_t at, std::size_t length) {
  const std::size_t after = at + length;
  if (after >= body.size()) return true;
  const char c = body[after];
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || body.compare(after, 2, "--") == 0;
}

// The next delimiter at or after `from`, or npos. Searched as LF and
// delimiter, which cannot overlap themselves (a boundary holds no LF), so
// every search step is linear.
std::size_t nextDelimiter(std::string_view body, std::string_view lineDelimiter, std::size_t from) {
  const std::string_view delimiter = lineDelimiter.substr(1);
  // Both calls below pass a line start: 0, the body's first line, and the
  // byte after the LF that begins a match of lineDelimiter.
  if (from == 0 && body.starts_with(delimiter) && isDelimiterAt(body, 0, delimiter.size())) return 0;
  std::size_t at = from == 0 ? 0 : from - 1;
  while ((at = findBytes(body, lineDelimiter, at)) != npos) {
    if (isDelimiterAt(body, at + 1, delimiter.size())) return at + 1;
    ++at;
  }
  return npos;
}

void walkMultipart(std::string_view rawBody, int crs, int depth, const std::string& boundary, MimeText& into) {
  const std::string lineDelimiter = "\n--" + boundary;
  const std::size_t delimiterLength = lineDelimiter.size() - 1;
  // Line ends and invalid bytes in a boundary only match in the normalized
  // text; such a multipart body is read as text for its parts.
  std::string storage;
  std::string_view body = rawBody;
  int childCrs = crs + 1;
  if (boundary.find('\r') != npos || boundary.find("\xEF\xBF\xBD") != npos) {
    storage = text::utf8WithReplacement(normalizedLineEnds(rawBody, crs));
    body = storage;
    childCrs = 1;
  }
  std::size_t at = nextDelimiter(body, lineDelimiter, 0);
  while (at != npos) {
    const std::size_t afterDelimiter = at + delimiterLength;
    if (body.compare(afterDelimiter, 2, "--") == 0) return;
    // The rest of the delimiter line, its line break included, belongs to
    // the delimiter; the part begins on the next line.
    const std::size_t lineEnd = body.find('\n', afterDelimiter);
    const std::size_t partStart = lineEnd == npos ? body.size() : lineEnd + 1;
    const std::size_t next = nextDelimiter(body, lineDelimiter, partStart);
    walkEntity(body.substr(partStart, next == npos ? npos : next - partStart), childCrs, depth + 1, into);
    at = next;
  }
}

void walkEntity(std::string_view bytes, int crs, int depth, MimeText& into) {
  const RawEntity raw = separate(bytes, crs);
  std::string headerStorage;
  const std::string_view block = headerBlock(raw.header, crs, headerStorage);
  const bool validBlock = text::isValidUTF8(block);
  const MimeText::Headers headers = parseHeaderBytes(block, validBlock);

  const std::string_view contentType = header(headers, "content-type").value_or("text/plain");
  const std::string mediaType(text::trimmingWhitespace(text::lowercased(contentType.substr(0, contentType.find(';')))));
  const std::optional<std::string_view> rawDisposition = header(headers, "content-disposition");
  const std::string disposition = text::lowercased(rawDisposition.value_or(""));

  if (depth < MimeText::kMaxNestingDepth && beginsWithCharacters(mediaType, "multipart/")) {
    // A boundary is matched against the body's bytes; in a header block
    // that is not valid UTF-8 it is read as UTF-8 with replacement, which
    // the body's bytes are then read as too.
    const MimeText::Headers replaced =
        validBlock ? MimeText::Headers{} : parseHeaderBlock(text::utf8WithReplacement(block));
    const std::optional<std::string_view> boundaryHeader =
        validBlock ? std::optional<std::string_view>(contentType) : header(replaced, "content-type");
    const std::optional<std::string> boundary = MimeText::param(boundaryHeader, "boundary");
    if (boundary && !boundary->empty()) {
      walkMultipart(raw.body, crs, depth, *boundary, into);
      return;
    }
  }
  if (isSignature(mediaType)) return;

  std::optional<std::string> fileName = MimeText::param(rawDisposition, "filename");
  if (!fileName) fileName = MimeText::param(contentType, "name");

  if (beginsWithCharacters(disposition, "attachment")) {
    if (fileName) into.attachments.push_back(MimeText::decodeEncodedWords(*fileName));
    return;
  }
  if (fileName && !beginsWithCharacters(mediaType, "text/")) {
    into.attachments.push_back(MimeText::decodeEncodedWords(*fileName));
    return;
  }

  std::optional<std::string>* target = nullptr;
  if (mediaType == "text/plain") target = &into.plain;
  if (mediaType == "text/html") target = &into.html;
  // A later part of the same type never replaces an earlier one, so its
  // body need not be decoded at all.
  if (target == nullptr || target->has_value()) return;
  const std::optional<std::string> charset = MimeText::param(contentType, "charset");
  *target = mime_detail::decodeBody(raw.body, crs, header(headers, "content-transfer-encoding"),
                                    charset ? std::optional<std::string_view>(*charset) : std::nullopt);
}

}  // namespace

MimeText MimeText::extract(std::string_view rawData) {
  MimeText record;
  walk(rawData, record);
  return record;
}

std::string MimeText::bodyText(const MimeText& record) {
  if (record.plain) {
    const std::string_view trimmed = text::trimmingWhitespaceAndNewlines(*record.plain);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  // The record's texts come out of decoding and are valid UTF-8.
  if (record.html) return mime_detail::stripValidHTML(*record.html);
  return {};
}

std::string MimeText::bodyText(MimeText&& record) {
  std::optional<std::string> plain = std::exchange(record.plain, std::nullopt);
  std::optional<std::string> html = std::exchange(record.html, std::nullopt);
  if (plain) {
    const std::string_view trimmed = text::trimmingWhitespaceAndNewlines(*plain);
    if (!trimmed.empty()) {
      const auto start = static_cast<std::size_t>(trimmed.data() - plain->data());
      plain->erase(start + trimmed.size());
      plain->erase(0, start);
      return *std::move(plain);
    }
  }
  plain.reset();
  if (html) return mime_detail::stripValidHTML(*html);
  return {};
}

void MimeText::walk(std::string_view entity, MimeText& into) { walkEntity(entity, 1, 0, into); }

MimeText::Entity MimeText::splitEntity(std::string_view entity) {
  const RawEntity raw = separate(entity, 1);
  return {readHeaders(raw.header, 1), normalizedLineEnds(raw.body, 1)};
}

namespace {

// The pieces of a structured header value between the ";" that stand
// outside double quotes (a backslash in quotes escapes the next character).
std::vector<std::string_view> parameterPieces(std::string_view value) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (quoted && c == '\\') {
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      if (i > start) pieces.push_back(value.substr(start, i - start));
      start = i + 1;
    }
  }
  if (value.size() > start) pieces.push_back(value.substr(start));
  return pieces;
}

// Percent-decoding of an RFC 2231 value: "%" and two hexadecimal digits is
// a byte, every other character stays.
std::string percentDecoded(std::string_view value) {
  std::string bytes(value);
  mime_detail::decodeEscapes(bytes, '%');
  return bytes;
}

std::string unquoted(std::string_view value) {
  const std::size_t first = value.find_first_not_of('"');
  if (first == npos) return {};
  const std::size_t last = value.find_last_not_of('"');
  return std::string(value.substr(first, last - first + 1));
}

// One section of an RFC 2231 parameter: "name*" (section 0, encoded),
// "name*N" or "name*N*".
struct Section {
  std::size_t number;
  bool encoded;
  std::string value;
};

}  // namespace

std::optional<std::string> MimeText::param(std::optional<std::string_view> headerValue, std::string_view name) {
  if (!headerValue) return std::nullopt;
  const std::vector<std::string_view> pieces = parameterPieces(*headerValue);
  if (pieces.size() < 2) return std::nullopt;
  const std::string wanted = text::lowercased(name);
  std::optional<std::string> plain;
  std::vector<Section> sections;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    std::string_view piece = pieces[i];
    // An "=" at the start of the piece is not the split point.
    const std::size_t keyStart = piece.find_first_not_of('=');
    if (keyStart == npos) continue;
    piece.remove_prefix(keyStart);
    const std::size_t eq = piece.find('=');
    if (eq == npos || eq + 1 == piece.size()) continue;
    const std::string key = text::lowercased(text::trimmingWhitespace(piece.substr(0, eq)));
    const std::string_view value = text::trimmingWhitespace(piece.substr(eq + 1));
    if (!key.starts_with(wanted)) continue;
    const std::string_view rest = std::string_view(key).substr(wanted.size());
    if (rest.empty()) {
      if (!plain) plain = unquoted(value);
      continue;
    }
    if (rest[0] != '*') continue;
    // "*", "*N" or "*N*"
    std::string_view number = rest.substr(1);
    const bool encoded = number.empty() || number.back() == '*';
    if (!number.empty() && number.back() == '*') number.remove_suffix(1);
    std::size_t n = 0;
    if (!number.empty()) {
      if (number.size() > 4 || number.find_first_not_of("0123456789") != npos) continue;
      n = static_cast<std::size_t>(std::stoi(std::string(number)));
    } else if (rest != "*") {
      continue;
    }
    sections.push_back({n, encoded, unquoted(value)});
  }
  if (sections.empty()) return plain;

  // The sections in order of their numbers, from 0 up to the first gap;
  // the first one that is encoded names the charset.
  std::stable_sort(sections.begin(), sections.end(),
                   [](const Section& a, const Section& b) { return a.number < b.number; });
  std::string bytes;
  std::string charset;
  bool haveCharset = false;
  std::size_t expected = 0;
  for (const Section& section : sections) {
    if (section.number != expected) {
      if (section.number < expected) continue;  // a section written twice: the first counts
      break;
    }
    ++expected;
    std::string_view value = section.value;
    if (section.encoded && section.number == 0) {
      const std::size_t q1 = value.find('\'');
      const std::size_t q2 = q1 == npos ? npos : value.find('\'', q1 + 1);
      if (q2 != npos) {
        charset = text::lowercased(value.substr(0, q1));
        haveCharset = true;
        value.remove_prefix(q2 + 1);
      }
    }
    bytes += section.encoded ? percentDecoded(value) : std::string(value);
  }
  if (expected == 0) return plain;
  if (!haveCharset) return mime_detail::headerText(bytes);
  return mime_detail::textInCharset(std::move(bytes), charset);
}

}  // namespace velkor
