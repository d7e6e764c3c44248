// Case mapping, canonical equivalence, user-perceived characters, white
// space, trimming and splitting.
#include <gtest/gtest.h>

#include <unicode/uloc.h>

#include <string>
#include <vector>

#include "platform/text/Text.h"

namespace platform::text {
namespace {

TEST(CaseMapping, FullRootLocaleMappings) {
  struct Row {
    const char* name;
    std::string in;
    std::string upper;
    std::string lower;
  };
  // Mappings work on whole strings, not on single characters: the sharp s becomes two letters, and
  // a capital sigma lowers to the final form at the end of a word. Neither direction undoes the
  // other, as "straße" uppercased and lowered again would give "strasse".
  const Row rows[] = {
      {"ascii", "Hello, World 42", "HELLO, WORLD 42", "hello, world 42"},
      {"umlauts", "Müller Ärger", "MÜLLER ÄRGER", "müller ärger"},
      {"sharp s expands", "straße", "STRASSE", "straße"},
      {"capital sharp s lowers to sharp s", "\u1E9E", "\u1E9E", "ß"},
      // Root locale: no Turkish dotless i, whatever the user's locale.
      {"dotted capital I lowers with combining dot", "\u0130", "\u0130", "i\u0307"},
      {"latin i uppercases to I", "istanbul", "ISTANBUL", "istanbul"},
      {"final sigma", "\u039F\u0394\u039F\u03A3", "\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},
      {"combining mark kept", "e\u0301", "E\u0301", "e\u0301"},
      {"ligature expands", "\uFB01", "FI", "\uFB01"},
      {"empty", "", "", ""},
      {"invalid byte reads as U+FFFD", "a\xFF", "A\uFFFD", "a\uFFFD"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(uppercased(row.in), row.upper);
    EXPECT_EQ(lowercased(row.in), row.lower);
  }
}

TEST(CaseMapping, IndependentOfProcessLocale) {
  // Copied into a string, because the default is changed below and has to be put back at the end.
  const std::string previous = uloc_getDefault();
  UErrorCode status = U_ZERO_ERROR;
  uloc_setDefault("tr_TR", &status);
  // Without the Turkish default in force the checks below would pass and prove nothing. Turkish
  // rules would turn "i" into a dotted capital and "I" into a dotless small letter.
  ASSERT_TRUE(U_SUCCESS(status));
  EXPECT_EQ(uppercased("i"), "I");
  EXPECT_EQ(lowercased("I"), "i");
  EXPECT_EQ(uppercased("ümit"), "ÜMIT");
  EXPECT_EQ(lowercased("ÜMIT"), "ümit");
  // The default locale belongs to the whole process, so later tests would otherwise run under
  // Turkish rules. The EXPECT checks above do not end the test, so this line is reached even when
  // one of them fails.
  uloc_setDefault(previous.c_str(), &status);
}

TEST(CanonicallyEqual, Table) {
  struct Row {
    const char* name;
    std::string a;
    std::string b;
    bool equal;
  };
  // Equality is by canonical equivalence: composed and decomposed forms are equal, and marks above
  // and below a letter may come in either order. The ligature has only a compatibility mapping to
  // "fi" and so stays different.
  const Row rows[] = {
      {"identical", "Müller", "Müller", true},
      {"decomposed e acute", "e\u0301", "\u00E9", true},
      {"decomposed umlaut in a word", "Mu\u0308ller", "M\u00FCller", true},
      {"combining marks reordered", "a\u0323\u0301", "a\u0301\u0323", true},
      {"angstrom sign", "\u212B", "\u00C5", true},
      {"different case", "müller", "Müller", false},
      {"compatibility only (ligature)", "\uFB01", "fi", false},
      {"ascii different", "abc", "abd", false},
      {"empty vs combining", "", "\u0301", false},
      {"both empty", "", "", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(canonicallyEqual(row.a, row.b), row.equal);
    // Both orders are compared, as the result must not depend on which side is decomposed.
    EXPECT_EQ(canonicallyEqual(row.b, row.a), row.equal);
  }
}

TEST(Characters, CountAndFirst) {
  struct Row {
    const char* name;
    std::string text;
    std::size_t count;
    std::string first;
  };
  // Counts what a reader sees as one character, not code points: the family is five code points
  // joined into one, the flag is two, and CR LF counts once while LF CR counts twice. Each invalid
  // byte counts by itself.
  const Row rows[] = {
      {"empty", "", 0, ""},
      {"ascii", "abc", 3, "a"},
      {"combining acute", "e\u0301x", 2, "e\u0301"},
      {"two combining marks", "a\u0323\u0301", 1, "a\u0323\u0301"},
      {"CR LF is one character", "\r\nx", 2, "\r\n"},
      {"LF CR is two", "\n\r", 2, "\n"},
      {"umlaut precomposed", "ümit", 4, "ü"},
      {"emoji with skin tone", "\U0001F44D\U0001F3FDok", 3, "\U0001F44D\U0001F3FD"},
      {"flag pair", "\U0001F1E9\U0001F1EA", 1, "\U0001F1E9\U0001F1EA"},
      {"family zwj sequence", "\U0001F468\u200D\U0001F469\u200D\U0001F467", 1,
       "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
      {"hangul jamo syllable", "\u1100\u1161\u11A8", 1, "\u1100\u1161\u11A8"},
      {"invalid bytes", "\xFF\xFE", 2, "\xFF"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(characterCount(row.text), row.count);
    const std::string_view first = firstCharacter(row.text);
    EXPECT_EQ(std::string(first), row.first);
    // Compares addresses, so a copy with equal content would fail. It holds for the empty text
    // too, where the view has length 0 but still points at the argument. The view is usable only
    // as long as that string lives.
    EXPECT_EQ(first.data(), row.text.data()) << "a view into the argument";
  }
}

TEST(Characters, BoundariesAndNFC) {
  struct Row {
    std::string text;
    std::size_t offset;
    bool boundary;
  };
  const Row rows[] = {
      {"ab", 0, true},           {"ab", 1, true},          {"ab", 2, true},
      {"e\u0301x", 1, false},    {"e\u0301x", 3, true},    {"\u00e4x", 1, false},
      {"\r\nx", 1, false},       {"\U0001F1E9\U0001F1EA", 4, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text + " @" + std::to_string(row.offset));
    EXPECT_EQ(isCharacterBoundary(row.text, row.offset), row.boundary);
  }
  EXPECT_EQ(normalizedNFC("e\u0301"), "\u00e9");
  EXPECT_EQ(normalizedNFC("\u212a"), "K");  // the Kelvin sign
  EXPECT_EQ(normalizedNFC("abc"), "abc");
  // Normalising can lengthen invalid input: one bad byte becomes the three bytes of U+FFFD.
  EXPECT_EQ(normalizedNFC("\xff"), "\ufffd");
}

TEST(AsciiRules, CaseHexAndUTF8) {
  EXPECT_TRUE(equalsIgnoringASCIICase("Content-Type", "content-TYPE"));
  // In UTF-8 the two letters are C3 84 and C3 A4, which differ just in the bit that separates
  // ASCII cases. Folding that bit without checking for a letter would make them equal.
  EXPECT_FALSE(equalsIgnoringASCIICase("\u00c4", "\u00e4"));  // only ASCII letters fold
  EXPECT_FALSE(equalsIgnoringASCIICase("ab", "abc"));
  EXPECT_EQ(asciiLowercased("Stra\u00dfE"), "stra\u00dfe");
  // Goes through all byte values, including those from 128 up, which are negative where char is
  // signed. Whatever is in neither digit table must give -1, and both "f" and "F" give 15.
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    const char* digits = "0123456789abcdef";
    const char* upper = "0123456789ABCDEF";
    int expected = -1;
    for (int d = 0; d < 16; ++d) {
      if (ch == digits[d] || ch == upper[d]) expected = d;
    }
    EXPECT_EQ(hexDigitValue(ch), expected) << c;
  }
  std::string euro;
  appendUTF8(euro, U'\u20ac');
  EXPECT_EQ(euro, "\xE2\x82\xAC");
  // Covers each encoded length from one to four bytes, with the last code points that fit into
  // two, three and four bytes among them.
  for (const char32_t c : {U'A', U'\u00e4', U'\u07FF', U'\uFFFF', U'\U0001F600', U'\U0010FFFF'}) {
    std::string out;
    appendUTF8(out, c);
    const CodePointAt at = codePointAt(out, 0);
    EXPECT_TRUE(at.valid);
    EXPECT_EQ(at.codePoint, c);
    // The decoder must use up exactly what the encoder wrote.
    EXPECT_EQ(at.length, out.size());
  }
}

TEST(Whitespace, Classes) {
  struct Row {
    const char* name;
    char32_t c;
    bool whitespace;
    bool orNewline;
  };
  // A line break belongs only to the wider class, and the zero width space to neither. The last
  // value lies just above U+10FFFF, the highest code point, and must simply give false.
  const Row rows[] = {
      {"space", U' ', true, true},
      {"tab", U'\t', true, true},
      {"no-break space", 0x00A0, true, true},
      {"ideographic space", 0x3000, true, true},
      {"em space", 0x2003, true, true},
      {"narrow no-break space", 0x202F, true, true},
      {"line feed", U'\n', false, true},
      {"carriage return", U'\r', false, true},
      {"vertical tab", 0x0B, false, true},
      {"form feed", 0x0C, false, true},
      {"next line", 0x0085, false, true},
      {"line separator", 0x2028, false, true},
      {"paragraph separator", 0x2029, false, true},
      {"zero width space is not white space", 0x200B, false, false},
      {"letter", U'a', false, false},
      {"beyond Unicode", 0x110000, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(isWhitespace(row.c), row.whitespace);
    EXPECT_EQ(isWhitespaceOrNewline(row.c), row.orNewline);
  }
}

TEST(Trimming, Table) {
  struct Row {
    const char* name;
    std::string in;
    std::string whitespace;
    std::string whitespaceAndNewlines;
  };
  // Trimming stops at the first character outside the class, so in "\n Hans \r\n" the narrow form
  // removes nothing: the spaces lie behind line breaks. A no-break space is the bytes C2 A0, and a
  // lone C2 or an extra A0 at the end is not one. Such a byte stays and also shields the space
  // before it.
  const Row rows[] = {
      {"nothing to trim", "Hans", "Hans", "Hans"},
      {"spaces and tabs", " \tHans Peter\t ", "Hans Peter", "Hans Peter"},
      {"no-break and ideographic spaces", "\u00A0\u3000Hans\u3000\u00A0", "Hans", "Hans"},
      {"line breaks stay for white space", "\n Hans \r\n", "\n Hans \r\n", "Hans"},
      {"line separator", "\u2028Hans\u2029", "\u2028Hans\u2029", "Hans"},
      {"only white space", " \t\u00A0", "", ""},
      {"only line breaks", "\n\r\n", "\n\r\n", ""},
      {"empty", "", "", ""},
      {"inner space kept", "a  b", "a  b", "a  b"},
      {"combining mark after space is kept", "x \u0301", "x \u0301", "x \u0301"},
      {"invalid bytes are not space", " \xC2", "\xC2", "\xC2"},
      {"truncated no-break space at end", "a \xC2", "a \xC2", "a \xC2"},
      {"stray continuation byte after no-break space", "a\u00A0\xA0", "a\u00A0\xA0", "a\u00A0\xA0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(trimmingWhitespace(row.in), row.whitespace);
    EXPECT_EQ(trimmingWhitespaceAndNewlines(row.in), row.whitespaceAndNewlines);
  }
}

using Pieces = std::vector<std::string_view>;

TEST(Split, Table) {
  struct Row {
    const char* name;
    std::string text;
    std::string separator;
    // Views of string literals, which live as long as the program; the comparison is by content,
    // not by address.
    Pieces dropped;
    Pieces kept;
  };
  // With empty pieces kept, n separators give n + 1 pieces: ",a,,b," has four commas and five
  // pieces. Separators are found from the left without overlap, so "a--b---c" leaves "-c" at the
  // end. An empty separator cuts nowhere and returns the text whole.
  const Row rows[] = {
      {"address", "hans@mueller.de", "@", {"hans", "mueller.de"}, {"hans", "mueller.de"}},
      {"no separator", "info", "@", {"info"}, {"info"}},
      {"only separators", "@@", "@", {}, {"", "", ""}},
      {"empty text", "", "@", {}, {""}},
      {"leading and trailing", ",a,,b,", ",", {"a", "b"}, {"", "a", "", "b", ""}},
      {"multi-byte separator", "a--b---c", "--", {"a", "b", "-c"}, {"a", "b", "-c"}},
      {"non-overlapping", "aaaa", "aa", {}, {"", "", ""}},
      {"non-ASCII separator", "Müller·Hans", "·", {"Müller", "Hans"}, {"Müller", "Hans"}},
      {"empty separator", "abc", "", {"abc"}, {"abc"}},
      {"empty separator, empty text", "", "", {}, {""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Without the third argument empty pieces are left out, so a text of nothing but separators
    // gives an empty list.
    EXPECT_EQ(split(row.text, row.separator), row.dropped);
    EXPECT_EQ(split(row.text, row.separator, true), row.kept);
  }
}

TEST(SplitAny, Table) {
  struct Row {
    const char* name;
    std::string text;
    // A set of single characters, each of which cuts by itself, unlike the separator of split,
    // which must match as a whole.
    std::string separators;
    Pieces dropped;
    Pieces kept;
  };
  // Adjacent separators such as ".-" enclose an empty piece. Non-ASCII characters in the set are
  // ignored: U+00B7 is the bytes C2 B7, and cutting at single bytes could split other characters
  // that contain one of them.
  const Row rows[] = {
      {"local part", "anna-lena_schmidt", ".-_", {"anna", "lena", "schmidt"}, {"anna", "lena", "schmidt"}},
      {"adjacent separators", "a.-b", ".-_", {"a", "b"}, {"a", "", "b"}},
      {"leading and trailing", ".a.", ".-_", {"a"}, {"", "a", ""}},
      {"one word", "info", ".-_", {"info"}, {"info"}},
      {"empty text", "", ".-_", {}, {""}},
      {"non-ASCII text is never cut", "jürgen.müller", ".-_", {"jürgen", "müller"}, {"jürgen", "müller"}},
      {"non-ASCII separators are ignored", "a\u00B7b", "\u00B7", {"a\u00B7b"}, {"a\u00B7b"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(splitAny(row.text, row.separators), row.dropped);
    EXPECT_EQ(splitAny(row.text, row.separators, true), row.kept);
  }
}

}  // namespace
}  // namespace platform::text
