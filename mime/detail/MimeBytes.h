// Byte-level helpers of the MIME reader: linear substring search, line-end
// normalization and the decoding of one part body.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velkor::mime_detail {

// First occurrence of `needle` at or after `from`; npos when there is none.
// Linear in the worst case.
[[nodiscard]] std::size_t findBytes(std::string_view haystack, std::string_view needle, std::size_t from = 0);

// The bytes with up to `crs` CR characters removed directly before every LF
// (crs == 1 turns every CR LF into LF and leaves lone CRs).
[[nodiscard]] std::string normalizedLineEnds(std::string_view bytes, int crs);

// As normalizedLineEnds; returns `bytes` itself, without a copy, when they
// hold no CR LF, else the result kept in `storage`.
[[nodiscard]] std::string_view normalizedView(std::string_view bytes, int crs, std::string& storage);

// One part body to text: `rawBody` still carries `crs` CRs to drop before
// each LF; then transfer decoding by `encoding` and charset decoding by
// `charset` as MimeText::decode does.
[[nodiscard]] std::string decodeBody(std::string_view rawBody, int crs, std::optional<std::string_view> encoding,
                                     std::optional<std::string_view> charset);

// MimeText::stripHTML for text known to be valid UTF-8 (a decoded body).
[[nodiscard]] std::string stripValidHTML(std::string_view html);

}  // namespace velkor::mime_detail
