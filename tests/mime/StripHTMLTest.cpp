// HTML to text: the substitutions on typical mail HTML, and a differential
// test against the same substitutions run through ICU's regular expressions.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "mime/MimeText.h"
#include "platform/text/Text.h"

namespace velkor {
namespace {

using platform::text::Regex;

// Each row gives one input with its expected text, and SCOPED_TRACE prints the row's reason when
// the check fails. Closing block tags leave a line break that the final trim removes at the end:
// "<p>Hallo</p><p>Welt</p>" becomes "Hallo\nWelt\n" and then "Hallo\nWelt".
TEST(StripHTML, TypicalMailHTML) {
  struct Row {
    const char* why;
    std::string html;
    std::string expected;
  };
  // Several rows sit right at the edge of a rule. 55296 is 0xD800 in decimal, so both spellings
  // are the same surrogate, and 4294967296 is one more than 32 bits can hold. The long s and the
  // st ligature match only because Unicode case folding turns them into "s" and "st".
  const Row rows[] = {
      {"paragraphs become lines", "<p>Hallo</p><p>Welt</p>", "Hallo\nWelt"},
      {"break tags in any case", "eins<br>zwei<BR/>drei", "eins\nzwei\ndrei"},
      {"break tag with white space", "a<br \t\n/>b<br\u00a0>c<br/ >d", "a\nb\ncd"},
      {"head, title and style dropped",
       "<html><head><title>Titel</title><style>p { color: red; }</style></head><body>Text</body></html>", "Text"},
      {"script dropped up to its own closing tag", "a<script>if (x</style>) {}</SCRIPT>b", "ab"},
      {"unclosed style left to the tag step", "a<style>b", "ab"},
      {"escaped entity not decoded twice", "A &amp;lt; B", "A &lt; B"},
      {"decimal and hexadecimal references", "&#228;&#xe4;&#xE4;", "\u00e4\u00e4\u00e4"},
      {"upper-case X stays", "&#XE4;", "&#XE4;"},
      {"surrogate stays", "&#xD800;&#55296;", "&#xD800;&#55296;"},
      {"above U+10FFFF and overflow stay", "&#x110000;&#4294967296;", "&#x110000;&#4294967296;"},
      {"decimal with hex letters stays", "&#12a;", "&#12a;"},
      {"reference to & then amp;", "&#38;amp;", "&"},
      {"named entities case-sensitive", "&Auml;rger &AUML;rger", "\u00c4rger &AUML;rger"},
      {"price", "5&nbsp;&euro;", "5 \u20ac"},
      {"unknown names stay", "&sekt; &Sect; 1", "&sekt; &Sect; 1"},
      {"dashes and ellipsis", "a&ndash;b&mdash;c&hellip;", "a\u2013b\u2014c\u2026"},
      {"table cells run together", "<table><tr><td>A</td><td>B</td></tr></table>", "AB"},
      {"five breaks: one empty line", "a<br><br><br><br><br>b", "a\n\nb"},
      {"only tags and white space", "<div> <span>\n</span>\t</div>", ""},
      {"indentation inside lines kept", "<div>\n  eingerückt\n</div>", "eingerückt"},
      {"headline is a head element", "<headline>weg</head>da", "da"},
      {"long s names script", "<\u017fcript>x</SCRIPT>y", "y"},
      {"st ligature names style", "<\ufb06yle>x</style>y", "y"},
      {"block end with digit", "a</h3>b</h7>c", "a\nbc"},
      {"empty tag stays", "a<>b", "a<>b"},
      {"break tag inside a tag: the tag runs to the next >", "x<a <br> b>y<p>z", "xyz"},
      {"block end inside a tag", "x<span </p>y>z", "xz"},
      {"many unclosed style tags",
       "x" +
           [] {
             // Builds 12,000 characters of style starts without a ">" among them. No start has a
             // closing tag, so the tag step takes everything from the first "<" to the single ">"
             // before y. A search that rescanned the rest for each start would take quadratic time
             // here.
             std::string s;
             for (int i = 0; i < 2000; ++i) s += "<style";
             return s;
           }() +
           ">y",
       "xy"},
      {"invalid UTF-8 becomes U+FFFD", "<p>\xff</p>", "\ufffd"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    EXPECT_EQ(MimeText::stripHTML(r.html), r.expected);
  }
}

// Comments go whole before the tag steps; every HTML5 named reference is
// decoded.
TEST(StripHTML, CommentsAndNamedReferences) {
  struct Row {
    const char* why;
    std::string html;
    std::string expected;
  };
  // The row with a comment over lines shows the steps working together: without the comment two
  // line breaks remain, "</p>" adds a third, and the collapse to one empty line brings them back
  // to two. In the unclosed row "<!-- b>" goes as an ordinary tag, while "<!-- d" has no ">" and
  // stays.
  const Row rows[] = {
      {"a comment with a paragraph in it", "a<!-- <p>hidden</p> -->b", "ab"},
      {"a conditional comment", "<!--[if mso]><style>td{}</style><p>Outlook</p><![endif]-->Text", "Text"},
      {"a comment over lines", "<p>Hallo</p>\n<!--\nx\n-->\n<p>Welt</p>", "Hallo\n\nWelt"},
      {"a comment runs to the first -->", "a<!-- x --> b -->c", "a b -->c"},
      {"an unclosed comment is left to the tag step", "a<!-- b>c<!-- d", "ac<!-- d"},
      {"a comment inside style goes with the style", "<style><!-- p {} --></style>x", "x"},
      {"a style start inside a comment is no style", "<!-- <style> -->Text</style>", "Text"},
      {"German quotes", "&bdquo;Angebot&ldquo; &sbquo;kurz&lsquo;", "\u201eAngebot\u201c \u201akurz\u2018"},
      {"section sign and copyright", "&sect; 3 &copy; 2026", "\u00a7 3 \u00a9 2026"},
      {"names are case-sensitive", "&Sect; &COPY;", "&Sect; \u00a9"},
      {"a name without its ; stays", "&sect 3", "&sect 3"},
      {"a reference standing for two characters", "a&nGt;b", "a\u226b\u20d2b"},
      {"a decoded reference is not read again", "&amp;sect; &lt;b&gt;", "&sect; <b>"},
      {"&AMP; then amp; is one ampersand", "&AMP;amp;", "&"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    EXPECT_EQ(MimeText::stripHTML(r.html), r.expected);
  }
}

// Literal replacement from left to right. The search goes on behind each match in the source, so
// inserted text is never searched: "&amp;amp;" gives "&amp;", not "&". The searched text must not
// be empty, or start would never advance.
std::string replacingAll(std::string s, std::string_view what, std::string_view with) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = s.find(what, start);
    if (at == std::string::npos) break;
    out.append(s, start, at - start);
    out.append(with);
    start = at + what.size();
  }
  // Copies what follows the last match, or the whole string if there was none.
  out.append(s, start);
  return out;
}

// The named references: the HTML5 list (the generated table, as data),
// "&nbsp;" a plain space, "&amp;" left to the last entity step.
const std::map<std::string, std::string, std::less<>>& namedReferences() {
  static const std::map<std::string, std::string, std::less<>> table = [] {
    struct Row {
      const char* name;
      const char* text;
    };
    static constexpr Row kRows[] = {
#include "mime/detail/HtmlEntities.inc"
    };
    std::map<std::string, std::string, std::less<>> m;
    for (const Row& r : kRows) m[r.name] = r.text;
    m["nbsp"] = " ";
    // With "amp" in the table, "&amp;amp;" would become "&amp;" in the reference pass and then "&"
    // in the last entity step, decoded twice. "AMP" stays in the table, which is why "&AMP;amp;"
    // does end as a single "&".
    m.erase("amp");
    return m;
  }();
  return table;
}

// The substitutions as written, through ICU's regular expressions.
std::string referenceStripHTML(const std::string& html) {
  std::string s = html;
  // The leftmost match wins, so a style start inside a comment goes with the comment, and a
  // comment inside a style goes with the style. The back reference demands the same element name
  // at the end, in any case. As "[^>]*" follows the name directly, "<headline>" also counts as a
  // head start.
  s = Regex::make("(?is)<!--.*?-->|<(script|style|head)[^>]*>.*?</\\1>")->replaceAll(s, "");
  // White space is allowed before the slash but not after it, so "<br/ >" gives no line break and
  // falls to the tag step.
  s = Regex::make("(?i)<br\\s*/?>")->replaceAll(s, "\n");
  s = Regex::make("(?i)</(p|div|li|tr|h[1-6])>")->replaceAll(s, "\n");
  // At least one character is needed between the brackets, so "<>" stays. A further "<" is allowed
  // inside, so the tag runs on to the next ">".
  s = Regex::make("<[^>]+>")->replaceAll(s, "");
  // named and numeric references in one pass: every match found first, then
  // replaced from the last to the first, so no replacement is read again
  const Regex references = *Regex::make("&(?:#(x?)([0-9a-fA-F]+)|([A-Za-z0-9]+));");
  // Group 1 is "x" or empty, group 2 holds the digits, and group 3 takes part only for a named
  // reference.
  const std::vector<Regex::Match> matches = references.findAll(s);
  // Going backwards also keeps the offsets of the matches still to come valid, since a replacement
  // shifts only the text behind it.
  for (auto m = matches.rbegin(); m != matches.rend(); ++m) {
    if (m->groups[3].offset != std::string::npos) {
      const auto it = namedReferences().find(s.substr(m->groups[3].offset, m->groups[3].length));
      // A name not in the table leaves its text untouched, as with "&sekt;".
      if (it != namedReferences().end()) s.replace(m->groups[0].offset, m->groups[0].length, it->second);
      continue;
    }
    const bool hex = m->groups[1].length == 1;
    const std::string digits = s.substr(m->groups[2].offset, m->groups[2].length);
    std::uint64_t value = 0;
    bool ok = true;
    for (const char c : digits) {
      // The pattern lets hexadecimal letters through in decimal references too, so they are
      // rejected here: "&#12a;" stops at the "a" and stays. In "&#xe4;" the digits give 14 * 16 +
      // 4 = 228, which is "ä".
      const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                    : hex                                       ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                                                                : -1;
      if (d < 0) ok = false;
      value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(d < 0 ? 0 : d);
      // Checked after every digit, so the next multiplication starts from at most 32 bits and
      // cannot overflow 64, however long the number is. Leading zeros do no harm:
      // "&#00000000000065;" is 65.
      if (value > 0xFFFFFFFFu) ok = false;
      if (!ok) break;
    }
    if (!ok || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) continue;
    std::string ch;
    platform::text::appendUTF8(ch, static_cast<char32_t>(value));
    s.replace(m->groups[0].offset, m->groups[0].length, ch);
  }
  // Runs after the reference pass, so it also picks up an ampersand decoded there: "&#38;amp;"
  // becomes "&amp;" and then "&".
  s = replacingAll(s, "&amp;", "&");
  // Comes after decoding, so line breaks written as "&#10;" count towards the three as well.
  s = Regex::make("\n{3,}")->replaceAll(s, "\n\n");
  return std::string(platform::text::trimmingWhitespaceAndNewlines(s));
}

// Compares stripHTML with referenceStripHTML on 6000 random inputs. Nothing is expected by hand
// here; the two only have to agree, on broken markup too.
TEST(StripHTML, GivesWhatTheRegularExpressionsGive) {
  // Fragments such as "&", "#", "lt;", "s" and "yle" are there to join with their neighbours into
  // references and tags that no single token contains.
  static const std::vector<std::string> kTokens = {
      // block and break tags, case variants, attributes, unclosed and broken tags
      "<p>", "</p>", "<P class=\"x\">", "</P>", "</p >", "<div>", "</div>", "</DIV>", "</dIv>", "<li>", "</li>",
      "</LI>", "<tr>", "</tr>", "</TR>", "<td>", "</td>", "<h1>", "</h1>", "</H6>", "</h7>", "</h>", "<br>", "<br/>",
      "<BR />", "<Br\t\n/>", "<br \u00a0>", "<br/ >", "<br", "<bR\u3000>", "<brx>", "<a href=\"x\">", "</a>",
      "<img src=x/>", "<!-- kommentar -->", "<!--", "-->", "<!-->", "<!--[if mso]>", "<![endif]-->", "<!", "--", "<", ">", "<>", "< >", "</", "/>", "<<", ">>",
      // elements whose content goes, in any case, with long s and ligatures
      "<script>", "</script>", "<SCRIPT type=\"t\">", "</Script>", "<style>", "</style>", "<STYLE>", "</stYle>",
      "<head>", "</head>", "<HEAD>", "</HeAd>", "<headline>", "<stylesheet>", "<style", "<script", "</style",
      "<\u017fcript>", "</\u017fcript>", "</\u017ftyle>", "<\ufb06yle>", "</\ufb05yle>", "<scrip\u1e97>", "</l\u0130>",
      "</d\u0131v>", "<\u00dfcript>", "</\u212aead>",
      // entities, named and numeric, valid and not
      "&nbsp;", "&lt;", "&gt;", "&quot;", "&apos;", "&auml;", "&ouml;", "&uuml;", "&Auml;", "&Ouml;", "&Uuml;",
      "&AUML;", "&szlig;", "&euro;", "&ndash;", "&mdash;", "&hellip;", "&sect;", "&amp;", "&amp;lt;", "&amp;amp;",
      "&#228;", "&#xe4;", "&#xE4;", "&#XE4;", "&#xd800;", "&#55296;", "&#1114111;", "&#1114112;", "&#x110000;", "&#0;",
      "&#38;", "&#38;amp;", "&#x26;lt;", "&#4294967295;", "&#4294967296;", "&#xFFFFFFFFF;", "&#00000000000065;",
      "&#12a;", "&#;", "&#x;", "&", "&#", "&#x", "#", ";", "amp;", "lt;", "&#97;", "&#x6d;", "&#112;", "&#x3b;",
      "&bdquo;", "&ldquo;", "&AMP;", "&semi;", "&nGt;", "&fjlig;", "&num;", "&Sect;", "&CounterClockwiseContourIntegral;",
      // text, white space and line breaks
      "Hallo", "Welt", "s", "t", "yle", "cript", "ead", "x", "1", " ", "  ", "\t", "\n", "\n\n", "\n\n\n", "\r\n", "\r",
      "\u3000", "\u00a0", "\u2028", "\u00e4", "\u20ac"};
  // The fixed seed makes a failing input come up again on the next run with the same standard
  // library.
  std::mt19937 random(20261218);
  std::uniform_int_distribution<std::size_t> pick(0, kTokens.size() - 1);
  std::uniform_int_distribution<int> length(0, 40);
  static constexpr std::string_view kSoup = "<>/&#;!-xXsSbBrRtTyYlLeEpPdDiIvVhH16aAm \n";
  std::uniform_int_distribution<std::size_t> soupChar(0, kSoup.size() - 1);
  for (int round = 0; round < 6000; ++round) {
    std::string html;
    const int n = length(random);
    for (int i = 0; i < n; ++i) {
      // One round in three strings together single characters instead of whole tokens, which
      // reaches malformed tags that the list lacks. A length of 0 gives the empty input.
      if (round % 3 == 2) {
        html += kSoup[soupChar(random)];
      } else {
        html += kTokens[pick(random)];
      }
    }
    const std::string expected = referenceStripHTML(html);
    const std::string actual = MimeText::stripHTML(html);
    // Stops at the first difference, so one input is printed instead of thousands.
    if (actual != expected) {
      ADD_FAILURE() << "input: \"" << html << "\"\nexpected: \"" << expected << "\"\nactual: \"" << actual << "\"";
      return;
    }
  }
}

}  // namespace
}  // namespace velkor
