/*
 * Builds the benchmark messages as raw bytes, line ends and boundaries included. Small encoders
 * and part builders at the top produce base64, quoted-printable and multipart pieces, and the
 * public functions join them behind one shared header block. Attachment bytes come from a seeded
 * generator local to each call, so a repeated call returns the same message. Adversarial messages
 * are looked up in a table by name and grow with the scale.
 */
#include "bench/MimeBenchInputs.h"

#include <cstdint>
#include <stdexcept>

namespace velkor::bench {

namespace {

// A small deterministic generator (xorshift), so that inputs never depend
// on the standard library's distributions.
class Bytes {
 public:
  // Xorshift stays at zero forever once its state is zero; setting the lowest bit rules that out.
  // Seed 2000 therefore starts as 2001, while 25 stays 25.
  explicit Bytes(std::uint64_t seed) : state_(seed | 1) {}
  std::uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  // Shifts the bytes out lowest first, so the result does not depend on the machine's byte order.
  // Every call starts with a fresh draw: 1500 bytes take 188 draws, and the last gives 4 bytes and
  // drops the rest.
  std::string take(std::size_t n) {
    std::string out(n, '\0');
    for (std::size_t i = 0; i < n; i += 8) {
      std::uint64_t v = next();
      for (std::size_t k = 0; k < 8 && i + k < n; ++k, v >>= 8) out[i + k] = static_cast<char>(v & 0xFF);
    }
    return out;
  }

 private:
  std::uint64_t state_;
};

// Encodes three bytes into four characters and breaks only after a whole group, so a lineLength of
// 76 holds 19 groups, or 57 bytes. A lineLength of 0 means a single line with no eol at all.
std::string base64Lines(const std::string& bytes, std::size_t lineLength, const char* eol) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(bytes.size() * 4 / 3 + bytes.size() / 40 + 8);
  std::size_t column = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t b0 = static_cast<unsigned char>(bytes[i]);
    // Missing bytes count as zero bits and their characters become "=": "Ab" gives v = 0x416200
    // and the output "QWI=".
    const std::uint32_t b1 = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    const std::uint32_t b2 = i + 2 < bytes.size() ? static_cast<unsigned char>(bytes[i + 2]) : 0;
    const std::uint32_t v = (b0 << 16) | (b1 << 8) | b2;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
    column += 4;
    if (lineLength != 0 && column >= lineLength) {
      out += eol;
      column = 0;
    }
  }
  // Ends a partly filled last line. A full one was already ended in the loop, so the output never
  // closes with a double line end.
  if (lineLength != 0 && column != 0) out += eol;
  return out;
}

// Turns each "\n" into a CRLF line end and escapes "=", bytes from 0x80 up and control characters
// other than tab. A carriage return in the text would come out as "=0D", so the input should use
// bare newlines.
std::string quotedPrintable(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  std::size_t column = 0;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n') {
      out += "\r\n";
      column = 0;
      continue;
    }
    std::string piece;
    if (c == '=' || c >= 0x80 || (c < 0x20 && c != '\t')) {
      piece = {'=', kHex[c >> 4], kHex[c & 15]};
    } else {
      piece = std::string(1, static_cast<char>(c));
    }
    // 75 leaves room for the "=" of the soft break, which keeps lines within 76 characters. The
    // piece moves as a whole, so an escape is never split: at column 73, "=C3" would reach 76 and
    // goes to the next line.
    if (column + piece.size() > 75) {
      out += "=\r\n";
      column = 0;
    }
    out += piece;
    column += piece.size();
  }
  return out;
}

// Ends without the blank line that closes the headers; each message adds its own Content-Type and
// then that blank line.
const char* const kHeader =
    "From: Anna Berger <anna.berger@example.de>\r\n"
    "To: Bernd Schulz <bernd.schulz@example.com>, \"Carla M\xc3\xbcller\" <carla@example.org>\r\n"
    "Subject: Angebot und Unterlagen\r\n"
    "Date: Fri, 18 Dec 2026 09:30:00 +0100\r\n"
    "Message-ID: <bench-1@example.de>\r\n"
    "MIME-Version: 1.0\r\n";

// Starts with its own Content-Type header, so it can follow either kHeader or a boundary line and
// serve as a whole message or as a nested part.
std::string alternative(const std::string& boundary, const std::string& plain, const std::string& html) {
  return "Content-Type: multipart/alternative; boundary=\"" + boundary + "\"\r\n\r\n--" + boundary +
         "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
         quotedPrintable(plain) + "\r\n--" + boundary +
         "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
         quotedPrintable(html) + "\r\n--" + boundary + "--\r\n";
}

// The base64 text ends with CRLF, so a boundary line may follow directly. The name is inserted as
// it stands and must not contain a double quote.
std::string attachmentPart(const std::string& type, const std::string& name, const std::string& bytes) {
  return "Content-Type: " + type + "; name=\"" + name + "\"\r\nContent-Disposition: attachment; filename=\"" + name +
         "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64Lines(bytes, 76, "\r\n");
}

