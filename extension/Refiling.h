// Filing a sent mail again from its journal entry: only at the contacts that
// do not hold its comment (a post that ended in a time-out counts as there,
// unless asked to include it), under the filing's time limit, with the same
// sentence, "lastResult" and notification as a send.
#pragma once

#include "platform/mailkit/MERefiling.h"

namespace velkor {

// Called on the main thread; the completion comes on it. Answers nothing
// when the entry is not open or holds no message.
void refileRecordedMessage(const platform::mailkit::MERefileRequest& request,
                           platform::mailkit::MERefileCompletion completion, double limitSeconds);

}  // namespace velkor
