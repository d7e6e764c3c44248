// The MIME structure walk on small messages: which texts and attachment
// names each message structure yields, the header splitter, the parameter
// reader and the nesting limit.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "mime/MimeText.h"

namespace velkor {
namespace {

std::string readFixture(const std::string& name) {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/mime/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct FixtureCase {
  const char* file;
  std::optional<std::string> plain;
  std::optional<std::string> html;
  std::vector<std::string> attachments;
  std::string bodyText;
};

TEST(MimeTextWalk, FixturesGiveTheirTextsAndAttachmentNames) {
  const FixtureCase cases[] = {
      // plain and HTML alternative, quoted-printable and base64
      {"alternative.eml",
       "Hallo Bernd,\n\nanbei das Angebot f\u00fcr M\u00e4rz.\n",
       "<p>Hallo Bernd,</p><p>anbei das Angebot f&uuml;r M&auml;rz.</p>",
       {},
       "Hallo Bernd,\n\nanbei das Angebot f\u00fcr M\u00e4rz."},
      // alternative first, then attachments: named inline image counts, a text part with
      // attachment disposition is only listed, a named calendar part and an unnamed
      // attachment are dropped, a second plain part does not replace the first, a name
      // that occurs twice is listed twice
      {"mixed-attachments.eml",
       "Die Unterlagen liegen bei.\n",
       "<p>Die Unterlagen liegen bei.</p>\n",
       {"Vertrag.pdf", "logo.png", "notizen.txt", "Vertrag.pdf"},
       "Die Unterlagen liegen bei."},
      // signatures are neither text nor attachment
      {"signed.eml", "Signierter Text.\n", std::nullopt, {}, "Signierter Text."},
      // depth first: the innermost alternative wins over a later HTML part; preamble and
      // epilogue are never read
      {"nested.eml", "Innerer Text.\n", "<div>Innerer Text.</div>\n", {"bild.jpg"}, "Innerer Text."},
      // folded boundary and file name, header names in any case, the later duplicate wins
      {"folded-headers.eml",
       "Text im gefalteten Teil.\n",
       std::nullopt,
       {"Bericht 2024.pdf"},
       "Text im gefalteten Teil."},
      // RFC 2047 names decoded (B, Q with ISO 8859-1, two adjacent words), RFC 2231 names too
      {"encoded-filenames.eml",
       "Text.\n",
       std::nullopt,
       {"\u00c4rger.pdf", "Gr\u00fc\u00dfe aus K\u00f6ln.pdf", "\u00dcbersicht.pdf", "Pr\u00fcfung 2024.pdf"},
       "Text."},
      // a part without header lines: an empty line right after the delimiter, so all of it is body
      {"headerless-part.eml",
       "Erste Zeile ohne Doppelpunkt\nZweite: Zeile mit Doppelpunkt\n\nEigentlicher Text.\n",
       std::nullopt,
       {},
       "Erste Zeile ohne Doppelpunkt\nZweite: Zeile mit Doppelpunkt\n\nEigentlicher Text."},
      // nothing after the closing delimiter is read
      {"closing-delimiter-text.eml", std::nullopt, "<p>Nur HTML</p>\n", {}, "Nur HTML"},
      // a blank plain part yields to the HTML part
      {"blank-plain-html.eml",
       " \t\n\t\n",
       "<html><head><title>Titel</title><style>p{color:red}</style></head><body><p>Hallo</p><p>Welt</p></body>"
       "</html>\n",
       {},
       "Hallo\nWelt"},
      // no content type: plain text, no transfer encoding, UTF-8
      {"no-content-type.eml",
       "Schlichter Text mit Umlaut: \u00e4\n",
       std::nullopt,
       {},
       "Schlichter Text mit Umlaut: \u00e4"},
      // 8-bit body in ISO 8859-1 read from its own bytes
      {"latin1-8bit-body.eml",
       "Gr\u00fc\u00dfe aus K\u00f6ln, J\u00fcrgen\n",
       std::nullopt,
       {},
       "Gr\u00fc\u00dfe aus K\u00f6ln, J\u00fcrgen"},
      // ISO 8859-2 decoded as ISO 8859-2, not as Windows-1252
      {"latin2-qp-body.eml",
       "Pozdrowienia z \u0141odzi, Ma\u0142gorzata\n",
       std::nullopt,
       {},
       "Pozdrowienia z \u0141odzi, Ma\u0142gorzata"},
      // a read receipt whose text part has no header lines: the empty line after the delimiter ends
      // an empty header block
      {"read-receipt-part-without-headers.eml",
       "Ihre Nachricht wurde am 18.12.2026 gelesen.\n",
       std::nullopt,
       {},
       "Ihre Nachricht wurde am 18.12.2026 gelesen."},
      // RFC 2231: boundary*, charset and percent-decoding, encoded and quoted continuations joined
      // in order, names matched whole, a quoted value keeping its ";"
      {"rfc2231-parameters.eml",
       "Text mit Anlagen.\n",
       std::nullopt,
       {"\u00e4rger.pdf", "Pr\u00fcfbericht 2026\u201312.pdf", "Zweiter teil.pdf", "richtig.png", "a;b.pdf"},
       "Text mit Anlagen."},
      // delimiters only at the start of a line and followed by "--", white space or the line end,
      // so "==_" does not match in the lines of "==_.REL" nor inside a line of text
      {"delimiter-only-on-its-own-line.eml",
       "Die Zeile text with the --==_ in it bleibt Text.\n--==_x ist auch kein Trenner.\n",
       "<p>HTML</p>\n",
       {"bild.png"},
       "Die Zeile text with the --==_ in it bleibt Text.\n--==_x ist auch kein Trenner."},
      // header text that is not UTF-8 reads as windows-1252
      {"eight-bit-header-names.eml", "Anbei.\n", std::nullopt, {"Fr\u00f6sche.txt", "Stra\u00dfe \u201eneu\u201c.pdf"}, "Anbei."},
  };
  for (const FixtureCase& c : cases) {
    SCOPED_TRACE(c.file);
    const MimeText record = MimeText::extract(readFixture(c.file));
    EXPECT_EQ(record.plain, c.plain);
    EXPECT_EQ(record.html, c.html);
    EXPECT_EQ(record.attachments, c.attachments);
    EXPECT_EQ(MimeText::bodyText(record), c.bodyText);
  }
}

TEST(MimeTextWalk, BodyTextPicksTrimmedPlainThenHTMLThenNothing) {
  const std::vector<std::pair<MimeText, std::string>> cases = {
      {{" \n Text \r\n", "<p>HTML</p>", {}}, "Text"},
      {{"Text", std::nullopt, {}}, "Text"},
      {{"\u3000\n", "<p>HTML</p>", {}}, "HTML"},
      {{std::nullopt, "<b>nur</b> HTML", {}}, "nur HTML"},
      {{" ", std::nullopt, {"a.pdf"}}, ""},
      {{}, ""},
  };
  for (const auto& [record, expected] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(MimeText::bodyText(record), expected);
    // Taken out of the record: the same text; the names stay.
    MimeText taken = record;
    EXPECT_EQ(MimeText::bodyText(std::move(taken)), expected);
    EXPECT_EQ(taken.plain, std::nullopt);
    EXPECT_EQ(taken.html, std::nullopt);
    EXPECT_EQ(taken.attachments, record.attachments);
  }
}

TEST(MimeTextWalk, SplitEntityReadsHeaderBlock) {
  const MimeText::Entity e = MimeText::splitEntity(
      "Subject: Eins\r\n"
      "X-Folded: a\r\n"
      " \t b \r\n"
      "\tc\r\n"
      "Kein Doppelpunkt\r\n"
      "Name Mit Leerzeichen : Wert\r\n"
      "SUBJECT:   Zwei  \r\n"
      "X-Leer:\r\n"
      "\r\n"
      "K\u00f6rper\r\nZeile 2\rx\n");
  const MimeText::Headers expected{
      {"subject", "Zwei"}, {"x-folded", "a b c"}, {"name mit leerzeichen ", "Wert"}, {"x-leer", ""}};
  EXPECT_EQ(e.headers, expected);
  EXPECT_EQ(e.body, "K\u00f6rper\nZeile 2\rx\n");

  // no empty line: all header, empty body; a continuation before any header is a line
  const MimeText::Entity noBody = MimeText::splitEntity(" X: 1\nY: 2");
  EXPECT_EQ(noBody.headers, (MimeText::Headers{{" x", "1"}, {"y", "2"}}));
  EXPECT_EQ(noBody.body, "");

  // a space that carries a combining accent does not start a continuation
  EXPECT_EQ(MimeText::splitEntity("A: 1\n \u0301B: 2\n\n").headers, (MimeText::Headers{{"a", "1"}, {" \u0301b", "2"}}));
  // canonically equivalent names are one header; a line that is not UTF-8 reads as windows-1252
  EXPECT_EQ(MimeText::splitEntity("Caf\u00e9: 1\nCAFE\u0301: 2\nX: \xff\n\n").headers,
            (MimeText::Headers{{"caf\u00e9", "2"}, {"x", "\u00ff"}}));
  // an empty line at the start: no headers, all body
  const MimeText::Entity headerless = MimeText::splitEntity("\r\nText: kein Kopf\r\n");
  EXPECT_EQ(headerless.headers, MimeText::Headers{});
  EXPECT_EQ(headerless.body, "Text: kein Kopf\n");
}

TEST(MimeTextWalk, ParamReadsParameters) {
  struct Row {
    const char* why;
    std::optional<std::string_view> header;
    const char* name;
    std::optional<std::string> expected;
  };
  const Row rows[] = {
      {"absent header", std::nullopt, "charset", std::nullopt},
      {"no parameters", "text/plain", "charset", std::nullopt},
      {"plain value", "text/plain; charset=utf-8", "charset", "utf-8"},
      {"quoted value, key in capitals", "text/plain; CHARSET=\"UTF-8\"", "charset", "UTF-8"},
      {"all surrounding quotes go", "a/b; boundary=\"\"x\"\"", "boundary", "x"},
      {"key matched by its whole name", "a/b; names=x", "name", std::nullopt},
      {"RFC 2231 section decoded", "a/b; filename*0*=utf-8''%C3%A4", "filename", "\u00e4"},
      {"first matching piece wins", "a/b; name=eins; name=zwei", "name", "eins"},
      {"first piece is never a parameter", "name=x", "name", std::nullopt},
      {"a quoted value keeps its semicolon", "a/b; name=\"a;b\"", "name", "a;b"},
      {"leading = is not the split point", "a/b;=name=x", "name", "x"},
      {"but a space before it is", "a/b; =name=x", "name", std::nullopt},
      {"empty remainder gives no value", "a/b; name=; name=y", "name", "y"},
      {"value keeps later =", "a/b; name==x=", "name", "=x="},
      {"white space trimmed around key and value", "a/b;  name \t= \"x y\" ", "name", "x y"},
      {"empty pieces are dropped", ";name=x", "name", std::nullopt},
      {"accent on the last letter is another key", "a/b; name\u0301=x", "name", std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    EXPECT_EQ(MimeText::param(r.header, r.name), r.expected);
  }
}

struct MessageRow {
  const char* why;
  std::string message;
  std::optional<std::string> plain;
  std::vector<std::string> attachments;
};

void expectRows(const std::vector<MessageRow>& rows) {
  for (const MessageRow& r : rows) {
    SCOPED_TRACE(r.why);
    const MimeText record = MimeText::extract(r.message);
    EXPECT_EQ(record.plain, r.plain);
    EXPECT_EQ(record.attachments, r.attachments);
  }
}

const std::string kMixed = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";

TEST(MimeTextWalk, PartsWithoutHeaderLines) {
  expectRows({
      {"an empty line right after the delimiter",
       kMixed + "--b\r\n\r\nThis is implicitly typed plain text.\r\n--b--", "This is implicitly typed plain text.\n", {}},
      {"LF line ends", "Content-Type: multipart/mixed; boundary=b\n\n--b\n\nText: mit Doppelpunkt\n\nmehr\n--b--",
       "Text: mit Doppelpunkt\n\nmehr\n", {}},
      {"white space after the delimiter", kMixed + "--b \t\r\n\r\nText\r\n--b--", "Text\n", {}},
      {"a digest-like second part", kMixed + "--b\r\nContent-Type: image/png; name=a.png\r\n\r\nx\r\n--b\r\n\r\nZweiter\r\n--b--",
       "Zweiter\n", {"a.png"}},
      {"headers right after the delimiter are headers",
       kMixed + "--b\r\nContent-Type: text/plain\r\n\r\nText\r\n--b--", "Text\n", {}},
      {"a message starting with an empty line has no headers", "\r\nSubject: kein Kopf\r\n", "Subject: kein Kopf\n", {}},
  });
}

TEST(MimeTextWalk, Rfc2231Parameters) {
  struct Row {
    const char* why;
    std::string_view header;
    const char* name;
    std::optional<std::string> expected;
  };
  const Row rows[] = {
      {"charset and percent-decoding", "attachment; filename*=UTF-8''%C3%A4rger.pdf", "filename", "\u00e4rger.pdf"},
      {"language part", "attachment; filename*=iso-8859-1'de'%E4rger.pdf", "filename", "\u00e4rger.pdf"},
      {"encoded continuations joined in order", "attachment; filename*1*=%A4rger.pdf; filename*0*=UTF-8''%C3",
       "filename", "\u00e4rger.pdf"},
      {"quoted continuations joined in order", "attachment; filename*0=\"Lange \"; filename*1=\"Namen.pdf\"",
       "filename", "Lange Namen.pdf"},
      {"mixed sections", "attachment; filename*0*=utf-8''Gr%C3%BC; filename*1=\"sse.txt\"", "filename",
       "Gr\u00fcsse.txt"},
      {"a gap ends the sections", "attachment; filename*0=a; filename*2=c", "filename", "a"},
      {"the extended form wins over the plain one", "attachment; filename=\"alt.pdf\"; filename*=utf-8''neu.pdf",
       "filename", "neu.pdf"},
      {"boundary*", "multipart/mixed; boundary*=''%3D_b", "boundary", "=_b"},
      {"the whole name: names is not name", "image/png; names=x", "name", std::nullopt},
      {"the whole name: filename is not name", "attachment; filename=x", "name", std::nullopt},
      {"a quoted value keeps its semicolon", "attachment; filename=\"a;b.pdf\"", "filename", "a;b.pdf"},
      {"an escaped quote does not end the value", "attachment; filename=\"a\\\";b\"; x=y", "filename", "a\\\";b"},
      {"a malformed percent stays", "attachment; filename*=utf-8''100%zu.pdf", "filename", "100%zu.pdf"},
      {"percent escapes in either case; a percent two digits cannot follow stays",
       "attachment; filename*=utf-8''%c3%A4%4", "filename", "\u00e4%4"},
      {"an escaped percent is not read again", "attachment; filename*=''%2541", "filename", "%41"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    EXPECT_EQ(MimeText::param(r.header, r.name), r.expected);
  }
  expectRows({{"a boundary given as boundary*",
               "Content-Type: multipart/mixed; boundary*=utf-8''%3D_b\r\n\r\n--=_b\r\n\r\nText\r\n--=_b--", "Text\n",
               {}}});
}

TEST(MimeTextWalk, DelimitersOnlyOnTheirOwnLines) {
  expectRows({
      {"a delimiter inside a line is text",
       kMixed + "--b\r\n\r\ntext with the --b in it\r\n--b--", "text with the --b in it\n", {}},
      {"a delimiter followed by other text is text", kMixed + "--b\r\n\r\nA\r\n--bx\r\nB\r\n--b--", "A\n--bx\nB\n", {}},
      {"the shorter of two boundaries does not match the longer one's lines",
       "Content-Type: multipart/mixed; boundary=\"==_\"\r\n\r\n--==_\r\n"
       "Content-Type: multipart/alternative; boundary=\"==_.REL\"\r\n\r\n--==_.REL\r\n\r\nInnen\r\n--==_.REL--\r\n"
       "--==_\r\nContent-Type: image/png; name=a.png\r\n\r\nx\r\n--==_--",
       "Innen\n", {"a.png"}},
      {"a closing delimiter followed by white space", kMixed + "--b\r\n\r\nA\r\n--b-- \r\n--b\r\n\r\nnie\r\n", "A\n", {}},
      {"an empty boundary is no boundary", "Content-Type: multipart/mixed; boundary=\"\"\r\n\r\n--\r\n\r\nText\r\n----",
       std::nullopt, {}},
      {"a delimiter at the very start of the body", kMixed + "--b\r\n\r\nA\r\n--b--", "A\n", {}},
  });
}

TEST(MimeTextWalk, EightBitHeaderText) {
  expectRows({
      {"a file name in windows-1252",
       kMixed + "--b\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=\"Fr\xf6sche.txt\"\r\n\r\nx\r\n--b--",
       std::nullopt, {"Fr\u00f6sche.txt"}},
      {"a name with windows-1252 quotes",
       kMixed + "--b\r\nContent-Type: application/pdf; name=\"\x84" "Angebot\x93.pdf\"\r\n\r\nx\r\n--b--", std::nullopt,
       {"\u201eAngebot\u201c.pdf"}},
      {"UTF-8 header text stays UTF-8",
       kMixed + "--b\r\nContent-Type: application/pdf; name=\"Fr\u00f6sche.pdf\"\r\n\r\nx\r\n--b--", std::nullopt,
       {"Fr\u00f6sche.pdf"}},
      {"one 8-bit line does not change the UTF-8 lines",
       kMixed + "--b\r\nX-Alt: \xe4\r\nContent-Type: application/pdf; name=\"\u00e4.pdf\"\r\n\r\nx\r\n--b--", std::nullopt,
       {"\u00e4.pdf"}},
  });
  EXPECT_EQ(MimeText::decodeEncodedWords("Fr\xf6sche =?utf-8?Q?=C3=A4?="), "Fr\u00f6sche \u00e4");
}

std::string nestedMessage(int levels) {
  std::string head;
  std::string tail;
  for (int i = 0; i < levels; ++i) {
    const std::string b = "b" + std::to_string(i) + "x";
    head += "Content-Type: multipart/mixed; boundary=" + b + "\n\n--" + b + "\n";
    tail = "\n--" + b + "--\n" + tail;
  }
  return head + "Content-Type: text/plain\n\ntief" + tail;
}

TEST(MimeTextWalk, NestingIsFollowedSixtyFourLevelsDeep) {
  EXPECT_EQ(MimeText::extract(nestedMessage(MimeText::kMaxNestingDepth)).plain, "tief\n");
  EXPECT_EQ(MimeText::extract(nestedMessage(MimeText::kMaxNestingDepth + 1)).plain, std::nullopt);
  // far deeper than the limit: ends without exhausting the stack
  EXPECT_EQ(MimeText::extract(nestedMessage(20000)), MimeText{});
}

TEST(MimeTextWalk, EachLevelTurnsCRLFIntoLFOnce) {
  // A run of CRs before an LF loses one CR per level that reads it.
  EXPECT_EQ(MimeText::extract("Content-Type: text/plain\r\n\r\nA\r\r\nB").plain, "A\r\nB");
  EXPECT_EQ(MimeText::extract("Content-Type: multipart/mixed; boundary=x\r\n\r\n"
                              "--x\r\nContent-Type: text/plain\r\n\r\nA\r\r\nB\r\r\r\n--x--")
                .plain,
            "A\nB\r\n");
  // quoted-printable soft breaks after the line ends are read: "=\r\r\n" is
  // "=\r\n" once the CR LF has become LF, and is a soft break as well
  EXPECT_EQ(MimeText::extract("Content-Transfer-Encoding: quoted-printable\r\n\r\n"
                              "ab=\r\ncd=\r\r\nef=\r\r\r\ngh=3D\r\n")
                .plain,
            "abcdef=\r\r\ngh=\n");
  EXPECT_EQ(MimeText::extract("Content-Type: multipart/mixed; boundary=x\r\n\r\n--x\r\n"
                              "Content-Transfer-Encoding: quoted-printable\r\n\r\nab=\r\r\ncd=\r\r\r\nef\r\n--x--")
                .plain,
            "abcdef\n");
  // headers and body are separated by LF, CR LF at the second level: one CR is
  // left after the first pass and removed by the second
  EXPECT_EQ(MimeText::extract("Content-Type: multipart/mixed; boundary=x\n\n"
                              "--x\nContent-Type: text/html\n\r\r\n<b>x</b>\n--x--")
                .html,
            "<b>x</b>\n");
}

TEST(MimeTextWalk, MalformedStructuresYieldLessText) {
  // empty input: a text/plain entity without body
  EXPECT_EQ(MimeText::extract("").plain, "");
  // multipart without boundary: a non-text part, nothing read
  EXPECT_EQ(MimeText::extract("Content-Type: multipart/mixed\n\n--x\n\nText\n"), MimeText{});
  // text part without an empty line: empty text
  EXPECT_EQ(MimeText::extract("Content-Type: text/plain").plain, "");
  // only a preamble, no delimiter
  EXPECT_EQ(MimeText::extract("Content-Type: multipart/mixed; boundary=x\n\nText"), MimeText{});
  // a nested multipart whose body starts right at its delimiter
  EXPECT_EQ(MimeText::extract(
                "Content-Type: multipart/mixed; boundary=a\n\n--a\n"
                "Content-Type: multipart/alternative; boundary=b\n\n--b\nContent-Type: text/plain\n\nX\n--b--\n--a--")
                .plain,
            "X\n");
  // empty boundary: no boundary, a non-text part
  EXPECT_EQ(MimeText::extract("Content-Type: multipart/mixed; boundary=\"\"\n\n--\nContent-Type: text/plain\n\nY\n----"),
            MimeText{});
  // an accented "/" makes another media type
  EXPECT_EQ(MimeText::extract("Content-Type: multipart/\u0301mixed; boundary=a\n\n--a\n\nX\n--a--"), MimeText{});
  // invalid bytes in the headers, boundary with U+FFFD
  EXPECT_EQ(MimeText::extract(
                "Content-Type: multipart/mixed; boundary=\xff\n\n--\xfe\nContent-Type: text/plain\n\nZ\n--\xff--")
                .plain,
            "Z\n");
}

}  // namespace
}  // namespace velkor
