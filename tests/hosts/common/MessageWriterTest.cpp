// Messages written by the compose window's writer, read back by the
// extension's own MIME reader: the typed body and the attachment names
// survive the round trip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/common/MessageReader.h"
#include "hosts/common/MessageWriter.h"
#include "mime/MimeText.h"

namespace {

// Erasing every CR lets a body that comes back with CRLF line ends be compared with the typed
// text, which has only LF: "a\r\nb" becomes "a\nb". The comparison therefore says nothing about
// which line end the reader returns.
std::string withoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

struct RoundTrip {
  const char* name;
  std::string body;
  std::vector<std::string> attachmentNames;
};

TEST(MessageWriterTest, TheReaderGetsBackTheTypedBodyAndAttachmentNames) {
  // With "Lang: " before it and " Ende" after it, the typed line is 6 + 300 + 5 = 311 characters
  // long, so the writer has to break it and the reader has to join it again.
  const std::string longLine(300, 'x');
  const RoundTrip cases[] = {
      {"umlauts", "Grüße aus Köln,\nJürgen Weiß", {}},
      {"a line far beyond 76 characters", "Lang: " + longLine + " Ende", {}},
      {"an empty body", "", {}},
      {"a line that looks like a delimiter or escape", "--\n=3D und =\nFrom here", {}},
      {"attachments with non-ASCII names",
       "Anbei.",
       {"Angebot Müller.pdf", "Übersicht 2026 – Preise.xlsx", "日本語.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hosts::ComposedMessage composed;
    composed.from = "Anna Berg <anna.berg@velkor-demo.de>";
    composed.to = "\"Müller, Hans\" <hans.mueller@mueller-bau.de>";
    composed.subject = "Grüße";
    composed.body = c.body;
    // The content holds control bytes and 0xff, so the 7-bit check below covers the attachments'
    // data as well as their names.
    for (const auto& name : c.attachmentNames) composed.attachments.push_back({name, "%PDF-1.4 \x01\x02\xff"});

    const std::string bytes = hosts::writeMessage(composed);
    // The bytes are read as unsigned char because a signed char would make 0xff negative and let
    // it pass the comparison.
    for (unsigned char b : bytes) ASSERT_LT(b, 0x80) << "the message is 7-bit clean";

    const auto record = velkor::MimeText::extract(bytes);
    EXPECT_EQ(withoutCarriageReturns(velkor::MimeText::bodyText(record)), c.body);
    EXPECT_EQ(record.attachments, c.attachmentNames);

    const auto message = hosts::messageFromBytes(bytes, "test");
    EXPECT_EQ(message.subject, "Grüße");
    // The comma inside the quoted name must not split the field into two addresses. The check is
    // fatal because the next line indexes the vector.
    ASSERT_EQ(message.toAddresses.size(), 1u);
    EXPECT_EQ(message.toAddresses[0]->addressString, "hans.mueller@mueller-bau.de");
  }
}

// Only commas outside quotes separate addresses, with or without a space after them. The comma and
// space at the end add no fourth, empty address, and the raw strings come back without the space
// around them.
TEST(MessageWriterTest, TypedAddressFieldsKeepTheirRawStrings) {
  const auto addresses =
      hosts::addressesFromText(" \"Lang, Eva\" <eva.lang@lang-partner.de>, Hans Müller <hans@x.de>,kai@velkor.de, ");
  ASSERT_EQ(addresses.size(), 3u);
  EXPECT_EQ(addresses[0]->rawString, "\"Lang, Eva\" <eva.lang@lang-partner.de>");
  EXPECT_EQ(addresses[0]->addressString, "eva.lang@lang-partner.de");
  EXPECT_EQ(addresses[1]->rawString, "Hans Müller <hans@x.de>");
  EXPECT_EQ(addresses[1]->addressString, "hans@x.de");
  EXPECT_EQ(addresses[2]->rawString, "kai@velkor.de");
  EXPECT_EQ(addresses[2]->addressString, "kai@velkor.de");
  EXPECT_TRUE(hosts::addressesFromText("  ").empty());
}

}  // namespace