// The literals are split after some escapes because a hex escape takes in every hex digit that
// follows: "\xbcfe" would be read as one character.
const char* const kPlain =
    "Hallo Bernd,\n\nanbei das Angebot f\xc3\xbcr M\xc3\xa4rz und die unterschriebenen Vertr\xc3\xa4ge.\n"
    "Bitte pr\xc3\xbc"
    "fe die Preise in Abschnitt 3.\n\nViele Gr\xc3\xbc\xc3\x9f"
    "e\nAnna\n";
const char* const kHTML =
    "<html><head><style>p { margin: 0; }</style></head><body><p>Hallo Bernd,</p><p><br></p>"
    "<p>anbei das Angebot f&uuml;r M&auml;rz und die unterschriebenen Vertr&auml;ge.<br>"
    "Bitte pr&uuml;fe die Preise in Abschnitt 3.</p><p>Viele Gr&uuml;&szlig;e<br>Anna</p></body></html>";

// Adds whole sections until the target is reached, so the result is somewhat longer than asked.
// The sections mix raw UTF-8 with named, decimal and hexadecimal character references.
std::string htmlBody(std::size_t targetSize) {
  std::string html =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Newsletter</title><style>"
      "body { font-family: sans-serif; } td { padding: 4px; } .preis { color: #c00; }</style></head><body>\n";
  int row = 0;
  while (html.size() < targetSize) {
    ++row;
    html += "<div class=\"abschnitt\"><h2>Abschnitt " + std::to_string(row) +
            "</h2>\n<p>Sehr geehrte Kundin, sehr geehrter Kunde, wir freuen uns &uuml;ber Ihr Interesse an "
            "unseren Gr\xc3\xb6\xc3\x9f"
            "en und Ma&szlig;en &ndash; hier die &Uuml;bersicht f\xc3\xbcr Sie.<br/>"
            "Preise verstehen sich zzgl. MwSt. &amp; Versand&hellip;</p>\n<table><tr><td>Artikel " +
            std::to_string(row) +
            "</td><td class=\"preis\">12,50&nbsp;&euro;</td></tr><tr><td>&#228;hnlich</td>"
            "<td>&#x20AC; 9,99</td></tr></table>\n<ul><li>Lieferung in 2&ndash;3 Tagen</li><li>R\xc3\xbc"
            "ckgabe "
            "30 Tage</li></ul><a href=\"https://example.de/artikel/" +
            std::to_string(row) + "\">Mehr&nbsp;erfahren</a></div>\n";
  }
  return html + "</body></html>\n";
}

// The body goes in without a transfer encoding, so the repeated tags of the adversarial inputs
// reach the parser unchanged.
std::string htmlMessage(const std::string& html) {
  return std::string(kHeader) + "Content-Type: text/html; charset=utf-8\r\n\r\n" + html;
}

