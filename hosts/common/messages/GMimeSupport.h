// What the hosts' GMime code shares: one initialisation and owning pointers
// for GObjects.
#pragma once

#include <gmime/gmime.h>

#include <memory>
#include <mutex>

namespace hosts {

inline void initGMime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

template <class T>
struct GObjectDeleter {
  void operator()(T* object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

}  // namespace hosts
