/*
 * Folds case through ICU: the UTF-8 text is decoded to UTF-16, folded, and encoded as UTF-8 again.
 */
#include "standins/velkor/detail/TextMatching.h"

#include <unicode/unistr.h>

namespace standin::detail {

std::string caseFolded(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .foldCase()
      .toUTF8String(out);
  return out;
}

}  // namespace standin::detail
