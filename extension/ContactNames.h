// Contacts named in the texts users see: the annotation, the panel's rows and
// the result sentence.
#pragma once

#include <string>
#include <vector>

#include "service/VelkorContact.h"

namespace velkor {

// The contacts' full names in list order, joined with ", "; empty for no
// contacts. Never fails.
[[nodiscard]] std::string joinedFullNames(const std::vector<VelkorContact>& contacts);

}  // namespace velkor
