/*
 * Joins the contacts' full names, putting the separator before each name except the first.
 */
#include "extension/ContactNames.h"

namespace velkor {

std::string joinedFullNames(const std::vector<VelkorContact>& contacts) {
  std::string names;
  for (std::size_t i = 0; i < contacts.size(); ++i) {
    if (i > 0) names += ", ";
    names += contacts[i].fullName;
  }
  return names;
}

}  // namespace velkor
