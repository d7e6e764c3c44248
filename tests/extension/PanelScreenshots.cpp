// panel_screenshots OUTDIR SEED.json MAILS_DIR: the README's pictures of the
// compose panel, made from the stand-in's seed: the sign-in form, the code
// demanded, and the account view with a found, a failed and a new-contact
// row. The panel is driven through its widgets, as a user would, on the
// offscreen platform at twice the pixel density. Prints each file written.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "extension/ComposePanelViewController.h"
#include "extension/ComposeSessionHandler.h"
#include "extension/MailExtension.h"
#include "hosts/common/MessageReader.h"
#include "hosts/common/MessageSession.h"
#include "hosts/common/PanelWindow.h"
#include "hosts/common/ViewFinder.h"
#include "platform/async/Job.h"
#include "platform/async/QtMainThread.h"
#include "platform/mailkit/MEPanelControls.h"
#include "platform/mailkit/ui/MEExtensionViewController.h"
#include "service/Keychain.h"
#include "service/VelkorAPI.h"
#include "standins/velkor/VelkorStandin.h"

namespace fs = std::filesystem;

namespace {

// The view a step needs; the pictures are wrong without it.
template <class View>
View* shown(View* view) {
  if (view == nullptr) throw std::runtime_error("Das Bedienfeld zeigt das Erwartete nicht.");
  return view;
}

QLineEdit* field(QWidget* root, const platform::mailkit::panel::Control& control) {
  return shown(hosts::shownControl<QLineEdit>(root, control));
}

QAbstractButton* button(QWidget* root, const platform::mailkit::panel::Control& control) {
  return shown(hosts::shownControl<QAbstractButton>(root, control));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "Aufruf: panel_screenshots AUSGABEVERZEICHNIS SEED.json MAILVERZEICHNIS\n";
    return 2;
  }
  const fs::path out = argv[1], seed = argv[2], mails = argv[3];
  // A home of its own: the pictures never touch the user's session.
  const fs::path home = fs::temp_directory_path() / ("panel-screenshots-" + std::to_string(getpid()));
  fs::create_directories(home);
  for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
    setenv(variable, (home / variable).c_str(), 1);
  }
  setenv("VELKOR_KEYCHAIN", "file", 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("QT_SCALE_FACTOR", "2", 1);
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::cerr << text.toStdString() << "\n";
  });

  int status = 0;
  {
    QApplication application(argc, argv);
    platform::async::QtMainThread mainThread;
    platform::async::installMainThread(&mainThread);
    try {
      standin::VelkorStandin service;
      service.loadSeedFile(seed);
      velkor::VelkorAPI::configureShared(service.baseURL());
      fs::create_directories(out);
      auto waitFor = [&](const std::function<bool()>& done) {
        if (!mainThread.runUntil(done, std::chrono::seconds(20))) throw std::runtime_error("Zeitüberschreitung.");
      };
      velkor::MailExtension extension(&velkor::ComposePanelViewController::make);

      auto session = std::make_shared<hosts::MessageSession>(hosts::readMessageFile(mails / "angebot.eml"));
      auto handler = extension.handlerForComposeSession(session);
      hosts::PanelWindow window(handler->viewControllerForSession(session));
      window.show();
      QWidget* view = window.view();
      const auto model = window.panel().representedObject();
      using platform::mailkit::MEPanelState;
      using namespace platform::mailkit::panel;
      auto photograph = [&](const char* name) {
        QCoreApplication::processEvents();
        window.writeScreenshot((out / name).string());
        std::cout << (out / name).string() << "\n";
      };

      photograph("panel-sign-in.png");

      QTest::keyClicks(field(view, kEmailField), "anna.berg@velkor-demo.de");
      QTest::keyClicks(field(view, kPasswordField), "Sommer2026!");
      QTest::mouseClick(button(view, kSignInButton), Qt::LeftButton);
      waitFor([&] { return model->state().form.outcome == platform::mailkit::MESignInOutcome::codeDemanded; });
      photograph("panel-code.png");

      // A filing from another window leaves a last result behind.
      {
        auto other = std::make_shared<hosts::MessageSession>(hosts::readMessageFile(mails / "termin.eml"));
        auto otherHandler = std::dynamic_pointer_cast<velkor::ComposeSessionHandler>(
            extension.handlerForComposeSession(other));
        if (!velkor::Keychain::saveSession({"demo-token-anna", "demo-gmbh", "anna.berg@velkor-demo.de"})) {
          throw std::runtime_error("Die Sitzung konnte nicht gespeichert werden.");
        }
        otherHandler->decision = true;
        bool sent = false;
        otherHandler->allowMessageSendForSession(other, [&](std::exception_ptr) { sent = true; });
        waitFor([&] { return sent; });
        velkor::Keychain::deleteSession();
      }

      // The first lookup (Hans Müller's) fails once: a failed row.
      service.forceStatus("/v1/contacts", 503, 1, R"({})", "GET");
      QTest::keyClicks(field(view, kCodeField), "246810");
      QTest::keyClick(field(view, kCodeField), Qt::Key_Return);
      waitFor([&] {
        return model->state().face == MEPanelState::Face::account &&
               model->state().account.rowsPhase == MEPanelState::Account::Rows::filled;
      });
      QTest::mouseClick(button(view, kChoiceFile), Qt::LeftButton);
      photograph("panel-account.png");
    } catch (const std::exception& error) {
      std::cerr << "panel_screenshots: " << error.what() << "\n";
      status = 1;
    }
    platform::async::stopAndJoinAllJobs();
    QCoreApplication::processEvents();
    platform::async::installMainThread(nullptr);
  }
  fs::remove_all(home);
  return status;
}
