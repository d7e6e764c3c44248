// What a filing tells while it runs, for a record of it: each step before it
// asks the service and after the service answered. The filing itself does
// not depend on it; an observer that does nothing leaves it as it is. Every
// call comes on the filing's thread, one after the other.
#pragma once

#include <string>
#include <vector>

#include "filing/ContactDraft.h"
#include "service/VelkorContact.h"

namespace velkor {

class FilingObserver {
 public:
  virtual ~FilingObserver() = default;

  // The contacts of `plainAddress` are about to be looked up.
  virtual void lookingUp(const std::string& /*plainAddress*/) {}
  // A contact for `plainAddress` is about to be created.
  virtual void creating(const std::string& /*plainAddress*/) {}
  // `plainAddress` has these contacts (`created`: the one just made).
  virtual void resolved(const std::string& /*plainAddress*/, const std::vector<VelkorContact>& /*contacts*/,
                        bool /*created*/) {}
  // `plainAddress` has no contact and its draft is not marked for creation.
  virtual void leftOut(const std::string& /*plainAddress*/, const ContactDraft& /*draft*/) {}
  // The comment is about to go to `contact`. False skips it: the contact
  // holds this mail's comment already (it is then not in `filed` either).
  virtual bool posting(const VelkorContact& /*contact*/) { return true; }
  // The service took the comment for `contact`.
  virtual void posted(const VelkorContact& /*contact*/) {}
};

}  // namespace velkor