std::string repeated(const std::string& piece, int count) {
  std::string out;
  out.reserve(piece.size() * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

}  // namespace

std::string largeMessage() {
  // One generator serves all three attachments, so their contents differ.
  Bytes random(25);
  std::string m = std::string(kHeader) +
                  "Content-Type: multipart/mixed; boundary=\"----=_Part_1_bench\"\r\n\r\n"
                  "This is a multi-part message in MIME format.\r\n\r\n------=_Part_1_bench\r\n" +
                  alternative("----=_Part_2_bench", kPlain, kHTML);
  const std::pair<const char*, const char*> files[] = {
      {"application/pdf", "Vertrag_2026.pdf"},
      {"image/jpeg", "Baustelle M\xc3\xa4rz.jpg"},
      {"application/zip", "Pl\xc3\xa4ne.zip"},
  };
  for (const auto& [type, name] : files) {
    // 6,090,000 bytes become 8,120,000 base64 characters plus about 214,000 bytes of line ends,
    // roughly 8.33 MB per file and 25 MB for the three.
    m += "\r\n------=_Part_1_bench\r\n" + attachmentPart(type, name, random.take(6'090'000));
  }
  return m + "\r\n------=_Part_1_bench--\r\n";
}

std::string quotedPrintableHTMLMail() {
  return std::string(kHeader) +
         "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
         quotedPrintable(htmlBody(1'500'000));
}

// Cycles through five structures, 400 messages each. Only cases 2 and 3 draw random bytes, and in
// loop order, so a change to either shifts the attachments of all later messages.
// smallMessagesInput reads back the same 2000 files, so the two counts must agree.
std::vector<std::string> smallMessages() {
  Bytes random(2000);
  std::vector<std::string> messages;
  messages.reserve(2000);
  for (int i = 0; i < 2000; ++i) {
    const std::string n = std::to_string(i);
    std::string m = std::string(kHeader);
    switch (i % 5) {
      case 0:
        m += "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
             std::string(kPlain) + "Nachricht " + n + "\r\n";
        break;
      case 1:
        m += alternative("alt-" + n, kPlain, kHTML);
        break;
      case 2:
        m += "Content-Type: multipart/mixed; boundary=\"mix-" + n + "\"\r\n\r\n--mix-" + n + "\r\n" +
             alternative("alt-" + n, kPlain, kHTML) + "\r\n--mix-" + n + "\r\n" +
             attachmentPart("application/pdf", "Rechnung-" + n + ".pdf", random.take(3000)) + "--mix-" + n + "--\r\n";
        break;
      case 3:
        // The body holds single Latin-1 bytes to match its charset, unlike the UTF-8 of the other
        // texts. The part is written out here because its file name is an encoded word and it has
        // no name parameter.
        m += "Content-Type: multipart/mixed; boundary=\"mix-" + n + "\"\r\n\r\n--mix-" + n +
             "\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
             "Gr\xfc\xdf"
             "e aus K\xf6ln, Nachricht " +
             n + "\r\n--mix-" + n +
             "\r\nContent-Type: image/png\r\nContent-Disposition: attachment; "
             "filename=\"=?UTF-8?B?w4RyZ2VyLnBuZw==?=\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
             base64Lines(random.take(1500), 76, "\r\n") + "--mix-" + n + "--\r\n";
        break;
      default:
        m += "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
             quotedPrintable(std::string(kHTML) + "<p>Nachricht " + n + "</p>") + "\r\n";
        break;
    }
    messages.push_back(std::move(m));
  }
  return messages;
}

const std::vector<Adversarial>& adversarialInputs() {
  // The last number is multiplied by the scale. It counts repetitions, except for
  // base64_single_line, where it is the size in millions of characters.
  static const std::vector<Adversarial> inputs = {
      {"unclosed_style", "20,000 unclosed \"<style\" in an HTML body", 20'000},
      {"lt_without_gt", "100,000 \"<\" without \">\" in an HTML body", 100'000},
      {"folded_header_lines", "100,000 folded header lines", 100'000},
      {"base64_single_line", "a 10 MB single base64 line", 10},
      {"sibling_parts", "5,000 sibling parts", 5'000},
      {"nested_levels", "1,000 nested multipart levels", 1'000},
  };
  return inputs;
}

// An unknown name runs through the loop and ends in the throw. So does a table entry that has no
// branch here, so a new entry needs both.
std::string adversarialMessage(const std::string& name, int scale) {
  for (const Adversarial& a : adversarialInputs()) {
    if (a.name != name) continue;
    const int count = a.baseCount * scale;
    if (name == "unclosed_style") return htmlMessage("<p>Text</p>" + repeated("<style", count) + " Ende");
    if (name == "lt_without_gt") return htmlMessage("<p>Text</p>" + repeated("<a ", count) + " Ende");
    if (name == "folded_header_lines") {
      std::string m = std::string(kHeader) + "Content-Type: multipart/mixed;\r\n";
      // The leading space makes every line a continuation of the Content-Type header. The boundary
      // comes after all of them, so a parser has to get through the whole header to find it.
      for (int i = 0; i < count; ++i) m += " x-param-" + std::to_string(i) + "=\"wert\";\r\n";
      return m + "\tboundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nText\r\n--b--\r\n";
    }
    if (name == "base64_single_line") {
      std::string text;
      const std::string line = "Eine Zeile Text mit Umlauten: \xc3\xa4\xc3\xb6\xc3\xbc \xe2\x82\xac\n";
      while (text.size() < static_cast<std::size_t>(count) * 750'000) text += line;
      return std::string(kHeader) +
             "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
             base64Lines(text, 0, "") + "\r\n";
    }
    if (name == "sibling_parts") {
      std::string m = std::string(kHeader) + "Content-Type: multipart/mixed; boundary=\"sib\"\r\n\r\n";
      for (int i = 0; i < count; ++i) {
        m += "--sib\r\n";
        // Text and PDF parts alternate, so 5,000 siblings are 2,500 of each.
        m += i % 2 == 0
                 ? "Content-Type: text/plain; charset=utf-8\r\n\r\nTeil " + std::to_string(i) + "\r\n"
                 : "Content-Type: application/pdf; name=\"teil-" + std::to_string(i) + ".pdf\"\r\n\r\nJVBERi0=\r\n";
      }
      return m + "--sib--\r\n";
    }
    if (name == "nested_levels") {
      std::string m = std::string(kHeader);
      for (int i = 0; i < count; ++i) {
        // The "-x" keeps one boundary from being the beginning of another, as "level-1" would be
        // of "level-10". Each level's Content-Type serves as the header of the part its parent has
        // just opened.
        const std::string b = "level-" + std::to_string(i) + "-x";
        m += "Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n\r\n--" + b + "\r\n";
      }
      m += "Content-Type: text/plain\r\n\r\nganz innen";
      // Closes the innermost level first, the reverse of the order in which they were opened.
      for (int i = count - 1; i >= 0; --i) m += "\r\n--level-" + std::to_string(i) + "-x--\r\n";
      return m;
    }
  }
  throw std::invalid_argument("unknown adversarial input: " + name);
}

}  // namespace velkor::bench
