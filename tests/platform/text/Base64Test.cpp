// Strict base64 decoding and encoding.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/text/Text.h"

namespace platform::text {
namespace {

TEST(Base64DecodeStrict, Table) {
  struct Row {
    const char* name;
    std::string in;
    // nullopt means the input was refused; the empty input is valid and gives an empty string
    // instead.
    std::optional<std::string> out;
  };
  // Padding may be left out entirely but not in part: "Zg" carries 12 bits, enough for one byte,
  // and is accepted, while "Zg=" is refused. A lone leftover character as in "Zm9vY" carries just
  // 6 bits and can never form a byte.
  const Row rows[] = {
      {"empty", "", ""},
      {"RFC 4648 f", "Zg==", "f"},
      {"RFC 4648 fo", "Zm8=", "fo"},
      {"RFC 4648 foo", "Zm9v", "foo"},
      {"RFC 4648 foobar", "Zm9vYmFy", "foobar"},
      {"missing final padding (two chars)", "Zg", "f"},
      {"missing final padding (three chars)", "Zm8", "fo"},
      {"plus and slash", "+/+/", "\xFB\xFF\xBF"},
      {"all byte values survive", "AP8Afw==", std::string("\x00\xFF\x00\x7F", 4)},
      {"UTF-8 text", "w6Rmw7Z0", "äfö" "t"},
      {"lone leftover character", "Zm9vY", std::nullopt},
      {"single character", "Z", std::nullopt},
      {"padding only", "====", std::nullopt},
      {"single padding char", "=", std::nullopt},
      {"padding after full quantum", "Zm9v=", std::nullopt},
      {"too much padding", "Zg===", std::nullopt},
      {"incomplete padding", "Zg=", std::nullopt},
      {"padding in the middle", "Zg==Zg==", std::nullopt},
      {"data after padding", "Zm8=Zm9v", std::nullopt},
      {"URL-safe alphabet rejected (-)", "-_-_", std::nullopt},
      {"space rejected", "Zm9v YmFy", std::nullopt},
      {"line break rejected", "Zm9v\nYmFy", std::nullopt},
      {"non-ASCII rejected", "Zm9v\xC3\xA4", std::nullopt},
      {"NUL rejected", std::string("Zm\0v", 4), std::nullopt},
      {"bad char in final quantum", "Zm9vY*==", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(base64DecodeStrict(row.in), row.out);
  }
}

TEST(Base64, EncodeMatchesKnownVectorsAndRoundTrips) {
  EXPECT_EQ(base64Encode(""), "");
  EXPECT_EQ(base64Encode("f"), "Zg==");
  EXPECT_EQ(base64Encode("fo"), "Zm8=");
  EXPECT_EQ(base64Encode("foo"), "Zm9v");
  EXPECT_EQ(base64Encode("foobar"), "Zm9vYmFy");

  std::string all;
  // Since 7 is odd, i * 7 runs through all 256 byte values before repeating. Over 768 bytes each
  // value falls once on each of the three positions in a group, and the 769th byte leaves a final
  // group of one byte, which needs two padding characters.
  for (int i = 0; i < 256 * 3 + 1; ++i) all.push_back(static_cast<char>(i * 7));
  // Lengths 0 to 7 meet each remainder modulo 3 at least twice, so each form of padding is
  // covered.
  for (std::size_t length = 0; length < 8; ++length) {
    SCOPED_TRACE(length);
    const std::string bytes = all.substr(0, length);
    EXPECT_EQ(base64DecodeStrict(base64Encode(bytes)), bytes);
  }
  EXPECT_EQ(base64DecodeStrict(base64Encode(all)), all);
}

TEST(Base64DecodeLenient, Table) {
  struct Row {
    const char* name;
    std::string in;
    std::string out;
  };
  // Padding closes a group and decoding starts afresh after it, so "YWI=Y2Q=" gives "ab" and then
  // "cd". Characters outside the alphabet are skipped, and a last single character is dropped
  // because its 6 bits make no byte.
  const Row rows[] = {
      {"plain", "SGFsbG8=", "Hallo"},
      {"line breaks and stray characters skipped", "SGF\r\nsb*G8=\xE4", "Hallo"},
      {"padded chunks joined", "YWI=Y2Q=", "abcd"},
      {"two padding characters", "YQ==YQ==", "aa"},
      {"partial last group", "SGFsbG8gV2VsdA", "Hallo Welt"},
      {"single last character dropped", "YWJjZ", "abc"},
      {"only padding", "====", ""},
      {"empty", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(base64DecodeLenient(row.in), row.out);
  }
  // agrees with the strict decoder on what it accepts
  for (const std::string bytes : {"", "a", "ab", "abc", "abcd", "\xFF\x00\x80 binary"}) {
    // The agreement holds in one direction only: "YQ==YQ==" decodes here, but the strict decoder
    // refuses padding in the middle.
    EXPECT_EQ(base64DecodeLenient(base64Encode(bytes)), bytes);
  }
}

}  // namespace
}  // namespace platform::text
