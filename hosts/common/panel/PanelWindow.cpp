#include "hosts/common/panel/PanelWindow.h"

#include <QFrame>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWidget>

#include <stdexcept>

#include "platform/mailkit/ui/MEExtensionViewController.h"

namespace hosts {

PanelWindow::PanelWindow(std::shared_ptr<platform::mailkit::MEExtensionViewController> panel, QWidget* popupParent)
    : panel_(std::move(panel)) {
  if (!panel_) throw std::runtime_error("Die Erweiterung bietet kein Bedienfeld an.");
  if (popupParent != nullptr) {
    auto* popup = new QFrame(popupParent, Qt::Popup);
    popup->setFrameShape(QFrame::StyledPanel);
    window_.reset(popup);
  } else {
    window_ = std::make_unique<QWidget>();
    window_->setWindowTitle(QStringLiteral("Velkor"));
  }
  auto* layout = new QVBoxLayout(window_.get());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(panel_->view());
  auto fit = [window = window_.get()](QSize size) {
    if (size.isValid() && !size.isEmpty()) window->setFixedSize(size);
  };
  fit(panel_->preferredContentSize());
  panel_->setPreferredContentSizeObserver(fit);
}

PanelWindow::~PanelWindow() {
  panel_->setPreferredContentSizeObserver({});
  if (QWidget* view = panel_->view()) view->setParent(nullptr);
  window_.reset();
  panel_.reset();
}

void PanelWindow::show() { window_->show(); }

QWidget* PanelWindow::window() const { return window_.get(); }

QWidget* PanelWindow::view() const { return panel_->view(); }

platform::mailkit::MEExtensionViewController& PanelWindow::panel() const { return *panel_; }

void PanelWindow::writeScreenshot(const std::string& path) const {
  const QPixmap image = window_->grab();
  if (!image.save(QString::fromStdString(path), "PNG")) {
    throw std::runtime_error("Das Bildschirmfoto konnte nicht nach " + path + " geschrieben werden.");
  }
}

}  // namespace hosts
