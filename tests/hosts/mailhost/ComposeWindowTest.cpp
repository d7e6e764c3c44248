// mailhost's compose window against the plug-in and the stand-in service,
// through its widgets: annotations beside the recipients as they are typed,
// Send filing the window's own message and keeping it in the outbox, a
// stalled service, and a window closed without sending.
//
// The development build's plug-in talks to 127.0.0.1:18643, so the stand-in
// runs there (the suite holds the port's ctest lock).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "hosts/common/ExtensionHost.h"
#include "hosts/common/Outbox.h"
#include "hosts/common/PanelUser.h"
#include "hosts/common/PanelWindow.h"
#include "hosts/common/ViewFinder.h"
#include "hosts/mailhost/ComposeWindow.h"
#include "standins/velkor/VelkorStandin.h"

namespace fs = std::filesystem;
using mailhost::ComposeWindow;
using platform::mailkit::MEMessage;

namespace {

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ComposeWindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    standin::StandinOptions options;
    options.port = 18643;
    service = new standin::VelkorStandin(options);
    host = new hosts::ExtensionHost;
    host->load(VELKOR_PLUGIN_PATH);
  }
  static void TearDownTestSuite() {
    delete host;
    delete service;
  }

  void SetUp() override {
    service->loadSeedFile(fs::path(EXAMPLES_DIR) / "seed.json");
    // The process in the name: other runs of the suite share the folder.
    outbox = fs::path(::testing::TempDir()) /
             ("outbox-" + std::to_string(::getpid()) + "-" +
              std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(outbox);
    signIn();
    service->clearRequests();
  }
  void TearDown() override { fs::remove_all(outbox); }

  // Signs in through the extension's panel, as the user would.
  void signIn() {
    auto window = host->openWindow(MEMessage{});
    hosts::PanelWindow panel(window.handler->viewControllerForSession(window.session));
    hosts::PanelUser user(*host, panel);
    user.signOut();  // a session of an earlier test
    auto shown = user.signIn("anna.berg@velkor-demo.de", "Sommer2026!");
    if (shown.codeFieldShown) shown = user.enterCode("246810");
    ASSERT_EQ(shown.signedInAs, "anna.berg@velkor-demo.de") << shown.status;
    window.handler->mailComposeSessionDidEnd(window.session);
  }

  ComposeWindow* open(std::optional<bool> decision = true) {
    mailhost::ComposeOptions options;
    options.fromAddresses = {"Anna Berg <anna.berg@velkor-demo.de>"};
    options.decision = decision;
    options.annotationDelayMs = 50;
    options.keepSent = [this](const std::string& bytes) { return hosts::keepInOutbox(outbox, "gesendet.eml", bytes); };
    auto* window = new ComposeWindow(host->extension(), MEMessage{}, options);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    settle(window);
    return window;
  }

  static void settle(ComposeWindow* window) {
    host->waitFor([window] { return !window->annotating(); }, std::chrono::seconds(20));
  }

  // Key presses as a keyboard sends them, one character each (QTest's
  // keyClicks knows only ASCII).
  static void typeInto(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
      if (c == '\n') {
        QTest::keyClick(widget, Qt::Key_Return);
      } else {
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
      }
    }
  }

  static void type(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    typeInto(field, text);
  }

  static std::vector<fs::path> outboxFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    if (fs::exists(folder)) {
      for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    }
    return files;
  }

  static inline standin::VelkorStandin* service = nullptr;
  static inline hosts::ExtensionHost* host = nullptr;
  fs::path outbox;
};

TEST_F(ComposeWindowTest, AnnotationsAppearBesideTheRecipientsAsTheyAreTyped) {
  ComposeWindow* window = open();
  type(window->toField(), "Hans Müller <hans.mueller@mueller-bau.de>, neu@unbekannt-gmbh.de");
  type(window->ccField(), "\"Fischer, Kai\" <kai.fischer@velkor-demo.de>");
  settle(window);
  using Shown = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(window->shownAnnotations(),
            (Shown{{"Hans Müller <hans.mueller@mueller-bau.de>", "Wird in Velkor abgelegt bei: Hans Müller"},
                   {"neu@unbekannt-gmbh.de", "Wird in Velkor als neuer Kontakt angelegt"},
                   // A colleague of the sender's own domain is not proposed.
                   {"\"Fischer, Kai\" <kai.fischer@velkor-demo.de>", ""}}));

  // Editing a field replaces what it shows.
  type(window->toField(), "eva.lang@lang-partner.de");
  settle(window);
  EXPECT_EQ(window->shownAnnotations().front(),
            (std::pair<std::string, std::string>{"eva.lang@lang-partner.de",
                                                 "Wird in Velkor abgelegt bei: Dr. Eva Lang, Eva Lang"}));
  window->close();
}

TEST_F(ComposeWindowTest, WithoutTheFilingChoiceNothingIsAnnotated) {
  ComposeWindow* window = open(std::nullopt);
  type(window->toField(), "hans.mueller@mueller-bau.de");
  settle(window);
  ASSERT_EQ(window->shownAnnotations().size(), 1u);
  EXPECT_EQ(window->shownAnnotations().front().second, "");
  window->close();
}

