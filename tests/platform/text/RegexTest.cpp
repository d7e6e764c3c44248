// The ICU regular-expression wrapper over UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/text/Text.h"

namespace platform::text {
namespace {

// Meant for patterns that are expected to compile; tests of bad patterns call Regex::make directly
// and look at the optional.
Regex compiled(std::string_view pattern) {
  std::optional<Regex> regex = Regex::make(pattern);
  if (!regex) ADD_FAILURE() << "does not compile: " << pattern;
  return std::move(*regex);
}

std::string group(std::string_view text, const Regex::Match& match, std::size_t g) {
  const Regex::Match::Group& grp = match.groups.at(g);
  if (grp.offset == std::string_view::npos) return "<none>";
  return std::string(text.substr(grp.offset, grp.length));
}

TEST(Regex, MakeRejectsPatternsThatDoNotCompile) {
  EXPECT_FALSE(Regex::make("(unclosed"));
  EXPECT_FALSE(Regex::make("[a-"));
  // Refused because the upper repeat count is below the lower one.
  EXPECT_FALSE(Regex::make("a{2,1}"));
  EXPECT_FALSE(Regex::make("(?<name"));
  EXPECT_TRUE(Regex::make(""));
}

TEST(Regex, GroupsOnNonAsciiTextAreByteOffsets) {
  const Regex regex = compiled("=\\?([^?]+)\\?([bBqQ])\\?([^?]*)\\?=");
  // The umlaut and the sharp s take two bytes each, so the first match starts at byte 8 but at
  // UTF-16 unit 6. An offset passed on from ICU unconverted would be too small.
  const std::string text = "Grüße =?iso-8859-1?Q?B=E4r?= und \U0001F600 =?utf-8?B?w6Q=?= Ende";
  const std::vector<Regex::Match> matches = regex.findAll(text);
  ASSERT_EQ(matches.size(), 2U);
  // Group 0 is the whole match, followed by the three captures.
  EXPECT_EQ(matches[0].groups.size(), 4U);
  EXPECT_EQ(matches[0].groups[0].offset, text.find("=?iso"));
  EXPECT_EQ(group(text, matches[0], 0), "=?iso-8859-1?Q?B=E4r?=");
  EXPECT_EQ(group(text, matches[0], 1), "iso-8859-1");
  EXPECT_EQ(group(text, matches[0], 2), "Q");
  EXPECT_EQ(group(text, matches[0], 3), "B=E4r");
  EXPECT_EQ(matches[1].groups[0].offset, text.find("=?utf-8"));
  EXPECT_EQ(group(text, matches[1], 1), "utf-8");
  EXPECT_EQ(group(text, matches[1], 3), "w6Q=");
}

TEST(Regex, OffsetsStayExactFarIntoLongText) {
  // Past many checkpoints, with supplementary characters and invalid bytes
  // that take one UTF-16 unit for several bytes.
  std::string text;
  // Each round adds 10 bytes but only 6 UTF-16 units: the emoji has 4 bytes and 2 units, the
  // umlaut 2 and 1, the cut-off sequence 2 and 1, and the last two bytes one unit each. After 500
  // rounds the first bracket is at byte 5000 and unit 3000, so a small error in each conversion
  // would add up visibly.
  for (int i = 0; i < 500; ++i) text += "\U0001F600ä\xE2\x82x\xFF";
  text += "[Ärger]";
  // Puts 280 bytes, or 140 units, of surrogate pairs between the two matches.
  for (int i = 0; i < 70; ++i) text += "\U0001F600";
  text += "[\U0001F600]";
  const Regex regex = compiled("\\[(.+?)\\]");
  const std::vector<Regex::Match> matches = regex.findAll(text);
  ASSERT_EQ(matches.size(), 2U);
  EXPECT_EQ(matches[0].groups[0].offset, text.find("[Ärger]"));
  EXPECT_EQ(group(text, matches[0], 1), "Ärger");
  EXPECT_EQ(matches[1].groups[0].offset, text.rfind('['));
  EXPECT_EQ(group(text, matches[1], 1), "\U0001F600");
}

TEST(Regex, GroupThatDidNotTakePartHasNoOffset) {
  const Regex regex = compiled("&#(x?)([0-9a-fA-F]+);|(zz)");
  const std::string text = "&#228; &#xE4;";
  const std::vector<Regex::Match> matches = regex.findAll(text);
  ASSERT_EQ(matches.size(), 2U);
  EXPECT_EQ(group(text, matches[0], 1), "");
  // In "&#228;" the optional x matches nothing right after "&#", hence offset 2 with length 0.
  EXPECT_EQ(matches[0].groups[1].offset, 2U) << "an empty group that took part keeps its place";
  EXPECT_EQ(group(text, matches[0], 2), "228");
  EXPECT_EQ(group(text, matches[1], 1), "x");
  EXPECT_EQ(group(text, matches[1], 2), "E4");
  // The third group belongs to the other alternative, so it must be npos and not an offset of 0.
  EXPECT_EQ(matches[1].groups[3].offset, std::string_view::npos);
  EXPECT_EQ(matches[1].groups[3].length, 0U);
}

TEST(Regex, FindAllIsNonOverlappingAndAdvancesPastEmptyMatches) {
  // The matches start at 0 and 2, and the last "a" is left over.
  EXPECT_EQ(compiled("aa").findAll("aaaaa").size(), 2U);
  const std::string text = "äb";
  const std::vector<Regex::Match> empty = compiled("x*").findAll(text);
  ASSERT_EQ(empty.size(), 3U) << "before ä, before b, at the end";
  EXPECT_EQ(empty[0].groups[0].offset, 0U);
  // The search must step over the whole two-byte character: an empty match at byte 1 would lie
  // inside it.
  EXPECT_EQ(empty[1].groups[0].offset, 2U);
  EXPECT_EQ(empty[2].groups[0].offset, 3U);
  EXPECT_TRUE(compiled("a").findAll("").empty());
}

TEST(Regex, ReplaceAllTable) {
  struct Row {
    const char* name;
    std::string pattern;
    std::string text;
    std::string replacement;
    std::string out;
  };
  // In the first row the back-reference makes each opening tag end at its own closing tag,
  // whatever the case, and the lazy dot stops at the first one. A replacement that names a group
  // the pattern lacks returns the text unchanged instead of failing halfway.
  const Row rows[] = {
      {"script with back-reference and lazy dot", "(?is)<(script|style|head)[^>]*>.*?</\\1>",
       "a<SCRIPT x>1</script>b<style>p{}</STYLE>c<head><title>T</title></head>d", "", "abcd"},
      {"line breaks", "(?i)<br\\s*/?>", "Hallo<br>Welt<BR />!", "\n", "Hallo\nWelt\n!"},
      {"dollar group", "(\\w+)@(\\w+)", "hans@müller", "$2 <- $1", "müller <- hans"},
      {"escaped dollar", "x", "axb", "\\$", "a$b"},
      {"runs of line feeds", "\\n{3,}", "a\n\n\n\n\nb\n\nc", "\n\n", "a\n\nb\n\nc"},
      {"no match keeps the text", "zz", "Grüße", "-", "Grüße"},
      {"unknown group changes nothing", "a", "abc", "$7", "abc"},
      {"non-ASCII in pattern and replacement", "ß", "Straße", "ss", "Strasse"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(compiled(row.pattern).replaceAll(row.text, row.replacement), row.out);
  }
}

TEST(Regex, MatchesTheWholeText) {
  const Regex regex = compiled("(?i)[a-zäöü]+");
  EXPECT_TRUE(regex.matches("Müller"));
  // Part of the text matches, but the space is outside the class, so the whole does not.
  EXPECT_FALSE(regex.matches("Müller Hans"));
  EXPECT_FALSE(regex.matches(""));
  EXPECT_TRUE(compiled("a*").matches(""));
}

TEST(Regex, OnePatternServesManyThreads) {
  const Regex regex = compiled("(\\d+)ä");
  std::string text;
  for (int i = 0; i < 1000; ++i) text += std::to_string(i) + "ä ";
  std::vector<std::size_t> counts(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < counts.size(); ++t) {
    threads.emplace_back([&, t] {
      // All threads search through the same const object, so matching state kept between calls
      // would be mixed up. Each thread writes only its own element of counts, which is not resized
      // after the threads start, so no lock is needed.
      for (int round = 0; round < 5; ++round) counts[t] += regex.findAll(text).size();
    });
  }
  for (std::thread& thread : threads) thread.join();
  // 1000 numbers found in each of 5 rounds.
  for (std::size_t count : counts) EXPECT_EQ(count, 5000U);
}

}  // namespace
}  // namespace platform::text
