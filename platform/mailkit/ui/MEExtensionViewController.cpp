/*
 * Holds a controller's root widget and the size it wants, builds the widget on first request and
 * reports size changes. view() runs the subclass's loadView, which passes its widget to setView,
 * and later calls reuse it. The QPointer clears itself when the widget is deleted elsewhere, so a
 * later view() builds again.
 */
#include "platform/mailkit/ui/MEExtensionViewController.h"

#include <QPointer>
#include <QWidget>

namespace platform::mailkit {

struct MEExtensionViewController::Impl {
  // Guarded: a host that deletes its window with the view still in it has
  // already deleted the view.
  QPointer<QWidget> view;
  QSize preferredContentSize{0, 0};
  SizeObserver observer;
};

MEExtensionViewController::MEExtensionViewController() : impl_(std::make_unique<Impl>()) {}

MEExtensionViewController::~MEExtensionViewController() {
  delete impl_->view.data();
}

QWidget* MEExtensionViewController::view() {
  if (!impl_->view) loadView();
  return impl_->view.data();
}

bool MEExtensionViewController::isViewLoaded() const { return !impl_->view.isNull(); }

QSize MEExtensionViewController::preferredContentSize() const { return impl_->preferredContentSize; }

void MEExtensionViewController::setPreferredContentSizeObserver(SizeObserver observer) {
  impl_->observer = std::move(observer);
}

void MEExtensionViewController::setView(QWidget* root) {
  // Handing in the current root again must stop here, or the widget would be deleted and kept.
  if (impl_->view == root) return;
  delete impl_->view.data();
  impl_->view = root;
}

void MEExtensionViewController::setPreferredContentSize(QSize size) {
  if (size == impl_->preferredContentSize) return;
  impl_->preferredContentSize = size;
  if (impl_->observer) impl_->observer(size);
}

}  // namespace platform::mailkit