TEST_F(ComposeWindowTest, SendFilesTheWindowsMessageKeepsItOnceAndCloses) {
  ComposeWindow* window = open();
  type(window->toField(), "Hans Müller <hans.mueller@mueller-bau.de>");
  type(window->subjectField(), "Rückfrage Lagerhalle");
  window->bodyField()->setFocus();
  typeInto(window->bodyField(), "Guten Tag Herr Müller,\nbitte um Rückruf.");
  settle(window);

  QPointer<ComposeWindow> alive(window);
  window->sendAction()->trigger();
  host->waitFor([&] { return alive.isNull(); }, std::chrono::seconds(30));

  const auto files = outboxFiles(outbox);
  ASSERT_EQ(files.size(), 1u);
  const std::string sent = readFile(files.front());
  EXPECT_NE(sent.find("Subject: =?UTF-8?"), std::string::npos) << "an encoded word for the umlaut";
  EXPECT_NE(sent.find("Message-Id: <"), std::string::npos);
  EXPECT_NE(sent.find("Date: "), std::string::npos);

  const auto comments = service->comments();
  ASSERT_EQ(comments.size(), 1u);
  const std::string html = comments[0]["comment"].get<std::string>();
  EXPECT_NE(html.find("E-Mail gesendet: Rückfrage Lagerhalle"), std::string::npos) << html;
  EXPECT_NE(html.find("<p>Guten Tag Herr Müller,</p><p>bitte um Rückruf.</p>"), std::string::npos) << html;

  // The next window shows how the filing went.
  ComposeWindow* next = open();
  EXPECT_EQ(next->statusBar()->currentMessage(),
            QString("Zuletzt: \u201ERückfrage Lagerhalle\u201C abgelegt bei: Hans Müller"));
  next->close();
}

TEST_F(ComposeWindowTest, AStalledServiceLetsTheMailGoWithinTheLimit) {
  ComposeWindow* window = open();
  type(window->toField(), "hans.mueller@mueller-bau.de");
  settle(window);
  service->delay(std::chrono::seconds(40), "/v1/comments");

  QPointer<ComposeWindow> alive(window);
  const auto start = std::chrono::steady_clock::now();
  window->sendAction()->trigger();
  host->waitFor([&] { return alive.isNull(); }, std::chrono::seconds(30));
  // The limit is 15 s; the timing itself is the handler's and checked there.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25));
  EXPECT_EQ(outboxFiles(outbox).size(), 1u);
  service->clearFaults();
}

// Whether the panel still shows that it is looking the recipients up.
bool panelIsSearching(QWidget* panel) {
  return hosts::labelReading(panel, QStringLiteral("Empfänger werden in Velkor gesucht …")) != nullptr;
}

TEST_F(ComposeWindowTest, ThePanelOpensFromTheToolbarAndItsSizeFollowsItsContent) {
  ComposeWindow* window = open();
  type(window->toField(), "hans.mueller@mueller-bau.de, neu@unbekannt-gmbh.de, petra@schneider-logistik.de");
  settle(window);

  window->extensionAction()->trigger();
  QWidget* popup = window->panelPopup();
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->isVisible());
  const QSize whileSearching = popup->size();
  host->waitFor([&] { return !panelIsSearching(popup); }, std::chrono::seconds(20));
  QApplication::processEvents();
  EXPECT_EQ(popup->width(), 400);
  EXPECT_GT(popup->height(), whileSearching.height()) << "three rows, one with name fields, are taller";
  EXPECT_EQ(popup->findChildren<QCheckBox*>().size(), 2u) << "one proposal per recipient without a contact";

  popup->close();
  QApplication::processEvents();
  EXPECT_EQ(window->panelPopup(), nullptr);
  window->extensionAction()->trigger();
  EXPECT_NE(window->panelPopup(), nullptr) << "the button opens a new panel again";
  window->panelPopup()->close();
  window->close();
}

TEST_F(ComposeWindowTest, TickingAProposalOffInThePanelChangesItsAnnotation) {
  ComposeWindow* window = open();
  type(window->toField(), "neu@unbekannt-gmbh.de");
  settle(window);
  ASSERT_EQ(window->shownAnnotations().front().second, "Wird in Velkor als neuer Kontakt angelegt");

  window->extensionAction()->trigger();
  QWidget* popup = window->panelPopup();
  ASSERT_NE(popup, nullptr);
  host->waitFor([&] { return !panelIsSearching(popup); }, std::chrono::seconds(20));
  const auto boxes = popup->findChildren<QCheckBox*>();
  ASSERT_EQ(boxes.size(), 1u);
  ASSERT_TRUE(boxes.front()->isChecked());
  QTest::mouseClick(boxes.front(), Qt::LeftButton);
  EXPECT_FALSE(boxes.front()->isChecked());

  // The panel asks Mail to reload; the window asks for annotations again.
  QApplication::processEvents();
  settle(window);
  EXPECT_EQ(window->shownAnnotations().front().second, "");
  popup->close();
  window->close();
}

TEST_F(ComposeWindowTest, AWindowClosedWithoutSendingFilesNothing) {
  ComposeWindow* window = open();
  type(window->toField(), "hans.mueller@mueller-bau.de");
  settle(window);
  window->close();
  QApplication::processEvents();
  EXPECT_TRUE(service->comments().empty());
  EXPECT_TRUE(outboxFiles(outbox).empty());
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
