// The walk over the message's bytes against a plain reference walk: the
// message turned into text first, every entity copied, split and decoded
// step by step as the reader's rules say. On messages that are valid UTF-8,
// declare only UTF-8, US-ASCII or Windows-1252 and nest less than 64 levels
// deep, both must give the same record, whatever the structure, the line
// ends (CR LF, LF, CR CR LF, lone CR) and the transfer encodings.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "mime/MimeText.h"
#include "platform/text/Text.h"

namespace velkor {
namespace {

namespace text = platform::text;
constexpr std::size_t npos = std::string::npos;

// Matches are replaced from left to right and the output is not searched again, so turning CR LF
// into LF makes "\r\r\n" into "\r\n", one CR less per call. The search text must not be empty,
// since an empty match would be found at the same place forever.
std::string replacingAll(const std::string& s, std::string_view what, std::string_view with) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t at = s.find(what); at != npos; at = s.find(what, start)) {
    out.append(s, start, at - start);
    out.append(with);
    start = at + what.size();
  }
  // After a match at the very end, start equals the size, which append accepts and which adds
  // nothing.
  out.append(s, start);
  return out;
}

std::string asciiLower(std::string s) {
  // tolower is undefined for negative values other than EOF, so bytes above 7F need the cast.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trimmed(std::string_view s) { return std::string(text::trimmingWhitespace(s)); }

// Names are stored in lower case, with one value for each name.
struct RefEntity {
  std::map<std::string, std::string> headers;
  std::string body;
};

// Line ends are converted once per call, and refWalk calls this again for each nested part. A run
// of CRs before an LF therefore loses one CR per level, as the walk under test must do too.
RefEntity refSplit(const std::string& entity) {
  const std::string t = replacingAll(entity, "\r\n", "\n");
  // an empty line at the start ends an empty header block
  if (t.starts_with("\n")) return RefEntity{{}, t.substr(1)};
  const std::size_t blank = t.find("\n\n");
  const std::string head = blank == npos ? t : t.substr(0, blank);
  RefEntity e;
  // The two LFs around the empty line belong to neither side. With no empty line the whole entity
  // is header and the body is empty.
  e.body = blank == npos ? std::string() : t.substr(blank + 2);
  std::string last;
  // Until a header has been read, an indented line is treated as an ordinary line. A line without
  // a colon leaves this state alone, so a fold after it still extends the header before it.
  bool haveLast = false;
  for (std::string_view line : text::split(head, "\n", /*keepEmpty=*/true)) {
    if (haveLast && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      e.headers[last] += " " + trimmed(line);
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == npos) continue;
    // The name is not trimmed, so "X : 1" is stored under "x ".
    last = asciiLower(std::string(line.substr(0, colon)));
    // A later header of the same name replaces the earlier value, and folds that follow extend the
    // new one.
    e.headers[last] = trimmed(line.substr(colon + 1));
    haveLast = true;
  }
  return e;
}

// The first piece with the wanted name and a value wins. No value is returned when the parameter
// is missing, but an empty string when it holds nothing except quotes. Cutting at each ";" is
// enough here because the generator puts none inside its quoted values.
std::optional<std::string> refParam(const std::optional<std::string>& header, const std::string& name) {
  if (!header) return std::nullopt;
  const std::vector<std::string_view> pieces = text::split(*header, ";");
  // The first piece is the media type or disposition itself, so parameters start at the second.
  if (pieces.size() < 2) return std::nullopt;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    // Split at the first "=" after any leading ones, as a split that omits
    // empty pieces does.
    std::string_view piece = pieces[i];
    while (!piece.empty() && piece[0] == '=') piece.remove_prefix(1);
    const std::size_t eq = piece.find('=');
    // "name=" counts as having no value, and the search goes on to later pieces.
    if (eq == npos || eq + 1 == piece.size()) continue;
    const std::string key = asciiLower(trimmed(piece.substr(0, eq)));
    const std::string value = trimmed(piece.substr(eq + 1));
    if (key != asciiLower(name)) continue;
    const std::size_t first = value.find_first_not_of('"');
    if (first == npos) return std::string();
    // Quotes go from both ends, however many there are: for "\"a.pdf\"" first is 1, the last kept
    // index is 5, and five characters remain.
    return value.substr(first, value.find_last_not_of('"') - first + 1);
  }
  return std::nullopt;
}

