// The result of filing one message.
#pragma once

#include <string>
#include <vector>

#include "service/VelkorContact.h"

namespace velkor {

struct Outcome {
  // The contacts the comment was posted to, in posting order, each once.
  std::vector<VelkorContact> filed;
  // The contacts created during this filing, in order of creation.
  std::vector<VelkorContact> created;
  // Plain addresses without a contact whose proposal was not marked for
  // creation, in recipient order (an address met twice is listed twice).
  std::vector<std::string> unknown;

  bool operator==(const Outcome&) const = default;
};

}  // namespace velkor
