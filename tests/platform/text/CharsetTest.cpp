// Windows-1252 by table and the declared charsets through ICU's converters.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/text/Text.h"

namespace platform::text {
namespace {

TEST(FromWindows1252, Table) {
  struct Row {
    const char* name;
    std::string in;
    // One undefined byte makes the whole text nullopt: "a\x81" does not give back the "a".
    std::optional<std::string> out;
  };
  // Literals are split after some hex escapes, as in "\xDF" "e", because a hex escape takes in all
  // hex digits that follow and would swallow the letter.
  const Row rows[] = {
      {"empty", "", ""},
      {"ascii", "Hallo", "Hallo"},
      {"latin-1 letters", "Gr\xFC\xDF" "e \xE4\xF6\xFC \xC4\xD6\xDC", "Grüße äöü ÄÖÜ"},
      {"euro sign", "5\xA0\x80", "5\u00A0\u20AC"},
      {"German quotes and ellipsis", "\x84Hallo\x93\x85", "\u201EHallo\u201C\u2026"},
      {"dashes", "\x96\x97", "\u2013\u2014"},
      {"last byte of the 0x80 block", "\x9F", "\u0178"},
      {"0xFF", "\xFF", "\u00FF"},
      {"undefined 0x81", "a\x81", std::nullopt},
      {"undefined 0x8D", "\x8D", std::nullopt},
      {"undefined 0x8F", "\x8F", std::nullopt},
      {"undefined 0x90", "\x90", std::nullopt},
      {"undefined 0x9D", "\x9D", std::nullopt},
      // Each UTF-8 byte of U+FFFD read as its own letter.
      {"UTF-8 replacement character", "\xEF\xBF\xBD", "\u00EF\u00BF\u00BD"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(fromWindows1252(row.in), row.out);
  }
}

TEST(FromWindows1252, AgreesWithIcuOnEveryDefinedByte) {
  for (int b = 0; b < 256; ++b) {
    // These five bytes have no character in the table, so fromWindows1252 gives nullopt for them,
    // as checked above. The other 251 must match the converter.
    if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) continue;
    SCOPED_TRACE(b);
    const std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(fromWindows1252(byte), decodeCharset(byte, "windows-1252"));
  }
}

TEST(DecodeCharset, Table) {
  struct Row {
    const char* name;
    std::string bytes;
    std::string charset;
    // nullopt stands for a charset name that cannot be used. Bytes that cannot be decoded do not
    // fail the call but appear as U+FFFD in the text.
    std::optional<std::string> out;
  };
  // In the truncated shift_jis row 0x93 0xFA gives the first character and the lone lead byte 0x96
  // becomes one U+FFFD. The utf-16 row begins with FF FE, which selects little-endian order and is
  // not part of the result. The name with a NUL has its length given as 7: if it were cut at the
  // NUL it would read "utf-8" and be accepted.
  const Row rows[] = {
      {"iso-8859-2 Polish and Czech letters", "\xA3\xF3" "d\xBC \xE8" "a\xB9", "iso-8859-2", "Łódź čaš"},
      {"iso-8859-15 euro sign", "\xA4", "iso-8859-15", "\u20AC"},
      {"windows-1250", "\x8A" "koda", "windows-1250", "Škoda"},
      {"koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4", "koi8-r", "Привет"},
      {"charset names are case-blind", "\xF0\xD2\xC9\xD7\xC5\xD4", "KOI8-R", "Привет"},
      {"shift_jis", "\x93\xFA\x96\x7B", "shift_jis", "日本"},
      // ICU's own substitute callback gives U+001A for these two.
      {"shift_jis truncated lead byte", "\x93\xFA\x96", "shift_jis", "日\uFFFD"},
      {"shift_jis undefined single byte", "a\xA0" "b", "shift_jis", "a\uFFFD" "b"},
      {"gb2312", "\xD6\xD0\xCE\xC4", "gb2312", "中文"},
      {"big5", "\xA4\xA4\xA4\xE5", "big5", "中文"},
      {"utf-16 with byte order mark", std::string("\xFF\xFE" "A\0\xE4\0", 6), "utf-16", "Aä"},
      {"utf-16be", std::string("\0A\0\xE4", 4), "utf-16be", "Aä"},
      {"utf-8 invalid byte", "a\xFF" "b", "utf-8", "a\uFFFD" "b"},
      {"us-ascii", "abc", "us-ascii", "abc"},
      {"unassigned byte in windows-1253", "\xD2", "windows-1253", "\uFFFD"},
      {"empty input", "", "iso-8859-2", ""},
      {"unknown name", "abc", "x-no-such-charset", std::nullopt},
      {"empty name", "abc", "", std::nullopt},
      {"name with NUL", "abc", std::string("utf-8\0x", 7), std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(decodeCharset(row.bytes, row.charset), row.out);
  }
}

TEST(EncodingForLabel, WhatwgLabelTable) {
  struct Row {
    const char* label;
    std::optional<std::string_view> encoding;
  };
  // Labels are matched without regard to ASCII case and with surrounding white space removed, as "
  // utf8\t" shows. The result is the encoding that the standard assigns, often a superset of what
  // the label says: latin1 and US-ASCII both give windows-1252. The standard assigns iso-2022-kr
  // to its replacement encoding; here it gives nullopt, just like an unknown label.
  const Row rows[] = {
      {"latin1", "windows-1252"},      {"US-ASCII", "windows-1252"},    {"iso-8859-1", "windows-1252"},
      {" utf8\t", "UTF-8"},             {"gb2312", "GBK"},               {"GB_2312-80", "GBK"},
      {"euc-kr", "EUC-KR"},            {"ks_c_5601-1987", "EUC-KR"},    {"iso-8859-9", "windows-1254"},
      {"utf-16", "UTF-16LE"},          {"sjis", "Shift_JIS"},           {"x-user-defined", "x-user-defined"},
      {"iso-2022-kr", std::nullopt},   {"x-no-such-label", std::nullopt}, {"", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(encodingForLabel(row.label), row.encoding);
  }
}

TEST(DecodeEncoding, AsTheEncodingStandardDecodes) {
  struct Row {
    const char* name;
    std::string bytes;
    std::string_view encoding;
    // A plain string, since this decoder has a result even for an unknown encoding name, which it
    // reads as UTF-8.
    std::string out;
  };
  // The first row differs from fromWindows1252 on purpose of the standard: 0x81 becomes the
  // control U+0081 instead of refusing the text. A byte order mark outranks the encoding passed in
  // and is left out of the result, so FE FF 00 E4 is read as big-endian although UTF-16LE was
  // asked for. In x-user-defined the bytes from 0x80 up map to U+F780 onwards.
  const Row rows[] = {
      {"windows-1252 undefined bytes are C1 controls", "\x81\x8D\x8F\x90\x9D", "windows-1252",
       "\u0081\u008D\u008F\u0090\u009D"},
      {"windows-1252 letters", "Gr\xFC\xDF" "e \x80", "windows-1252", "Grüße €"},
      {"GBK", "\x81\x40", "GBK", "\u4E02"},
      {"EUC-KR as windows-949", "\x81\x41", "EUC-KR", "\uAC02"},
      {"UTF-8 byte order mark decides", "\xEF\xBB\xBF\xC3\xA4", "windows-1252", "ä"},
      {"UTF-16BE byte order mark decides", std::string("\xFE\xFF\0\xE4", 4), "UTF-16LE", "ä"},
      {"x-user-defined", "a\x80", "x-user-defined", "a\uF780"},
      {"unknown encoding reads as UTF-8", "a\xFF", "no-such", "a\uFFFD"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(decodeEncoding(row.bytes, row.encoding), row.out);
  }
}

}  // namespace
}  // namespace platform::text
