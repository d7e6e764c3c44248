// UTF-8 validation and repair with one U+FFFD per maximal subpart.
#include <gtest/gtest.h>

#include <unicode/unistr.h>

#include <random>
#include <string>

#include "platform/text/Text.h"

namespace platform::text {
namespace {

// Checks utf8WithReplacement and isValidUTF8 together, on the rule that repair leaves a string
// unchanged exactly when it is valid. A table pins named cases to hand-written results, random
// byte strings are compared with ICU as an independent reference, and a large body shows that
// sparse bad bytes do not disturb the valid text around them. The tests share only the replacement
// character held here.
constexpr const char* kR = "\uFFFD";

TEST(Utf8WithReplacement, Table) {
  struct Row {
    const char* name;
    // A std::string carries its own length, so the row with an embedded NUL is tested on all three
    // bytes instead of ending after "a".
    std::string in;
    std::string out;
  };
  const std::string r = kR;
  // A cut-off sequence gives one mark as long as its bytes could still begin a valid character: E2
  // 82 gives one. E0 must be followed by A0 to BF, so in E0 80 AF the lead stands alone and the
  // two stray continuation bytes add one mark each, three in all.
  const Row rows[] = {
      {"empty", "", ""},
      {"ascii", "Hallo Welt", "Hallo Welt"},
      {"valid multi-byte", "Grüße \u20AC \U0001F600", "Grüße \u20AC \U0001F600"},
      {"0xFF", "a\xFF" "b", "a" + r + "b"},
      {"0xFE 0xFF", "\xFE\xFF", r + r},
      {"lone continuation byte", "\x80", r},
      {"two continuation bytes", "\x80\xBF", r + r},
      {"truncated two-byte at end", "ab\xC3", "ab" + r},
      {"truncated three-byte at end", "\xE2\x82", r},
      {"truncated four-byte at end", "\xF0\x9F\x98", r},
      {"truncated three-byte before ASCII", "\xE2\x82z", r + "z"},
      {"truncated four-byte before a valid letter", "\xF0\x9F\xC3\xA4", r + "ä"},
      {"overlong slash (C0 AF)", "\xC0\xAF", r + r},
      {"overlong three-byte (E0 80 AF)", "\xE0\x80\xAF", r + r + r},
      {"overlong four-byte (F0 80 80 AF)", "\xF0\x80\x80\xAF", r + r + r + r},
      {"encoded high surrogate (ED A0 80)", "\xED\xA0\x80", r + r + r},
      {"encoded surrogate pair", "\xED\xA0\xBD\xED\xB8\x80", r + r + r + r + r + r},
      {"above U+10FFFF (F4 90 80 80)", "\xF4\x90\x80\x80", r + r + r + r},
      {"F5 lead", "\xF5\x80", r + r},
      {"last valid code point", "\xF4\x8F\xBF\xBF", "\U0010FFFF"},
      {"lead byte followed by lead byte", "\xC3\xC3\xA4", r + "ä"},
      {"invalid between long ASCII runs", "abcdefghijklmnop\xFFqrstuvwxyz0123456789", "abcdefghijklmnop" + r + "qrstuvwxyz0123456789"},
      {"NUL is valid", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(utf8WithReplacement(row.in), row.out);
    EXPECT_EQ(isValidUTF8(row.in), row.in == row.out);
    EXPECT_TRUE(isValidUTF8(row.out));
  }
}

TEST(Utf8WithReplacement, AgreesWithIcuOnRandomBytes) {
  // ICU's UTF-8 conversion applies the same maximal-subpart rule; random
  // strings over the bytes that matter for it probe every lead/trail pairing.
  const unsigned char interesting[] = {'a',  0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                       0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
  // The fixed seed makes a failing round repeatable with the same standard library.
  std::mt19937 random(1252);
  std::uniform_int_distribution<std::size_t> pick(0, sizeof interesting - 1);
  std::uniform_int_distribution<std::size_t> length(0, 12);
  for (int round = 0; round < 20000; ++round) {
    std::string bytes;
    const std::size_t n = length(random);
    for (std::size_t i = 0; i < n; ++i) bytes.push_back(static_cast<char>(interesting[pick(random)]));
    std::string viaIcu;
    icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size()))).toUTF8String(viaIcu);
    ASSERT_EQ(utf8WithReplacement(bytes), viaIcu) << testing::PrintToString(bytes);
    ASSERT_EQ(isValidUTF8(bytes), viaIcu == bytes) << testing::PrintToString(bytes);
  }
}

TEST(Utf8WithReplacement, LargeMixedInputKeepsEveryValidByte) {
  // A multi-megabyte body with sparse Latin-1 bytes, as an 8-bit mail sends.
  std::string in;
  std::string expected;
  // FC can never begin a character, and DF begins a two-byte one that the following "e" cuts off,
  // so each line gains two marks while its valid ä stays.
  for (int i = 0; i < 50000; ++i) {
    in += "Zeile mit Umlauten: Gr\xFC\xDF" "e und \u00E4 ok\n";
    expected += "Zeile mit Umlauten: Gr" + std::string(kR) + kR + "e und \u00E4 ok\n";
  }
  EXPECT_EQ(utf8WithReplacement(in), expected);
  EXPECT_FALSE(isValidUTF8(in));
  EXPECT_TRUE(isValidUTF8(expected));
}

}  // namespace
}  // namespace platform::text
