// The compose panel in a real X window (run under xvfb-run with the xcb
// platform): it is mapped and painted, takes the keyboard, and signs in
// with Return.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <set>

#include "PanelFixture.h"

using namespace platform::mailkit::panel;
using platform::mailkit::MEPanelState;
using testing_support::PanelTest;

namespace {

class ComposePanelWindowTest : public PanelTest {};

TEST_F(ComposePanelWindowTest, ThePanelShowsInARealWindowAndSignsInFromTheKeyboard) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run with QT_QPA_PLATFORM=xcb";
  velkor::Keychain::deleteSession();
  auto w = open(message({"eva@lang.de"}));
  auto panel = show(w);
  QWidget* window = panel->view()->window();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  EXPECT_EQ(window->width(), 400);

  // Painted: the window's pixels on the X server's screen are not blank.
  const QImage shot = window->screen()->grabWindow(window->winId()).toImage();
  ASSERT_EQ(shot.width(), 400);
  std::set<QRgb> colours;
  for (int y = 0; y < shot.height(); y += 2) {
    for (int x = 0; x < shot.width(); x += 2) colours.insert(shot.pixel(x, y));
  }
  EXPECT_GT(colours.size(), 3u);

  // The keyboard reaches the fields through the X server's focus.
  control(*panel, kEmailField)->setFocus();
  QTest::keyClicks(QApplication::focusWidget(), "anna@velkor.de");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QTest::keyClicks(QApplication::focusWidget(), "geheim");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return control(*panel, kCodeField) != nullptr; }));
  EXPECT_EQ(QApplication::focusWidget(), control(*panel, kCodeField));
  QTest::keyClicks(QApplication::focusWidget(), "123456");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return state(*panel).face == MEPanelState::Face::account && !lookingUp(*panel); }));
  auto* row = control<QLabel>(*panel, {"account.row.0", ""});
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->isVisible());
  EXPECT_EQ(row->text(), "eva@lang.de → Eva Lang");
}

}  // namespace
