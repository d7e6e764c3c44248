// A sleep that a stop ends early, for operations in tests that must block
// until they are stopped (or run their course when nobody stops them).
#pragma once

#include "platform/async/Job.h"

namespace testing_support {

using platform::async::sleepFor;

}  // namespace testing_support