std::string refQuotedPrintable(const std::string& in) {
  // The LF form is removed first, then the CR LF form. The order shows in "==\r\n\n": the second
  // pass leaves "=\n", which stays, whereas the reverse order would remove that as well.
  const std::string s = replacingAll(replacingAll(in, "=\n", ""), "=\r\n", "");
  const auto hex = [](char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
  };
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Both digits must exist: in "ab=4" i is 2 and i + 2 equals the size, so the "=" is copied.
    if (s[i] == '=' && i + 2 < s.size()) {
      const char a = s[i + 1];
      const char b = s[i + 2];
      int v = -1;
      if (hex(a) >= 0 && hex(b) >= 0) v = hex(a) * 16 + hex(b);
      if (v >= 0) {
        out += static_cast<char>(v);
        // This skips the two digits; the loop's own increment passes the "=".
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// Transfer decoding gives bytes, and the charset then turns them into UTF-8. Encodings such as
// "7bit", or none, leave the body as it is.
std::string refDecode(const std::string& body, const std::optional<std::string>& encoding,
                      const std::optional<std::string>& charset) {
  // the encoding's token, without the white space around it
  const std::string enc = encoding ? asciiLower(std::string(text::trimmingWhitespaceAndNewlines(*encoding))) : "";
  std::string bytes;
  if (enc == "base64") {
    // every character outside the alphabet skipped, "=" ends a group, a
    // partial group gives the bytes it holds
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<unsigned> group;
    // The group is filled up with zero bits to 24, and just the bytes it really holds are written.
    // For "bG8=" the values 27, 6 and 60 give "l" and "o". A single value gives nothing, nor does
    // an empty group, so a second "=" does no harm.
    const auto flush = [&] {
      unsigned v = 0;
      for (std::size_t k = 0; k < 4; ++k) v = (v << 6) | (k < group.size() ? group[k] : 0);
      if (group.size() >= 2) bytes += static_cast<char>(v >> 16);
      if (group.size() >= 3) bytes += static_cast<char>((v >> 8) & 0xFF);
      if (group.size() == 4) bytes += static_cast<char>(v & 0xFF);
      group.clear();
    };
    for (const char c : body) {
      const std::size_t value = kAlphabet.find(c);
      if (value != npos) {
        group.push_back(static_cast<unsigned>(value));
        if (group.size() == 4) flush();
      } else if (c == '=') {
        flush();
      }
    }
    // Input that ends without padding still has its last group here.
    flush();
  } else if (enc == "quoted-printable") {
    bytes = refQuotedPrintable(body);
  } else {
    bytes = body;
  }
  // charset labels are read without the white space around them
  const std::string cs = charset ? asciiLower(std::string(text::trimmingCharacters(*charset, " \t\n\f\r"))) : "utf-8";
  // These labels and UTF-8 are the ones the generator declares, so any other name may fall through
  // to UTF-8.
  if (cs == "iso-8859-1" || cs == "windows-1252" || cs == "us-ascii") {
    // windows-1252, its five undefined bytes as the C1 controls
    std::string out;
    for (const char c : bytes) {
      const auto b = static_cast<unsigned char>(c);
      if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) {
        // For code points U+0080 to U+00BF the UTF-8 form is C2 followed by the same byte, so 81
        // becomes C2 81.
        out += static_cast<char>(0xC2);
        out += c;
      } else {
        // The result is dereferenced without a check, which relies on the five undefined bytes
        // having been handled above.
        out += *text::fromWindows1252(std::string(1, c));
      }
    }
    return out;
  }
  return text::utf8WithReplacement(bytes);
}

// The name must be given in lower case, as the keys are stored that way.
std::optional<std::string> headerOf(const RefEntity& e, const std::string& name) {
  const auto it = e.headers.find(name);
  return it == e.headers.end() ? std::nullopt : std::optional<std::string>(it->second);
}

// Parts are visited depth first in message order and all write to the same record, so the first
// plain and HTML texts met are kept and attachment names follow the order of the message.
void refWalk(const std::string& entityText, MimeText& r) {
  const RefEntity e = refSplit(entityText);
  const std::string contentType = headerOf(e, "content-type").value_or("text/plain");
  const std::string mediaType = trimmed(asciiLower(contentType.substr(0, contentType.find(';'))));
  // The lower-case copy serves for the "attachment" test; the file name is read from the header
  // itself and keeps its case.
  const std::string disposition = asciiLower(headerOf(e, "content-disposition").value_or(""));
  if (mediaType.rfind("multipart/", 0) == 0) {
    const auto boundary = refParam(contentType, "boundary");
    // A multipart without a usable boundary goes on to the checks for single parts, where without
    // a name it yields nothing.
    if (boundary && !boundary->empty()) {
      // delimiters: "--boundary" at the start of a line, followed by "--",
      // white space or the line end; a part begins after the delimiter line
      const std::string delimiter = "--" + *boundary;
      const std::string& b = e.body;
      std::vector<std::size_t> delimiters;
      for (std::size_t at = b.find(delimiter); at != npos; at = b.find(delimiter, at + 1)) {
        const std::size_t after = at + delimiter.size();
        const bool lineStart = at == 0 || b[at - 1] == '\n';
        // This keeps a boundary from matching a longer one. With "b1" outside and "b12" inside,
        // "--b1" is found in "--b12", but the "2" after it shows that the line goes on.
        const bool lineGoesOn = after < b.size() && std::string(" \t\r\n").find(b[after]) == npos &&
                                b.compare(after, 2, "--") != 0;
        if (lineStart && !lineGoesOn) delimiters.push_back(at);
      }
      for (std::size_t k = 0; k < delimiters.size(); ++k) {
        const std::size_t after = delimiters[k] + delimiter.size();
        // The closing delimiter ends the walk over this body, so later delimiters in the epilogue
        // start no part.
        if (b.compare(after, 2, "--") == 0) break;
        const std::size_t lineEnd = b.find('\n', after);
        // A delimiter on a last line without a line end begins an empty part at the end of the
        // body.
        const std::size_t start = lineEnd == npos ? b.size() : lineEnd + 1;
        const std::size_t end = k + 1 < delimiters.size() ? delimiters[k + 1] : b.size();
        refWalk(b.substr(start, end - start), r);
      }
      return;
    }
  }
  // Signatures are sorted out before names are looked at, so a named signature is not listed as an
  // attachment.
  if (mediaType == "application/pkcs7-signature" || mediaType == "application/x-pkcs7-signature" ||
      mediaType == "application/pgp-signature") {
    return;
  }
  std::optional<std::string> name = refParam(headerOf(e, "content-disposition"), "filename");
  if (!name) name = refParam(contentType, "name");
  if (disposition.rfind("attachment", 0) == 0) {
    // Both sides of the comparison use this decoder, so the test compares which names are found,
    // not how encoded words are read.
    if (name) r.attachments.push_back(MimeText::decodeEncodedWords(*name));
    return;
  }
  // A named text part that is not marked as an attachment is still read as text.
  if (name && mediaType.rfind("text/", 0) != 0) {
    r.attachments.push_back(MimeText::decodeEncodedWords(*name));
    return;
  }
  if (mediaType != "text/plain" && mediaType != "text/html") return;
  const std::string decoded =
      refDecode(e.body, headerOf(e, "content-transfer-encoding"), refParam(contentType, "charset"));
  // An empty text also counts as found, so a later part does not replace it.
  if (mediaType == "text/plain" && !r.plain) r.plain = decoded;
  if (mediaType == "text/html" && !r.html) r.html = decoded;
}

// Random messages built from the pieces that matter to the walk.
class MessageGenerator {
 public:
  // A seed repeats its messages with the same compiler and standard library; the standard does not
  // fix the results of the distributions or the order in which operands of "+" draw from the
  // engine.
  explicit MessageGenerator(unsigned seed) : random_(seed) {}

  std::string message() { return entity(0); }

 private:
  // The list must not be empty, since size() - 1 would wrap around. Repeating an entry raises its
  // share, so eol() gives CR LF three times in seven.
  std::string pick(const std::vector<std::string>& choices) {
    return choices[std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(random_)];
  }
  bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(random_) < percent; }

  std::string eol() { return pick({"\r\n", "\r\n", "\r\n", "\n", "\n", "\r\r\n", "\r\r\r\n"}); }

  std::string bodyText() {
    std::string body;
    const int lines = std::uniform_int_distribution<int>(0, 4)(random_);
    for (int i = 0; i < lines; ++i) {
      // Some pieces matter through the line end added to them: "Zeile=" becomes a soft break, and
      // "=\r" before LF becomes "=\r\n".
      body += pick({"Hallo Welt", "Gr\u00fc\u00dfe", "a=3Db", "=C3=A4", "=E4", "Zeile=", "  ", "", "<p>Text</p>",
                    "SGFsbG8=", "x\ry", "--", "=", "=\r"}) +
              eol();
    }
    return body;
  }

  std::string header(const std::string& name, const std::string& value) {
    std::string v = value;
    // fold at a "; " now and then
    const std::size_t semi = v.find("; ");
    // The space after ";" is replaced by the line end and new indentation, and unfolding puts one
    // space back.
    if (semi != npos && chance(30)) v = v.substr(0, semi + 1) + eol() + pick({" ", "\t", "  "}) + v.substr(semi + 2);
    return name + ":" + pick({" ", "", "  "}) + v + eol();
  }

  std::string leaf() {
    std::string h;
    const std::string type = pick({"text/plain", "text/plain", "text/html", "TEXT/PLAIN", "text/calendar",
                                   "application/pdf", "image/png", "application/pkcs7-signature"});
    std::string ct = type;
    if (chance(60)) ct += "; charset=" + pick({"utf-8", "\"UTF-8\"", "iso-8859-1", "windows-1252", "us-ascii"});
    if (chance(30)) ct += "; name=\"" + pick({"a.pdf", "=?utf-8?Q?=C3=A4?=.png", "b c.txt", "x"}) + "\"";
    // One leaf in ten gets no Content-Type and must be read as text/plain.
    if (chance(90)) h += header(pick({"Content-Type", "content-type", "CONTENT-TYPE"}), ct);
    if (chance(40)) {
      std::string d = pick({"attachment", "inline", "Attachment"});
      if (chance(60)) d += "; filename=\"" + pick({"Bericht.pdf", "=?UTF-8?B?w4RyZ2Vy?=", "n.txt"}) + "\"";
      h += header("Content-Disposition", d);
    }
    const std::string encoding =
        chance(50) ? pick({"base64", "quoted-printable", "7bit", "Quoted-Printable", "BASE64"}) : std::string();
    if (!encoding.empty()) h += header("Content-Transfer-Encoding", encoding);
    std::string body = bodyText();
    if (encoding == "base64" || encoding == "BASE64") {
      // One body in five stays unencoded despite its base64 label, so the decoder also meets
      // characters outside the alphabet and broken groups.
      body = chance(80) ? text::base64Encode(body) + eol() : body;
    }
    // a part without header lines now and then
    if (chance(5)) h.clear();
    return h + eol() + body;
  }

  std::string entity(int depth) {
    // Leaves are forced at depth 4, so at most four multiparts are nested, far below the limit of
    // 64.
    if (depth >= 4 || chance(45)) return leaf();
    // The last digit is the depth, so a boundary differs from those of the multiparts around it.
    const std::string boundary = pick({"b", "grenze", "=_Part_1", "x y", "b1"}) + std::to_string(depth);
    const std::string quoted = chance(50) ? "\"" + boundary + "\"" : boundary;
    std::string m = header("Content-Type", pick({"multipart/mixed", "multipart/alternative", "Multipart/Related"}) +
                                               "; boundary=" + quoted);
    m += eol();
    if (chance(30)) m += "Preamble" + eol();
    const int parts = std::uniform_int_distribution<int>(0, 3)(random_);
    for (int i = 0; i < parts; ++i) m += "--" + boundary + eol() + entity(depth + 1) + eol();
    // When this closing line is left out, the delimiter after "Epilog" starts a real part and
    // "nie" may be read; when it is present, "nie" must not appear.
    if (chance(80)) m += "--" + boundary + "--" + eol();
    if (chance(30))
      m += "Epilog" + eol() + "--" + boundary + eol() + "Content-Type: text/plain" + eol() + eol() + "nie" + eol();
    return m;
  }

  std::mt19937 random_;
};

TEST(MimeTextWalkReference, BytesWalkMatchesTheTextWalk) {
  MessageGenerator generator(20261218);
  for (int round = 0; round < 4000; ++round) {
    const std::string message = generator.message();
    // On invalid UTF-8 the two walks may differ, because the reference replaces bad bytes before
    // it looks at any charset. Valid text passes through that replacement unchanged.
    ASSERT_TRUE(text::isValidUTF8(message));
    MimeText expected;
    refWalk(text::utf8WithReplacement(message), expected);
    const MimeText actual = MimeText::extract(message);
    if (actual != expected) {
      ADD_FAILURE() << "message:\n"
                    << message << "\nexpected plain: " << expected.plain.value_or("(none)")
                    << "\nactual plain: " << actual.plain.value_or("(none)")
                    << "\nexpected html: " << expected.html.value_or("(none)")
                    << "\nactual html: " << actual.html.value_or("(none)")
                    << "\nattachments: " << expected.attachments.size() << " vs " << actual.attachments.size();
      // The first mismatch ends the test, so the report shows one message instead of thousands.
      return;
    }
  }
}

}  // namespace
}  // namespace velkor
