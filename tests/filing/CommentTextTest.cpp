/*
 * Checks the HTML that Filer::commentText builds from a message: a title, the sender and
 * recipients, the body with one paragraph per line, and the attachment names. The first test runs
 * a multipart mail through all of it at once; the second takes small messages that each have or
 * lack certain pieces. Whole strings are compared, so escaping, spacing and the empty paragraphs
 * between the pieces are fixed as well.
 */
#include <gtest/gtest.h>

#include "filing/Filer.h"
#include "platform/mailkit/MEMessage.h"

using platform::mailkit::makeAddress;
using platform::mailkit::MEMessage;
using velkor::Filer;

namespace {

// Leaves the raw data unset, so a row without it shows the title and header alone. The sender's
// quotation marks and angle brackets make every expected header exercise the escaping.
MEMessage headersOnly(std::string subject) {
  MEMessage m;
  m.fromAddress = makeAddress("\"Anna Berg\" <anna@velkor.de>", "anna@velkor.de");
  m.subject = std::move(subject);
  return m;
}

TEST(CommentText, RealisticMessage) {
  MEMessage m = headersOnly("Angebot & Termin");
  m.toAddresses = {makeAddress("Hans Müller <hans@kunde.de>"), makeAddress("info@kunde.de")};
  m.ccAddresses = {makeAddress("\"Lang, Eva\" <eva@lang.de>")};
  // The blind-copy recipient is set but has no place in the expected text; listing it would show
  // it to readers of the comment in Velkor.
  m.bccAddresses = {makeAddress("geheim@velkor.de")};
  m.rawData =
      "From: \"Anna Berg\" <anna@velkor.de>\r\n"
      "To: Hans =?utf-8?q?M=C3=BCller?= <hans@kunde.de>, info@kunde.de\r\n"
      "Cc: \"Lang, Eva\" <eva@lang.de>\r\n"
      "Subject: Angebot & Termin\r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
      "\r\n"
      "--b1\r\n"
      "Content-Type: text/plain; charset=utf-8\r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n"
      "\r\n"
      "Hallo Herr M=C3=BCller,\r\n"
      "\r\n"
      "anbei das Angebot <Version 2>, wie besprochen =\r\n"
      "und mit \"Rabatt\".\r\n"
      "  \r\n"
      "Gr=C3=BC=C3=9Fe\r\n"
      "Anna\r\n"
      "--b1\r\n"
      "Content-Type: application/pdf; name=\"Angebot & AGB.pdf\"\r\n"
      "Content-Disposition: attachment; filename=\"Angebot & AGB.pdf\"\r\n"
      "Content-Transfer-Encoding: base64\r\n"
      "\r\n"
      "JVBERi0xLjQK\r\n"
      "--b1\r\n"
      "Content-Type: image/png; name=\"logo.png\"\r\n"
      "\r\n"
      "iVBORw0K\r\n"
      "--b1--\r\n";

  // The equals sign ending the raw line after "wie besprochen" is a quoted-printable soft break,
  // so two raw lines give one paragraph, while the line of two spaces gives an empty one. The
  // image has no Content-Disposition and is listed by the name in its Content-Type.
  EXPECT_EQ(Filer::commentText(m),
            "<p><strong>E-Mail gesendet: Angebot &amp; Termin</strong></p>"
            "<p>Von: &quot;Anna Berg&quot; &lt;anna@velkor.de&gt;"
            "<br>An: Hans Müller &lt;hans@kunde.de&gt;, info@kunde.de"
            "<br>Kopie: &quot;Lang, Eva&quot; &lt;eva@lang.de&gt;</p>"
            "<p><br></p>"
            "<p>Hallo Herr Müller,</p>"
            "<p><br></p>"
            "<p>anbei das Angebot &lt;Version 2&gt;, wie besprochen und mit &quot;Rabatt&quot;.</p>"
            "<p><br></p>"
            "<p>Grüße</p>"
            "<p>Anna</p>"
            "<p><br></p><p>Anhänge: Angebot &amp; AGB.pdf, logo.png</p>");
}

TEST(CommentText, PiecesPresentAndAbsent) {
  struct Row {
    const char* name;
    MEMessage message;
    std::string expected;
  };
  // Left without the closing paragraph tag, because a row with recipients continues inside the
  // same paragraph.
  const std::string header = "<p>Von: &quot;Anna Berg&quot; &lt;anna@velkor.de&gt;";

  MEMessage onlyCc = headersOnly("Hallo");
  onlyCc.ccAddresses = {makeAddress("eva@lang.de"), makeAddress("<kai@x.de>")};

  // Three lines between the two texts are empty or hold white space, hence three empty paragraphs.
  // The spaces before "Zeile 2" stay because they are inside the body; those after it go with the
  // trimmed end.
  MEMessage base64Body = headersOnly("Zeilen");
  base64Body.rawData =
      "Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\n"
      "WmVpbGUgMQ0KDQoNCgkgDQogIFplaWxlIDIgIA0K\r\n";  // "Zeile 1\r\n\r\n\r\n\t \r\n  Zeile 2  \r\n"

  // With no body text, two empty paragraphs follow each other: the one that closes the header and
  // the one that precedes the attachment list.
  MEMessage attachmentOnly = headersOnly("Datei");
  attachmentOnly.rawData =
      "Content-Type: application/pdf\r\nContent-Disposition: attachment; filename=Rechnung.pdf\r\n\r\nJVBERi0=\r\n";

  // The entity in the HTML must come out escaped once: it is read as a plain ampersand and escaped
  // again for the comment.
  MEMessage htmlOnly = headersOnly("");
  htmlOnly.rawData = "Content-Type: text/html\r\n\r\n<p>Hallo</p><p>Welt &amp; mehr</p>";

  const Row rows[] = {
      {"no raw data: title and header only, empty subject", headersOnly(""),
       "<p><strong>E-Mail gesendet: (ohne Betreff)</strong></p>" + header + "</p><p><br></p>"},
      {"subject escaped, apostrophe kept, spaces kept", headersOnly(" <O'Neil> \"x\" "),
       "<p><strong>E-Mail gesendet:  &lt;O'Neil&gt; &quot;x&quot; </strong></p>" + header + "</p><p><br></p>"},
      {"only Cc recipients", onlyCc,
       "<p><strong>E-Mail gesendet: Hallo</strong></p>" + header +
           "<br>Kopie: eva@lang.de, &lt;kai@x.de&gt;</p><p><br></p>"},
      {"carriage returns removed, blank and white-space lines become empty paragraphs, body trimmed", base64Body,
       "<p><strong>E-Mail gesendet: Zeilen</strong></p>" + header +
           "</p><p><br></p><p>Zeile 1</p><p><br></p><p><br></p><p><br></p><p>  Zeile 2</p>"},
      {"attachment only", attachmentOnly,
       "<p><strong>E-Mail gesendet: Datei</strong></p>" + header +
           "</p><p><br></p><p><br></p><p>Anhänge: Rechnung.pdf</p>"},
      {"HTML body converted to text", htmlOnly,
       "<p><strong>E-Mail gesendet: (ohne Betreff)</strong></p>" + header +
           "</p><p><br></p><p>Hallo</p><p>Welt &amp; mehr</p>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Filer::commentText(row.message), row.expected);
  }
}

}  // namespace
