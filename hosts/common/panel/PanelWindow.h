// The window in which a host shows an extension's panel, as Mail shows it
// under the compose window's toolbar button: it holds the panel's view,
// follows the panel's preferred size, and gives the view back to the panel
// when it closes. It never leaves the screen's available area: a panel
// taller than that scrolls inside the window, and a window that would run
// over an edge (the right one under a button near it, say) moves back in.
#pragma once

#include <memory>
#include <string>

class QScrollArea;
class QSize;
class QWidget;

namespace platform::mailkit {
class MEExtensionViewController;
}

namespace hosts {

class PanelWindow {
 public:
  // A window of its own; with `popupParent`, a popup of that window (a click
  // outside closes it), as Mail shows the panel under its toolbar button.
  // Throws std::runtime_error with a German message when `panel` is null.
  explicit PanelWindow(std::shared_ptr<platform::mailkit::MEExtensionViewController> panel,
                       QWidget* popupParent = nullptr);
  // Takes the panel's view out of the window and lets go of the panel (its
  // running jobs may keep it a little longer).
  ~PanelWindow();
  PanelWindow(const PanelWindow&) = delete;
  PanelWindow& operator=(const PanelWindow&) = delete;

  // Shows the window where it was moved to, moved back onto the screen as
  // far as it would leave it.
  void show();
  [[nodiscard]] QWidget* window() const;
  [[nodiscard]] QWidget* view() const;
  [[nodiscard]] platform::mailkit::MEExtensionViewController& panel() const;

  // The window as a PNG image at `path`. Throws std::runtime_error with a
  // German message when it cannot be written.
  void writeScreenshot(const std::string& path) const;

 private:
  void fit(QSize size);
  void keepOnScreen();

  std::shared_ptr<platform::mailkit::MEExtensionViewController> panel_;
  std::unique_ptr<QWidget> window_;
  QScrollArea* scroller_ = nullptr;
};

}  // namespace hosts
