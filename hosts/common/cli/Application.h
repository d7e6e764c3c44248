// The Qt application a host runs a command in: without widgets, with them
// on the offscreen platform (the panel is shown to be clicked, no display
// needed), or with them on the user's display.
#pragma once

#include <QCoreApplication>

#include <memory>

namespace hosts {

enum class Screen { none, offscreen, display };

// On the offscreen platform the toolkit's notes (no runtime directory,
// window hints it ignores) are kept quiet; its errors are written as the
// program's error lines.
[[nodiscard]] std::unique_ptr<QCoreApplication> makeApplication(int& argc, char** argv, Screen screen);

}  // namespace hosts
