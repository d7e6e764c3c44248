// panel_screenshots OUTDIR SEED.json MAILS_DIR: the pictures of the compose
// panel in every state, made from the stand-in's seed: the sign-in form, the
// code demanded, a two-line error, an ended session, the account view with a
// found, a failed and a new-contact row, with "Nicht ablegen", with 30
// recipients, with long names and with two contacts of the same name, and the
// service unreachable (with a filing left open in the journal); in the light and the dark palette and at an 11 pt
// desktop font. The panel is driven through its widgets, as a user would, on
// the offscreen platform at twice the pixel density, each in the window a
// host shows it in. Prints each file written.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QtTest/QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "extension/ComposePanelViewController.h"
#include "extension/ComposeSessionHandler.h"
#include "extension/MailExtension.h"
#include "hosts/common/messages/MessageReader.h"
#include "hosts/common/loading/MessageSession.h"
#include "hosts/common/panel/PanelWindow.h"
#include "hosts/common/panel/ViewFinder.h"
#include "platform/async/Job.h"
#include "platform/async/QtMainThread.h"
#include "platform/mailkit/MEPanelControls.h"
#include "platform/mailkit/ui/MEExtensionViewController.h"
#include "service/Keychain.h"
#include "service/VelkorAPI.h"
#include "standins/velkor/VelkorStandin.h"

namespace fs = std::filesystem;
using platform::mailkit::MEPanelState;
using platform::mailkit::MESignInOutcome;
using namespace platform::mailkit::panel;

namespace {

// The view a step needs; the pictures are wrong without it.
template <class View>
View* shown(View* view) {
  if (view == nullptr) throw std::runtime_error("Das Bedienfeld zeigt das Erwartete nicht.");
  return view;
}

QLineEdit* field(QWidget* root, const Control& control) {
  return shown(hosts::shownControl<QLineEdit>(root, control));
}

QAbstractButton* button(QWidget* root, const Control& control) {
  return shown(hosts::shownControl<QAbstractButton>(root, control));
}

QPalette darkPalette() {
  QPalette p;
  const QColor window(0x2b, 0x2b, 0x2e), base(0x1e, 0x1e, 0x20), text(0xe8, 0xe8, 0xea), button(0x3a, 0x3a, 0x3e);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, window);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0xa0));
  p.setColor(QPalette::Button, button);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::Highlight, QColor(0x3d, 0x7a, 0xd6));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Light, QColor(0x55, 0x55, 0x5a));
  p.setColor(QPalette::Midlight, QColor(0x48, 0x48, 0x4c));
  p.setColor(QPalette::Mid, QColor(0x60, 0x60, 0x66));
  p.setColor(QPalette::Dark, QColor(0x1a, 0x1a, 0x1c));
  p.setColor(QPalette::Shadow, Qt::black);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    p.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x86));
  }
  p.setColor(QPalette::Disabled, QPalette::Base, window);
  return p;
}

