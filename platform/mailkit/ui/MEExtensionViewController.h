// The view-controller side of Mail's extension interface: an extension's
// panel is a controller that owns one root widget, builds it on first use
// (loadView) and says how large it wants to be shown (preferredContentSize).
// Mail puts the root widget into its own window and follows the preferred
// size; it learns of every change through the observer it sets.
//
// A separate, Qt-linked library, so that the rest of the interface stays
// free of Qt. All members are called on the main thread.
#pragma once

#include <QSize>

#include <functional>
#include <memory>

class QWidget;

namespace platform::mailkit {

class MEPanelModel;

class MEExtensionViewController {
 public:
  using SizeObserver = std::function<void(QSize)>;

  MEExtensionViewController();
  virtual ~MEExtensionViewController();
  MEExtensionViewController(const MEExtensionViewController&) = delete;
  MEExtensionViewController& operator=(const MEExtensionViewController&) = delete;

  // The root widget, built by loadView on the first call. It stays the
  // controller's: a host that puts it into a window of its own takes it out
  // again (setParent(nullptr)) before it deletes that window, and otherwise
  // just drops the controller, which deletes the widget.
  [[nodiscard]] QWidget* view();
  [[nodiscard]] bool isViewLoaded() const;

  // The size the panel wants; (0, 0) until the panel sets one.
  [[nodiscard]] QSize preferredContentSize() const;
  // Called with the new size each time the preferred size changes.
  void setPreferredContentSizeObserver(SizeObserver observer);

  // The model the panel shows, which hosts and tests read and drive (see
  // MEPanelModel); nothing for a panel without one.
  [[nodiscard]] virtual std::shared_ptr<MEPanelModel> representedObject() const { return nullptr; }

 protected:
  // Builds the root widget and hands it over with setView.
  virtual void loadView() = 0;
  // Takes ownership of `root`.
  void setView(QWidget* root);
  void setPreferredContentSize(QSize size);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::mailkit
