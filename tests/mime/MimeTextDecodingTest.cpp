// Transfer and charset decoding: part bodies, quoted-printable and encoded
// words, with the charset rule they share.
#include <gtest/gtest.h>

#include "mime/MimeText.h"

namespace velkor {
namespace {

// MimeText::decode works in two steps: it undoes the transfer encoding, then reads the resulting
// bytes in the charset and returns UTF-8. The rows vary one step or both, so a failing row shows
// which step to look at.
TEST(MimeTextDecoding, DecodeBodies) {
  struct Row {
    const char* why;
    std::string body;
    // An absent value is std::nullopt, which differs from an empty string. With no charset the
    // bytes read as UTF-8, so the lone byte F6 in "K\xf6ln" becomes U+FFFD.
    std::optional<std::string_view> encoding;
    std::optional<std::string_view> charset;
    std::string expected;
  };
  // In "=E4=80" the escapes give the bytes E4 80, and Windows-1252 turns them into a-umlaut and
  // the euro sign. Under UTF-8 a lone E4 is an incomplete sequence and becomes U+FFFD. The literal
  // after \x81 is split because a hex escape takes in every hex digit that follows, and "a" is
  // one.
  const Row rows[] = {
      {"no encoding, no charset: as is", "Gr\u00fc\u00dfe\n", std::nullopt, std::nullopt, "Gr\u00fc\u00dfe\n"},
      {"encoding in any case", "SGFsbG8=", "BASE64", std::nullopt, "Hallo"},
      {"base64 in lines of 76 with LF",
       "SGFsbG8gV2VsdCwgZGllcyBpc3QgZWluIGxhbmdlciBUZXh0LCBkZXIgaW4gWmVpbGVuIHp1IDc2\nIFplaWNoZW4gdW1icm9jaGVuIHdpcmQu"
       "\n",
       "base64", std::nullopt, "Hallo Welt, dies ist ein langer Text, der in Zeilen zu 76 Zeichen umbrochen wird."},
      {"base64 with CR LF, tabs and a no-break space", "SGFs\r\n\tbG8=\u00a0\u2028", "base64", "utf-8", "Hallo"},
      {"base64 without final padding", "SGFsbG8", "base64", std::nullopt, "Hallo"},
      {"unknown encoding: as is", "=E4", "x-unknown", std::nullopt, "=E4"},
      {"qp UTF-8", "=C3=A4", "quoted-printable", "utf-8", "\u00e4"},
      {"qp ISO 8859-1 through Windows-1252", "=E4=80", "quoted-printable", "ISO-8859-1", "\u00e4\u20ac"},
      {"qp invalid UTF-8", "=E4", "quoted-printable", "utf-8", "\ufffd"},
      {"qp soft line break", "lang=\nzeile", "Quoted-Printable", std::nullopt, "langzeile"},
      {"8-bit Latin-1 read from its bytes", "K\xf6ln", "8bit", "latin1", "K\u00f6ln"},
      {"8-bit bytes under UTF-8", "K\xf6ln", std::nullopt, std::nullopt, "K\ufffdln"},
      {"Windows-1252 undefined byte is its C1 control",
       "\x81"
       "a\xc3\xa4",
       std::nullopt, "windows-1252", "\u0081a\u00c3\u00a4"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    EXPECT_EQ(MimeText::decode(r.body, r.encoding, r.charset), r.expected);
  }
}

// Each named charset is checked by two routes, as a raw body and as a Q encoded word, so that
// bodies and header text cannot drift apart in how they read a label.
TEST(MimeTextDecoding, CharsetRule) {
  struct Row {
    std::string_view charset;
    // This has to be std::string because the UTF-16 rows hold zero bytes. They pass an explicit
    // length, since construction from a plain literal would stop at the first zero.
    std::string bytes;
    std::string expected;
  };
  // The bytes are chosen so that a wrong charset shows. A4 is the euro sign in ISO 8859-15 but the
  // currency sign in Windows-1252, and A3 is U+0141 in ISO 8859-2 but the pound sign in
  // Windows-1252. In the utf-16 row FE FF marks big-endian order, so 00 E4 is U+00E4.
  const Row rows[] = {
      // the names of ISO 8859-1 and "1252" names read as Windows-1252 (0x80 is the euro sign)
      {"iso-8859-1", "\xe4\x80", "\u00e4\u20ac"},
      {"ISO_8859-1:1987", "\xe4\x80", "\u00e4\u20ac"},
      {"latin1", "\xe4\x80", "\u00e4\u20ac"},
      {"l1", "\xe4\x80", "\u00e4\u20ac"},
      {"windows-1252", "\xe4\x80", "\u00e4\u20ac"},
      {"cp1252", "\xe4\x80", "\u00e4\u20ac"},
      {"x-mac-1252-whatever", "\xe4\x80", "\u00e4\u20ac"},
      // UTF-8 reads as UTF-8 with replacement, US-ASCII (a label of windows-1252) as windows-1252
      {"utf-8", "\xc3\xa4\xe4", "\u00e4\ufffd"},
      {"UTF8", "\xc3\xa4", "\u00e4"},
      {"US-ASCII", "abc", "abc"},
      // every other charset ICU knows is decoded with that charset
      {"iso-8859-15", "\xa4", "\u20ac"},
      {"iso-8859-2", "\xa3\xb3", "\u0141\u0142"},
      {"windows-1250", "\x8a", "\u0160"},
      {"koi8-r", "\xf0\xd2\xc9\xd7\xc5\xd4", "\u041f\u0440\u0438\u0432\u0435\u0442"},
      {"utf-16", std::string("\xfe\xff\x00\xe4", 4), "\u00e4"},
      {"utf-16le", std::string("\xe4\x00", 2), "\u00e4"},
      {"shift_jis", "\x82\xa0", "\u3042"},
      {"big5", "\xa4\xa4", "\u4e2d"},
      {"gb2312", "\xd6\xd0", "\u4e2d"},
      // unknown names: "8859" reads as Windows-1252, anything else as UTF-8
      {"x-iso-8859-99", "\xe4", "\u00e4"},
      {"x-unbekannt", "\xe4", "\ufffd"},
      {"", "\xc3\xa4", "\u00e4"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.charset));
    // Without a transfer encoding the bytes reach the charset step unchanged.
    EXPECT_EQ(MimeText::decode(r.bytes, std::nullopt, r.charset), r.expected);
    // encoded words follow the same rule
    if (!r.charset.empty()) {
      std::string payload;
      // Every byte is escaped, printable ones too, so no "?", "_" or "=" among them can be taken
      // for syntax of the word.
      for (const char c : r.bytes) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        // Where char is signed, E4 would be negative and index outside kHex. As unsigned it gives
        // 14 and 4, hence "=E4".
        const auto b = static_cast<unsigned char>(c);
        payload += {'=', kHex[b >> 4], kHex[b & 15]};
      }
      EXPECT_EQ(MimeText::decodeEncodedWords("=?" + std::string(r.charset) + "?Q?" + payload + "?="), r.expected);
    }
  }
  // Unescaped letters may stand between escapes: the word holds the bytes A3 F3, a plain "d" and
  // BF.
  EXPECT_EQ(MimeText::decodeEncodedWords("=?iso-8859-2?Q?=A3=F3d=BF?="), "\u0141\u00f3d\u017c");
  // The base64 payload decodes to F0 D2 C9 D7 C5 D4, the same bytes as in the koi8-r row above.
  EXPECT_EQ(MimeText::decodeEncodedWords("=?koi8-r?B?8NLJ18XU?="), "\u041f\u0440\u0438\u0432\u0435\u0442");
}

// quotedPrintable returns bytes and applies no charset, which is why F6 comes out unchanged here
// although it is not valid UTF-8.
TEST(MimeTextDecoding, QuotedPrintable) {
  struct Row {
    const char* why;
    std::string in;
    std::string expected;
  };
  // A "=" without two hex digits after it is copied alone, and reading resumes at the very next
  // byte. So "==41" keeps the first "=" and decodes "=41" to "A". In "==\r\n\r\n" removing the
  // soft break leaves a new "=\r\n", which must stay: removal is not repeated on text it has
  // joined.
  const Row rows[] = {
      {"escapes in both cases", "a=3Db=3dc", "a=b=c"},
      {"soft line break LF", "ab=\ncd", "abcd"},
      {"soft line break CR LF", "ab=\r\ncd", "abcd"},
      {"= at the end", "ab=", "ab="},
      {"= second to last", "ab=4", "ab=4"},
      {"invalid escape copied, following bytes read normally", "=G1=41", "=G1A"},
      {"escape of =", "==41", "=A"},
      {"a sign is no hexadecimal digit", "=+F", "=+F"},
      {"minus zero stays", "=-0", "=-0"},
      {"minus with another digit", "=-1", "=-1"},
      {"non-ASCII after =", "=\xc3\xa4", "=\xc3\xa4"},
      {"8-bit bytes pass through", "K\xf6ln", "K\xf6ln"},
      {"soft break removed before CR LF pass", "==\r\n\r\n", "=\r\n"},
      {"empty", "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    EXPECT_EQ(MimeText::quotedPrintable(r.in), r.expected);
  }
}

TEST(MimeTextDecoding, EncodedWords) {
  struct Row {
    const char* why;
    std::string in;
    std::string expected;
  };
  const Row rows[] = {
      {"no =?: unchanged", "Bericht.pdf", "Bericht.pdf"},
      {"no complete word: unchanged", "=?utf-8?Q?offen", "=?utf-8?Q?offen"},
      {"B", "=?UTF-8?B?w4RyZ2Vy?=.pdf", "\u00c4rger.pdf"},
      {"Q with underscores", "=?utf-8?q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln?=", "Gr\u00fc\u00dfe aus K\u00f6ln"},
      {"Q ISO 8859-1", "=?ISO-8859-1?Q?=E4?=", "\u00e4"},
      {"same payload as UTF-8", "=?utf-8?Q?=E4?=", "\ufffd"},
      {"space between words dropped", "=?utf-8?Q?a?= =?utf-8?Q?b?=", "ab"},
      {"adjacent words", "=?utf-8?Q?a?==?utf-8?Q?b?=", "ab"},
      {"bad base64 gives empty text", "x=?utf-8?B?*?=y", "xy"},
      {"empty payload",
       "=?utf-8?Q?"
       "?=",
       ""},
      {"empty charset does not match", "=??Q?a?=", "=??Q?a?="},
      {"unknown letter does not match", "=?utf-8?X?a?=", "=?utf-8?X?a?="},
      {"failed start, later word found", "=?=?utf-8?Q?x?=", "=?x"},
      {"text around kept", "Anhang: =?utf-8?Q?=C3=84?= (1)", "Anhang: \u00c4 (1)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    EXPECT_EQ(MimeText::decodeEncodedWords(r.in), r.expected);
  }
}

// Charset labels as browsers and mail programs read them (the WHATWG
// label table and its decoders); names the table does not know keep the
// rule above.
TEST(MimeTextDecoding, CharsetLabelsAsBrowsersReadThem) {
  struct Row {
    const char* why;
    std::string_view charset;
    std::string bytes;
    std::string expected;
  };
  // Several rows use bytes outside the narrow charset the label names. 81 40 is no GB 2312
  // character, so U+4E02 appears only if the wider GBK is used; 81 41 does the same for EUC-KR.
  // The bytes EF BB BF override the declared iso-8859-2 and are themselves dropped. E4 00 without
  // a mark must give U+00E4, where big-endian order would give U+E400.
  const Row rows[] = {
      {"gb2312 decodes as GBK", "gb2312", "\x81\x40\xd6\xd0", "\u4e02\u4e2d"},
      {"GB_2312-80 decodes as GBK", "GB_2312-80", "\x81\x40", "\u4e02"},
      {"euc-kr decodes as windows-949", "euc-kr", "\x81\x41\xb0\xa1", "\uac02\uac00"},
      {"ks_c_5601-1987 decodes as windows-949", "ks_c_5601-1987", "\x81\x41", "\uac02"},
      {"iso-8859-1 decodes as windows-1252", "iso-8859-1", "\x80\x93", "\u20ac\u201c"},
      {"us-ascii with 8-bit bytes decodes as windows-1252", "us-ascii", "Gr\xfc\xdf" "e", "Gr\u00fc\u00dfe"},
      {"the five undefined windows-1252 bytes are C1 controls", "windows-1252",
       "\x81\x8d\x8f\x90\x9d\xe4", "\u0081\u008d\u008f\u0090\u009d\u00e4"},
      {"one undefined byte does not spoil the body", "iso-8859-1", "K\xf6ln\x81", "K\u00f6ln\u0081"},
      {"label with white space and capitals", " Latin1 ", "\xe4", "\u00e4"},
      {"utf-16 without byte order mark is little-endian", "utf-16", std::string("\xe4\x00", 2), "\u00e4"},
      {"a byte order mark decides", "iso-8859-2", "\xef\xbb\xbf\xc3\xa4", "\u00e4"},
      {"x-mac-cyrillic", "x-mac-cyrillic", "\x8f", "\u041f"},
      {"shift_jis as windows-31j", "sjis", "\x87\x40", "\u2460"},
      {"unknown to the table, known to ICU", "ibm-1047", "\xc1", "A"},
      {"unknown to both, with 8859", "x-iso-8859-99", "\x81", "\u0081"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    EXPECT_EQ(MimeText::decode(r.bytes, std::nullopt, r.charset), r.expected);
  }
}

// Transfer encodings decoded as mail readers decode them.
TEST(MimeTextDecoding, LenientTransferEncodings) {
  struct Row {
    const char* why;
    std::string body;
    std::string_view encoding;
    std::string expected;
  };
  // In "YWI=Y2Q=" the first "=" ends a group holding "ab", and decoding starts afresh for "cd". In
  // "SGFsbG8hQ" the last Q carries six bits, too few for a byte, and is dropped. A uuencoded line
  // begins with its length plus 32: "*" is 42, so 10 bytes, and "#" is 35, so 3.
  const Row rows[] = {
      {"base64 skips a character outside the alphabet", "SGFs*bG8=", "base64", "Hallo"},
      {"base64 skips 8-bit bytes", "SGFs\xe4" "bG8=", "base64", "Hallo"},
      {"base64 joins padded chunks", "YWI=Y2Q=", "base64", "abcd"},
      {"base64 joins padded lines", "YWI=\r\nY2Q=\r\n", "base64", "abcd"},
      {"base64 decodes a partial last group", "SGFsbG8gV2VsdA", "base64", "Hallo Welt"},
      {"base64 drops a single last character", "SGFsbG8hQ", "base64", "Hallo!"},
      {"encoding with a comment", "K=C3=B6ln", "quoted-printable (Umlaute)", "K\u00f6ln"},
      {"encoding with white space", "SGFsbG8=", " base64 ", "Hallo"},
      {"quoted-printable: sign is no escape", "a=+Fb=-0c", "quoted-printable", "a=+Fb=-0c"},
      {"quoted-printable: lower-case hex is an escape", "=c3=a4", "quoted-printable", "\u00e4"},
      {"x-uuencode", "begin 644 gruss.txt\n*2&%L;&\\@5V5L=```\n`\nend\n", "x-uuencode", "Hallo Welt"},
      {"x-uuencode with CR LF", "begin 644 a.txt\r\n#86)C\r\n`\r\nend\r\n", "X-UUENCODE", "abc"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    // The charset stays fixed at UTF-8, so a difference between rows comes from the transfer
    // encoding.
    EXPECT_EQ(MimeText::decode(r.body, r.encoding, "utf-8"), r.expected);
  }
}

// Adjacent encoded words: the white space between them is no text, and the
// bytes of words in one charset are decoded together.
TEST(MimeTextDecoding, AdjacentEncodedWords) {
  struct Row {
    const char* why;
    std::string in;
    std::string expected;
  };
  // In the Q row with "a=C3" and "=A4b" the bytes C3 and A4 form one character only when joined
  // before charset decoding; decoded word by word, each would become U+FFFD. Words in different
  // charsets cannot be joined like this, yet the space between them still goes. A suffix such as
  // "*de" is not part of the charset name.
  const Row rows[] = {
      {"a character split across two B words", "=?UTF-8?B?U29saWRhcm5vxZs=?= =?UTF-8?B?xIc=?=",
       "Solidarno\u015b\u0107"},
      {"a character split across two Q words", "=?UTF-8?Q?a=C3?= =?UTF-8?Q?=A4b?=", "a\u00e4b"},
      {"folded between the words", "=?utf-8?Q?Gr=C3=BC?=\r\n\t=?utf-8?Q?=C3=9Fe?=", "Gr\u00fc\u00dfe"},
      {"charset names compared without case", "=?UTF-8?Q?=C3?= =?utf-8?Q?=A4?=", "\u00e4"},
      {"two charsets: each decoded, space dropped", "=?iso-8859-1?Q?=E4?= =?utf-8?Q?=C3=B6?=", "\u00e4\u00f6"},
      {"space between a word and text stays", "=?utf-8?Q?Gr=C3=BC=C3=9Fe?= aus K\u00f6ln", "Gr\u00fc\u00dfe aus K\u00f6ln"},
      {"text between two words stays", "=?utf-8?Q?a?= und =?utf-8?Q?b?=", "a und b"},
      {"a language after the charset", "=?utf-8*de?Q?=C3=A4?=", "\u00e4"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    EXPECT_EQ(MimeText::decodeEncodedWords(r.in), r.expected);
  }
}

}  // namespace
}  // namespace velkor
