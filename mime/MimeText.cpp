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

#include <utility>

#include "mime/detail/MimeBytes.h"
#include "mime/detail/MimeUnicode.h"
#include "platform/text/Text.h"

namespace velkor {

namespace text = platform::text;
using mime_detail::beginsWithCharacters;
using mime_detail::lowercasedText;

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

// The header map of a raw header block, read as UTF-8 with replacement.
MimeText::Headers readHeaders(std::string_view rawHeader, int crs) {
  std::string storage;
  std::string_view normalized = normalizedView(rawHeader, crs, storage);
  if (!normalized.empty() && normalized.back() == '\n') normalized.remove_suffix(1);
  if (text::isValidUTF8(normalized)) return parseHeaderBlock(normalized);
  return parseHeaderBlock(text::utf8WithReplacement(normalized));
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

void walkMultipart(std::string_view rawBody, int crs, int depth, const std::string& boundary, MimeText& into) {
  const std::string delimiter = "--" + boundary;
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
  std::size_t at = findBytes(body, delimiter);
  while (at != npos) {
    const std::size_t pieceStart = at + delimiter.size();
    const std::size_t next = findBytes(body, delimiter, pieceStart);
    std::string_view piece = body.substr(pieceStart, next == npos ? npos : next - pieceStart);
    if (piece.substr(0, 2) == "--") return;
    const std::size_t content = piece.find_first_not_of("\r\n");
    piece.remove_prefix(content == npos ? piece.size() : content);
    walkEntity(piece, childCrs, depth + 1, into);
    at = next;
  }
}

void walkEntity(std::string_view bytes, int crs, int depth, MimeText& into) {
  const RawEntity raw = separate(bytes, crs);
  const MimeText::Headers headers = readHeaders(raw.header, crs);

  const std::string_view contentType = header(headers, "content-type").value_or("text/plain");
  const std::string mediaType(text::trimmingWhitespace(lowercasedText(contentType.substr(0, contentType.find(';')))));
  const std::optional<std::string_view> rawDisposition = header(headers, "content-disposition");
  const std::string disposition = lowercasedText(rawDisposition.value_or(""));

  if (depth < MimeText::kMaxNestingDepth && beginsWithCharacters(mediaType, "multipart/")) {
    if (const std::optional<std::string> boundary = MimeText::param(contentType, "boundary")) {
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

void MimeText::walk(std::string_view entity, MimeText& into) { walkEntity(entity, 1, 0, into); }

MimeText::Entity MimeText::splitEntity(std::string_view entity) {
  const RawEntity raw = separate(entity, 1);
  return {readHeaders(raw.header, 1), normalizedLineEnds(raw.body, 1)};
}

std::optional<std::string> MimeText::param(std::optional<std::string_view> headerValue, std::string_view name) {
  if (!headerValue) return std::nullopt;
  const std::vector<std::string_view> pieces = text::split(*headerValue, ";");
  if (pieces.size() < 2) return std::nullopt;
  const std::string wanted = lowercasedText(name);
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    std::string_view piece = pieces[i];
    // An "=" at the start of the piece is not the split point.
    const std::size_t keyStart = piece.find_first_not_of('=');
    if (keyStart == npos) continue;
    piece.remove_prefix(keyStart);
    const std::size_t eq = piece.find('=');
    if (eq == npos || eq + 1 == piece.size()) continue;
    const std::string_view key = text::trimmingWhitespace(piece.substr(0, eq));
    const std::string_view value = text::trimmingWhitespace(piece.substr(eq + 1));
    if (!beginsWithCharacters(lowercasedText(key), wanted)) continue;
    const std::size_t first = value.find_first_not_of('"');
    if (first == npos) return std::string();
    const std::size_t last = value.find_last_not_of('"');
    return std::string(value.substr(first, last - first + 1));
  }
  return std::nullopt;
}

}  // namespace velkor
