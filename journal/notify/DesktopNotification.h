// A desktop notification of a filing's outcome, through the freedesktop
// notification service (org.freedesktop.Notifications) on the session bus.
// It never asks anything (no actions) and never waits long: without a
// session bus, with a bus that does not answer its handshake, without a
// notification server, or with one that does not answer within
// kReplyBound, nothing is shown and nothing else happens.
#pragma once

#include <chrono>

#include "journal/Notification.h"

namespace velkor::journal {

// The longest a call waits for the bus's answer.
inline constexpr std::chrono::milliseconds kReplyBound{1000};

// Shows `notification`; whether a notification server took it. Needs a
// QCoreApplication; call it where a short wait does not hold anything back.
bool showDesktopNotification(const DesktopNotification& notification);

}  // namespace velkor::journal
