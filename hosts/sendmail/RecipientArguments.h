// Recipients as a sendmail takes them on its command line: one argument may
// hold one address or several, separated by commas, with or without names.
#pragma once

#include <string>
#include <vector>

#include "platform/mailkit/MEEmailAddress.h"

namespace hosts::sendmail {

// The mailboxes of one argument ("anna@x", "Anna <anna@x>, b@y") as Mail's
// address objects: the raw string as the mailbox is written and the bare
// address. Groups and mailboxes without an address are left out. Never fails.
[[nodiscard]] std::vector<platform::mailkit::AddressRef> addressesOfArgument(const std::string& argument);

}  // namespace hosts::sendmail
