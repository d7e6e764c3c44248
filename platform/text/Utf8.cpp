// UTF-8 validation and repair.
#include "platform/text/Text.h"

#include "platform/text/detail/Utf8Scan.h"

namespace platform::text {

bool isValidUTF8(std::string_view bytes) { return detail::validPrefixEnd(bytes, 0) == bytes.size(); }

std::string utf8WithReplacement(std::string_view bytes) {
  std::size_t validEnd = detail::validPrefixEnd(bytes, 0);
  if (validEnd == bytes.size()) return std::string(bytes);

  static constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";
  std::string out;
  // Each replaced byte grows by at most two bytes; start with room for a few.
  out.reserve(bytes.size() + bytes.size() / 8 + 16);
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    out.append(bytes.substr(pos, validEnd - pos));
    pos = validEnd;
    if (pos >= bytes.size()) break;
    pos += detail::decodeStep(bytes, pos).length;
    out.append(kReplacementUtf8);
    validEnd = detail::validPrefixEnd(bytes, pos);
  }
  return out;
}

}  // namespace platform::text
