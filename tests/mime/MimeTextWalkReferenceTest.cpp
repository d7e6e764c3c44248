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

std::string replacingAll(const std::string& s, std::string_view what, std::string_view with) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t at = s.find(what); at != npos; at = s.find(what, start)) {
    out.append(s, start, at - start);
    out.append(with);
    start = at + what.size();
  }
  out.append(s, start);
  return out;
}

std::string asciiLower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trimmed(std::string_view s) { return std::string(text::trimmingWhitespace(s)); }

struct RefEntity {
  std::map<std::string, std::string> headers;
  std::string body;
};

RefEntity refSplit(const std::string& entity) {
  const std::string t = replacingAll(entity, "\r\n", "\n");
  const std::size_t blank = t.find("\n\n");
  const std::string head = blank == npos ? t : t.substr(0, blank);
  RefEntity e;
  e.body = blank == npos ? std::string() : t.substr(blank + 2);
  std::string last;
  bool haveLast = false;
  for (std::string_view line : text::split(head, "\n", /*keepEmpty=*/true)) {
    if (haveLast && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      e.headers[last] += " " + trimmed(line);
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == npos) continue;
    last = asciiLower(std::string(line.substr(0, colon)));
    e.headers[last] = trimmed(line.substr(colon + 1));
    haveLast = true;
  }
  return e;
}

std::optional<std::string> refParam(const std::optional<std::string>& header, const std::string& name) {
  if (!header) return std::nullopt;
  const std::vector<std::string_view> pieces = text::split(*header, ";");
  if (pieces.size() < 2) return std::nullopt;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    // Split at the first "=" after any leading ones, as a split that omits
    // empty pieces does.
    std::string_view piece = pieces[i];
    while (!piece.empty() && piece[0] == '=') piece.remove_prefix(1);
    const std::size_t eq = piece.find('=');
    if (eq == npos || eq + 1 == piece.size()) continue;
    const std::string key = asciiLower(trimmed(piece.substr(0, eq)));
    const std::string value = trimmed(piece.substr(eq + 1));
    if (key.rfind(asciiLower(name), 0) != 0) continue;
    const std::size_t first = value.find_first_not_of('"');
    if (first == npos) return std::string();
    return value.substr(first, value.find_last_not_of('"') - first + 1);
  }
  return std::nullopt;
}

std::string refQuotedPrintable(const std::string& in) {
  const std::string s = replacingAll(replacingAll(in, "=\n", ""), "=\r\n", "");
  const auto hex = [](char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
  };
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '=' && i + 2 < s.size()) {
      const char a = s[i + 1];
      const char b = s[i + 2];
      int v = -1;
      if (hex(a) >= 0 && hex(b) >= 0) v = hex(a) * 16 + hex(b);
      if (a == '+' && hex(b) >= 0) v = hex(b);
      if (a == '-' && b == '0') v = 0;
      if (v >= 0) {
        out += static_cast<char>(v);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

std::string refDecode(const std::string& body, const std::optional<std::string>& encoding,
                      const std::optional<std::string>& charset) {
  const std::string enc = encoding ? asciiLower(*encoding) : "";
  std::string bytes;
  if (enc == "base64") {
    std::string compact;
    for (const char c : body) {
      if (!std::isspace(static_cast<unsigned char>(c))) compact += c;
    }
    bytes = text::base64DecodeStrict(compact).value_or("");
  } else if (enc == "quoted-printable") {
    bytes = refQuotedPrintable(body);
  } else {
    bytes = body;
  }
  const std::string cs = charset ? asciiLower(*charset) : "utf-8";
  if (cs.find("8859") != npos || cs.find("1252") != npos) {
    if (auto t = text::fromWindows1252(bytes)) return *t;
  }
  return text::utf8WithReplacement(bytes);
}

std::optional<std::string> headerOf(const RefEntity& e, const std::string& name) {
  const auto it = e.headers.find(name);
  return it == e.headers.end() ? std::nullopt : std::optional<std::string>(it->second);
}

void refWalk(const std::string& entityText, MimeText& r) {
  const RefEntity e = refSplit(entityText);
  const std::string contentType = headerOf(e, "content-type").value_or("text/plain");
  const std::string mediaType = trimmed(asciiLower(contentType.substr(0, contentType.find(';'))));
  const std::string disposition = asciiLower(headerOf(e, "content-disposition").value_or(""));
  if (mediaType.rfind("multipart/", 0) == 0) {
    if (const auto boundary = refParam(contentType, "boundary")) {
      const std::vector<std::string_view> pieces = text::split(e.body, "--" + *boundary, /*keepEmpty=*/true);
      for (std::size_t i = 1; i < pieces.size(); ++i) {
        if (pieces[i].substr(0, 2) == "--") break;
        std::string_view piece = pieces[i];
        while (!piece.empty() && (piece[0] == '\n' || piece[0] == '\r')) piece.remove_prefix(1);
        refWalk(std::string(piece), r);
      }
      return;
    }
  }
  if (mediaType == "application/pkcs7-signature" || mediaType == "application/x-pkcs7-signature" ||
      mediaType == "application/pgp-signature") {
    return;
  }
  std::optional<std::string> name = refParam(headerOf(e, "content-disposition"), "filename");
  if (!name) name = refParam(contentType, "name");
  if (disposition.rfind("attachment", 0) == 0) {
    if (name) r.attachments.push_back(MimeText::decodeEncodedWords(*name));
    return;
  }
  if (name && mediaType.rfind("text/", 0) != 0) {
    r.attachments.push_back(MimeText::decodeEncodedWords(*name));
    return;
  }
  if (mediaType != "text/plain" && mediaType != "text/html") return;
  const std::string decoded =
      refDecode(e.body, headerOf(e, "content-transfer-encoding"), refParam(contentType, "charset"));
  if (mediaType == "text/plain" && !r.plain) r.plain = decoded;
  if (mediaType == "text/html" && !r.html) r.html = decoded;
}

// Random messages built from the pieces that matter to the walk.
class MessageGenerator {
 public:
  explicit MessageGenerator(unsigned seed) : random_(seed) {}

  std::string message() { return entity(0); }

 private:
  std::string pick(const std::vector<std::string>& choices) {
    return choices[std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(random_)];
  }
  bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(random_) < percent; }

  std::string eol() { return pick({"\r\n", "\r\n", "\r\n", "\n", "\n", "\r\r\n", "\r\r\r\n"}); }

  std::string bodyText() {
    std::string body;
    const int lines = std::uniform_int_distribution<int>(0, 4)(random_);
    for (int i = 0; i < lines; ++i) {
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
      body = chance(80) ? text::base64Encode(body) + eol() : body;
    }
    // a part without header lines now and then
    if (chance(5)) h.clear();
    return h + eol() + body;
  }

  std::string entity(int depth) {
    if (depth >= 4 || chance(45)) return leaf();
    const std::string boundary = pick({"b", "grenze", "=_Part_1", "x y", "b1"}) + std::to_string(depth);
    const std::string quoted = chance(50) ? "\"" + boundary + "\"" : boundary;
    std::string m = header("Content-Type", pick({"multipart/mixed", "multipart/alternative", "Multipart/Related"}) +
                                               "; boundary=" + quoted);
    m += eol();
    if (chance(30)) m += "Preamble" + eol();
    const int parts = std::uniform_int_distribution<int>(0, 3)(random_);
    for (int i = 0; i < parts; ++i) m += "--" + boundary + eol() + entity(depth + 1) + eol();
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
      return;
    }
  }
}

}  // namespace
}  // namespace velkor