// A message from Anna to `to`, written to `path`.
std::string writeMessage(const fs::path& path, const std::vector<std::string>& to, const std::string& subject) {
  std::ostringstream text;
  text << "From: Anna Berg <anna.berg@velkor-demo.de>\r\nTo: ";
  for (std::size_t i = 0; i < to.size(); ++i) text << (i > 0 ? ",\r\n " : "") << to[i];
  text << "\r\nSubject: " << subject << "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
       << "Guten Tag,\r\nanbei die Unterlagen.\r\n";
  std::ofstream(path, std::ios::binary) << text.str();
  return path.string();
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
  // A screen of 800 × 1000 points (at twice the pixel density), the one the
  // panel with 30 recipients has to fit on.
  const fs::path screens = home / "screens.json";
  std::ofstream(screens) << R"({"windowFrameMargins": false, "screens": [{"name": "Bildschirm", "x": 0, "y": 0,
      "width": 1600, "height": 2000, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
  setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens.string()).c_str(), 1);
  setenv("QT_SCALE_FACTOR", "2", 1);
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::cerr << text.toStdString() << "\n";
  });

  int status = 0;
  {
    QApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QPalette light = QApplication::style()->standardPalette();
    const QPalette dark = darkPalette();
    const QFont regularFont = QApplication::font();
    QFont elevenPoint = regularFont;
    elevenPoint.setPointSizeF(11);
    platform::async::QtMainThread mainThread;
    platform::async::installMainThread(&mainThread);
    try {
      // The seed, and two contacts of the same name at different companies.
      std::ifstream seedFile(seed);
      nlohmann::json seedJson = nlohmann::json::parse(seedFile);
      seedJson["contacts"].push_back({{"tenant", "demo-gmbh"}, {"id", 5001}, {"vorname", "Thomas"},
                                      {"name", "Schmidt"}, {"firma", "Schmidt Elektro GmbH"},
                                      {"mail", "t.schmidt@schmidt-gruppe.de"}});
      seedJson["contacts"].push_back({{"tenant", "demo-gmbh"}, {"id", 5002}, {"vorname", "Thomas"},
                                      {"name", "Schmidt"}, {"firma", "Schmidt Dach & Wand"},
                                      {"mail", "t.schmidt@schmidt-gruppe.de"}});
      standin::VelkorStandin service;
      service.loadSeed(seedJson.dump());
      velkor::VelkorAPI::configureShared(service.baseURL());
      fs::create_directories(out);
      auto waitFor = [&](const std::function<bool()>& done) {
        if (!mainThread.runUntil(done, std::chrono::seconds(30))) throw std::runtime_error("Zeitüberschreitung.");
      };
      velkor::MailExtension extension(&velkor::ComposePanelViewController::make);
      const velkor::VelkorSession anna{"demo-token-anna", "demo-gmbh", "anna.berg@velkor-demo.de"};
      auto signInDirectly = [&] {
        if (!velkor::Keychain::saveSession(anna)) throw std::runtime_error("Die Sitzung konnte nicht gespeichert werden.");
      };

      // One compose window of `mail` with its panel in a window, in the
      // palette and font given.
      struct Shown {
        std::shared_ptr<hosts::MessageSession> session;
        std::shared_ptr<platform::mailkit::MEComposeSessionHandler> handler;
        std::unique_ptr<hosts::PanelWindow> window;
        QWidget* view = nullptr;
        std::shared_ptr<platform::mailkit::MEPanelModel> model;
      };
      auto open = [&](const std::string& mail, const QPalette& palette, const QFont& font) {
        QApplication::setPalette(palette);
        QApplication::setFont(font);
        Shown s;
        s.session = std::make_shared<hosts::MessageSession>(hosts::readMessageFile(mail));
        s.handler = extension.handlerForComposeSession(s.session);
        s.window = std::make_unique<hosts::PanelWindow>(s.handler->viewControllerForSession(s.session));
        s.window->show();
        s.view = s.window->view();
        s.model = s.window->panel().representedObject();
        return s;
      };
      auto rowsFilled = [](Shown& s) {
        return [&s] {
          return s.model->state().face == MEPanelState::Face::account &&
                 s.model->state().account.rowsPhase != MEPanelState::Account::Rows::lookingUp;
        };
      };
      auto photograph = [&](Shown& s, const char* name) {
        QCoreApplication::processEvents();
        s.window->writeScreenshot((out / name).string());
        std::cout << (out / name).string() << "\n";
      };
      const std::string angebot = (mails / "angebot.eml").string();

      // --- The form: empty, the code demanded, in both palettes ------------
      velkor::Keychain::deleteSession();
      for (const auto& [palette, suffix] : {std::pair{light, ""}, std::pair{dark, "-dark"}}) {
        Shown s = open(angebot, palette, regularFont);
        photograph(s, (std::string("panel-sign-in") + suffix + ".png").c_str());
        QTest::keyClicks(field(s.view, kEmailField), "anna.berg@velkor-demo.de");
        QTest::keyClicks(field(s.view, kPasswordField), "Sommer2026!");
        QTest::mouseClick(button(s.view, kSignInButton), Qt::LeftButton);
        waitFor([&] { return s.model->state().form.outcome == MESignInOutcome::codeDemanded; });
        photograph(s, (std::string("panel-code") + suffix + ".png").c_str());
      }

      // A filing from another window leaves a last result behind.
      {
        auto other = std::make_shared<hosts::MessageSession>(hosts::readMessageFile((mails / "termin.eml").string()));
        auto otherHandler =
            std::dynamic_pointer_cast<velkor::ComposeSessionHandler>(extension.handlerForComposeSession(other));
        signInDirectly();
        otherHandler->decision = true;
        bool sent = false;
        otherHandler->allowMessageSendForSession(other, [&](std::exception_ptr) { sent = true; });
        waitFor([&] { return sent; });
        velkor::Keychain::deleteSession();
      }

      // --- The account view: signed in with the code, the first lookup
      // (Hans Müller's) failing once; then "Nicht ablegen" ------------------
      {
        Shown s = open(angebot, light, regularFont);
        QTest::keyClicks(field(s.view, kEmailField), "anna.berg@velkor-demo.de");
        QTest::keyClicks(field(s.view, kPasswordField), "Sommer2026!");
        QTest::mouseClick(button(s.view, kSignInButton), Qt::LeftButton);
        waitFor([&] { return s.model->state().form.outcome == MESignInOutcome::codeDemanded; });
        service.forceStatus("/v1/contacts", 503, 1, R"({})", "GET");
        QTest::keyClicks(field(s.view, kCodeField), "246810");
        QTest::keyClick(field(s.view, kCodeField), Qt::Key_Return);
        waitFor(rowsFilled(s));
        QTest::mouseClick(button(s.view, kChoiceFile), Qt::LeftButton);
        photograph(s, "panel-account.png");
        QTest::mouseClick(button(s.view, kChoiceNoFile), Qt::LeftButton);
        photograph(s, "panel-no-file.png");
      }
      {
        service.forceStatus("/v1/contacts", 503, 1, R"({})", "GET");
        Shown s = open(angebot, dark, regularFont);
        waitFor(rowsFilled(s));
        QTest::mouseClick(button(s.view, kChoiceFile), Qt::LeftButton);
        photograph(s, "panel-account-dark.png");
        QTest::mouseClick(button(s.view, kChoiceNoFile), Qt::LeftButton);
        photograph(s, "panel-no-file-dark.png");
      }

      // --- 30 new recipients, at 11 pt, on the offscreen screen ------------
      std::vector<std::string> thirty;
      const char* first[] = {"Lena", "Jonas", "Mia", "Paul", "Emma", "Felix", "Lea", "Noah", "Hannah", "Elias"};
      const char* last[] = {"Wagner", "Becker", "Hoffmann", "Schulz", "Koch", "Richter", "Klein", "Wolf", "Neumann",
                            "Schwarz"};
      for (int i = 0; i < 30; ++i) {
        thirty.push_back(std::string(first[i % 10]) + " " + last[(i * 3) % 10] + " <" + first[i % 10] + "." +
                         last[(i * 3) % 10] + "@kunde-" + std::to_string(i + 1) + ".de>");
      }
      const std::string many = writeMessage(home / "thirty.eml", thirty, "Einladung zum Sommerfest");
      for (const auto& [palette, suffix] : {std::pair{light, ""}, std::pair{dark, "-dark"}}) {
        Shown s = open(many, palette, elevenPoint);
        waitFor(rowsFilled(s));
        QTest::mouseClick(button(s.view, kChoiceFile), Qt::LeftButton);
        photograph(s, (std::string("panel-30-recipients-11pt") + suffix + ".png").c_str());
      }

      // --- Long names and two contacts of the same name, at 11 pt ----------
      const std::string longNames = writeMessage(
          home / "long.eml",
          {"Maximiliane Friederike von Hohenzollern-Sigmaringen "
           "<maximiliane.von-hohenzollern-sigmaringen@hohenzollern-beteiligungsgesellschaft.de>",
           "Thomas Schmidt <t.schmidt@schmidt-gruppe.de>",
           "Bartholomäus Engelbrecht-Wüstenhagen <bartholomaeus.engelbrecht-wuestenhagen@kanzlei-engelbrecht.de>"},
          "Vertragsentwurf");
      for (const auto& [palette, suffix] : {std::pair{light, ""}, std::pair{dark, "-dark"}}) {
        Shown s = open(longNames, palette, elevenPoint);
        waitFor(rowsFilled(s));
        QTest::mouseClick(button(s.view, kChoiceFile), Qt::LeftButton);
        photograph(s, (std::string("panel-long-names-11pt") + suffix + ".png").c_str());
      }

      // --- An ended session: the form keeps the e-mail and says so ---------
      {
        service.expireTokens();
        Shown s = open(writeMessage(home / "ended.eml", {"Sara Vogel <sara.vogel@vogel-design.de>"}, "Entwurf"),
                       light, regularFont);
        waitFor([&] { return s.model->state().face == MEPanelState::Face::signIn; });
        photograph(s, "panel-session-ended.png");
        service.clearFaults();
      }

      // --- The service gone: a two-line error in the form, and the account
      // view saying once that Velkor cannot be reached ----------------------
      service.stop();
      // A mail sent meanwhile is not filed: its filing stays open in the
      // journal, and the account view counts it.
      {
        auto other = std::make_shared<hosts::MessageSession>(hosts::readMessageFile((mails / "termin.eml").string()));
        auto otherHandler =
            std::dynamic_pointer_cast<velkor::ComposeSessionHandler>(extension.handlerForComposeSession(other));
        signInDirectly();
        otherHandler->decision = true;
        bool sent = false;
        otherHandler->allowMessageSendForSession(other, [&](std::exception_ptr) { sent = true; });
        waitFor([&] { return sent; });
      }
      for (const auto& [palette, suffix] : {std::pair{light, ""}, std::pair{dark, "-dark"}}) {
        velkor::Keychain::deleteSession();
        Shown s = open(angebot, palette, elevenPoint);
        QTest::keyClicks(field(s.view, kEmailField), "anna.berg@velkor-demo.de");
        QTest::keyClicks(field(s.view, kPasswordField), "Sommer2026!");
        QTest::mouseClick(button(s.view, kSignInButton), Qt::LeftButton);
        waitFor([&] { return s.model->state().form.outcome == MESignInOutcome::failed; });
        photograph(s, (std::string("panel-sign-in-error-11pt") + suffix + ".png").c_str());
      }
      for (const auto& [palette, suffix] : {std::pair{light, ""}, std::pair{dark, "-dark"}}) {
        signInDirectly();
        Shown s = open(writeMessage(home / ("gone" + std::string(suffix) + ".eml"),
                                    {"Sara Vogel <sara.vogel@vogel-design.de>", "Ole Brandt <ole@brandt-bau.de>"},
                                    "Rückfrage"),
                       palette, regularFont);
        waitFor(rowsFilled(s));
        photograph(s, (std::string("panel-unreachable") + suffix + ".png").c_str());
      }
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
