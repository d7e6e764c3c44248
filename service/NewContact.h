// What the service needs to create a contact besides its address: the names
// and the company, each sent only when it is not empty.
#pragma once

#include <string>

namespace velkor {

struct NewContact {
  std::string firstName;
  std::string lastName;
  std::string company;

  bool operator==(const NewContact&) const = default;
};

}  // namespace velkor
