// The stored Velkor session: one generic-password item of the keychain, with
// the extension's bundle identifier as service and "session" as account,
// holding the session's JSON form (VelkorSession::jsonText).
//
// The user is signed in exactly when the item exists and reads back as a
// session. None of these operations throws; each may be called from any
// thread.
#pragma once

#include <optional>

#include "service/VelkorSession.h"

namespace velkor::Keychain {

// The stored session; nothing when there is no item or it does not read as
// a session (the item is then left as it is).
[[nodiscard]] std::optional<VelkorSession> loadSession();
// Replaces the stored session: deletes the item, then adds the new one. A
// session that cannot be encoded changes nothing. False when the session is
// not stored afterwards (not encodable, or the keychain refused the item).
[[nodiscard]] bool saveSession(const VelkorSession& session);
// Removes the stored session, if any. A keychain that cannot be changed
// keeps the session, which then still reads back as signed in.
void deleteSession();

}  // namespace velkor::Keychain
