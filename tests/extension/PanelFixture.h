// The compose panel on real Qt widgets: a QApplication for the program, Qt's
// event loop as the main thread, and the stand-in service of the handler's
// tests. Panels are shown as windows of their own, as Mail shows them.
#pragma once

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include <memory>

#include "ExtensionFixture.h"
#include "PrivateHome.h"
#include "extension/ComposePanelViewController.h"
#include "hosts/common/panel/ViewFinder.h"
#include "hosts/common/panel/ViewText.h"
#include "platform/mailkit/MEPanelControls.h"
#include "platform/mailkit/MEPanelModel.h"
#include "platform/async/QtMainThread.h"

namespace testing_support {

class QtApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "panel-test";
    static char* argv[] = {name, nullptr};
    application = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    application.reset();
  }

  static inline std::unique_ptr<QApplication> application;
};

inline const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

class PanelTest : public ExtensionTest {
 protected:
  using Panel = velkor::ComposePanelViewController;

  void SetUp() override {
    ExtensionTest::SetUp();
    qtLoop = std::make_unique<platform::async::QtMainThread>();
    platform::async::installMainThread(qtLoop.get());
  }

  void TearDown() override {
    panels.clear();
    // Lookups continue from the main thread: let every chain of jobs end.
    for (int i = 0; i < 50; ++i) {
      platform::async::waitForAllJobs();
      QCoreApplication::processEvents();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ExtensionTest::TearDown();
    qtLoop.reset();
  }

  // A new panel of `w`, shown in a window of its own and made active.
  std::shared_ptr<Panel> show(const Window& w) {
    auto panel = std::dynamic_pointer_cast<Panel>(Panel::make(w.handler, w.session));
    EXPECT_TRUE(panel);
    QWidget* view = panel->view();
    view->resize(panel->preferredContentSize());
    view->show();
    QApplication::setActiveWindow(view);
    panels.push_back(panel);
    return panel;
  }

  // Runs Qt's event loop until `done` holds (at most 10 s).
  bool waitFor(const std::function<bool()>& done) {
    return qtLoop->runUntil(done, std::chrono::seconds(10));
  }

  static std::vector<std::string> lines(Panel& panel) { return hosts::viewText(panel.view()); }

  // What the panel shows, from its model.
  static const platform::mailkit::MEPanelState& state(Panel& panel) { return panel.representedObject()->state(); }
  static bool lookingUp(Panel& panel) {
    return state(panel).face == platform::mailkit::MEPanelState::Face::account &&
           state(panel).account.rowsPhase == platform::mailkit::MEPanelState::Account::Rows::lookingUp;
  }

  // Waits until every lookup has ended and the rows show.
  void waitForRows(Panel& panel) { EXPECT_TRUE(waitFor([&] { return !lookingUp(panel); })); }

  // --- Finding the controls as UI tests do: by their identifiers ---------
  template <class View = QWidget>
  static View* control(Panel& panel, const platform::mailkit::panel::Control& c) {
    return hosts::shownControl<View>(panel.view(), c);
  }
  static QAbstractButton* checkboxFor(Panel& panel, std::string_view address) {
    return hosts::rowControl<QAbstractButton>(panel.view(), state(panel), address,
                                              platform::mailkit::panel::RowPart::create);
  }
  // The name field `field` of the row of `address`.
  static QLineEdit* draftField(Panel& panel, std::string_view address, platform::mailkit::MEDraftField field) {
    return hosts::rowControl<QLineEdit>(panel.view(), state(panel), address, platform::mailkit::panel::rowPart(field));
  }

  std::unique_ptr<platform::async::QtMainThread> qtLoop;
  std::vector<std::shared_ptr<Panel>> panels;
};

}  // namespace testing_support
