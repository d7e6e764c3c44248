// The recipients of a message looked up one after the other through the
// Filer's cached lookup, each lookup a job of its own, with every step in
// between on the main thread, where the handler's and the panel's state
// may be read.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/async/Job.h"
#include "platform/mailkit/MEEmailAddress.h"
#include "service/VelkorContact.h"

namespace velkor {

// Calls `visit` on the main thread for each recipient with a usable plain
// address, in order, with the lookup's result (contacts or error); a visit
// that returns false ends the walk. `finished` follows the last visit unless
// the walk was ended.
using RecipientVisit = std::function<bool(const platform::mailkit::AddressRef& recipient, const std::string& address,
                                          platform::async::Result<std::vector<VelkorContact>>& found)>;
void lookUpRecipientsInTurn(std::vector<platform::mailkit::AddressRef> recipients, RecipientVisit visit,
                            std::function<void()> finished);

}  // namespace velkor
