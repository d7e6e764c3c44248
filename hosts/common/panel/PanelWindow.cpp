/*
 * Places the panel's view in a scroll area, inside a plain window or a popup frame, and sizes that
 * window to the panel. The constructor registers an observer for the preferred size and fits once;
 * later sizes take the same way through fit(), which ends in keepOnScreen(). The view is only lent
 * to the window's widget tree, so the destructor has to take it out before the window is deleted.
 */
#include "hosts/common/panel/PanelWindow.h"

#include <QFrame>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <stdexcept>

#include "platform/mailkit/ui/MEExtensionViewController.h"

namespace hosts {

namespace {

// The screen the window is on (or will be, at its position), else the
// primary one.
QScreen* screenOf(const QWidget* window) {
  // screenAt() gives null when the window's centre lies on no screen, as after a move past an
  // edge; the next two steps then still find one.
  if (QScreen* at = QGuiApplication::screenAt(window->geometry().center())) return at;
  if (window->screen() != nullptr) return window->screen();
  return QGuiApplication::primaryScreen();
}

}  // namespace

PanelWindow::PanelWindow(std::shared_ptr<platform::mailkit::MEExtensionViewController> panel, QWidget* popupParent)
    : panel_(std::move(panel)) {
  if (!panel_) throw std::runtime_error("Die Erweiterung bietet kein Bedienfeld an.");
  if (popupParent != nullptr) {
    // The popup is a Qt child of popupParent and is also held by window_, so this object must go
    // before popupParent does.
    auto* popup = new QFrame(popupParent, Qt::Popup);
    popup->setFrameShape(QFrame::StyledPanel);
    window_.reset(popup);
  } else {
    window_ = std::make_unique<QWidget>();
    window_->setWindowTitle(QStringLiteral("Velkor"));
  }
  auto* layout = new QVBoxLayout(window_.get());
  layout->setContentsMargins(0, 0, 0, 0);
  // A panel taller than the screen scrolls inside the window.
  scroller_ = new QScrollArea;
  scroller_->setObjectName(QStringLiteral("panel.scroll"));
  scroller_->setAccessibleName(QStringLiteral("Velkor"));
  scroller_->setFrameShape(QFrame::NoFrame);
  scroller_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // fit() sizes the view itself; a resizable scroll area would adapt the view to the window
  // instead.
  scroller_->setWidgetResizable(false);
  scroller_->setWidget(panel_->view());
  layout->addWidget(scroller_);
  panel_->setPreferredContentSizeObserver([this](QSize size) { fit(size); });
  fit(panel_->preferredContentSize());
}

PanelWindow::~PanelWindow() {
  // The observer holds `this`, so it is cleared before anything is taken apart. The view is then
  // detached, because window_.reset() deletes whatever is still a child of the window.
  panel_->setPreferredContentSizeObserver({});
  if (scroller_ != nullptr) (void)scroller_->takeWidget();
  if (QWidget* view = panel_->view()) view->setParent(nullptr);
  window_.reset();
  panel_.reset();
}

void PanelWindow::fit(QSize size) {
  if (!size.isValid() || size.isEmpty()) return;
  QWidget* view = panel_->view();
  view->resize(size);
  const QRect room = screenOf(window_.get())->availableGeometry();
  const int frame = window_->frameGeometry().height() - window_->height();
  const int frameWidth = window_->frameGeometry().width() - window_->width();
  const int tallest = std::max(1, room.height() - std::max(0, frame));
  QSize shown = size;
  // With 1040 pixels of room and a frame of 30, tallest is 1010: a panel of 400 by 1300 and a
  // scroll bar 15 wide give a window of 415 by 1010.
  if (size.height() > tallest) {
    // The scroll bar takes its width beside the panel, not from it.
    shown = QSize(size.width() + scroller_->verticalScrollBar()->sizeHint().width(), tallest);
  }
  shown.setWidth(std::min(shown.width(), std::max(1, room.width() - std::max(0, frameWidth))));
  window_->setFixedSize(shown);
  keepOnScreen();
}

void PanelWindow::keepOnScreen() {
  const QRect room = screenOf(window_.get())->availableGeometry();
  const QRect frame = window_->frameGeometry();
  QPoint at = window_->pos();
  // Right and bottom are corrected first, left and top last, so a window larger than the room
  // keeps its top left corner visible. A frame ending at 1950 in a room ending at 1919 moves left
  // by 31.
  if (frame.right() > room.right()) at.rx() -= frame.right() - room.right();
  if (frame.bottom() > room.bottom()) at.ry() -= frame.bottom() - room.bottom();
  at.setX(std::max(at.x(), room.left()));
  at.setY(std::max(at.y(), room.top()));
  if (at != window_->pos()) window_->move(at);
}

void PanelWindow::show() {
  keepOnScreen();
  window_->show();
  // Shown, the window has its frame: fit again with the frame's room.
  fit(panel_->preferredContentSize());
}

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
