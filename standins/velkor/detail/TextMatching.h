// The two ways the stand-in compares text: e-mail addresses and filters
// without regard to case (Unicode case folding, as the service does), and
// header names and methods without regard to ASCII case.
#pragma once

#include <string>
#include <string_view>

#include "platform/text/Text.h"

namespace standin::detail {

// The text case-folded (full Unicode folding), for case-blind comparison.
[[nodiscard]] std::string caseFolded(std::string_view text);

// Header names and methods: the text layer's ASCII case-blind comparison.
using platform::text::equalsIgnoringASCIICase;

}  // namespace standin::detail
