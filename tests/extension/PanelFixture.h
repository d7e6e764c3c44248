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
#include "extension/ComposePanelViewController.h"
#include "hosts/common/ViewFinder.h"
#include "hosts/common/ViewText.h"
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

  static bool showsLookupUnderWay(Panel& panel) {
    for (const auto& line : lines(panel)) {
      if (line.find("Empfänger werden in Velkor gesucht …") != std::string::npos) return true;
    }
    return false;
  }

  // Waits until the rows have replaced "Empfänger werden in Velkor gesucht …".
  void waitForRows(Panel& panel) { EXPECT_TRUE(waitFor([&] { return !showsLookupUnderWay(panel); })); }

  // --- Finding the views as a user does: by what they show ---------------
  static QLineEdit* field(Panel& panel, const QString& placeholder) {
    return hosts::fieldWithPlaceholder(panel.view(), placeholder);
  }
  static QAbstractButton* button(Panel& panel, const QString& title) { return hosts::buttonTitled(panel.view(), title); }
  static QAbstractButton* checkboxFor(Panel& panel, const QString& address) {
    return hosts::proposalCheckbox(panel.view(), address);
  }
  // The name field of the row of `address` with `placeholder`.
  static QLineEdit* draftField(Panel& panel, const QString& address, const QString& placeholder) {
    return hosts::proposalField(panel.view(), address, placeholder);
  }
  static QLabel* label(Panel& panel, const QString& text) { return hosts::labelReading(panel.view(), text); }

  std::unique_ptr<platform::async::QtMainThread> qtLoop;
  std::vector<std::shared_ptr<Panel>> panels;
};

}  // namespace testing_support
