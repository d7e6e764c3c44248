// mailhost's compose window against the plug-in and the stand-in service,
// through its widgets: annotations beside the recipients as they are typed
// (22 of them wrap and scroll, never cut), the sender filled and checked,
// Send filing the window's own message, keeping it in the outbox and
// showing what came of it, an opened mail's parts kept, the toolbar button
// showing the choice, the keyboard, accessible names, the start size on the
// screen, a stalled service, and a window closed without sending.
//
// The development build's plug-in talks to 127.0.0.1:18643, so the stand-in
// runs there (the suite holds the port's ctest lock).
#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "hosts/common/loading/ExtensionHost.h"
#include "hosts/common/messages/MessageReader.h"
#include "hosts/common/messages/Outbox.h"
#include "hosts/common/panel/PanelUser.h"
#include "hosts/common/panel/PanelWindow.h"
#include "hosts/common/panel/ViewFinder.h"
#include "hosts/mailhost/ComposeWindow.h"
#include "standins/velkor/VelkorStandin.h"

namespace fs = std::filesystem;
using mailhost::ComposeWindow;
using mailhost::FilingState;
using platform::mailkit::MEMessage;

namespace {

// Reads the bytes unchanged, since tests look for "\r\n" in a sent message. A file that cannot be
// opened gives an empty string rather than an error.
std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Whether the panel still shows that it is looking the recipients up: its
// rows' note is shown.
bool panelIsSearching(QWidget* panel) {
  return hosts::shownControl(panel, platform::mailkit::panel::kRowsNote.id) != nullptr;
}

// One service and one loaded plug-in serve the whole suite, because the port is fixed. What a test
// could leave behind for the next is reset in SetUp: the seed data, the sign-in, the outbox and
// the recorded requests.
class ComposeWindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    standin::StandinOptions options;
    options.port = 18643;
    service = new standin::VelkorStandin(options);
    host = new hosts::ExtensionHost;
    host->load(VELKOR_PLUGIN_PATH);
    // A folder of this run's own: the same suite may run at the same time
    // from another build tree.
    std::string pattern = (fs::temp_directory_path() / "compose-window-XXXXXX").string();
    // mkdtemp replaces the six X in the string's own buffer, so the folder's name is only known
    // after the call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder = pattern;
  }
  static void TearDownTestSuite() {
    // The host goes first, so that the plug-in never outlives the service it talks to.
    delete host;
    delete service;
    fs::remove_all(folder);
  }

  void SetUp() override {
    service->loadSeedFile(fs::path(EXAMPLES_DIR) / "seed.json");
    // The test's name keeps the outboxes of two tests apart. The folder is only removed here, not
    // made, so a test that sends nothing finds none.
    outbox = folder / ("outbox-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(outbox);
    signIn();
    // This comes last: the sign-in sends requests of its own, which must not count as the test's.
    service->clearRequests();
  }
  void TearDown() override { fs::remove_all(outbox); }

  // Signs in through the extension's panel, as the user would.
  void signIn() {
    // The panel belongs to a compose session, so one is opened just for signing in and ended again
    // below.
    auto window = host->openWindow(MEMessage{});
    hosts::PanelWindow panel(window.handler->viewControllerForSession(window.session));
    hosts::PanelUser user(*host, panel);
    user.signOut();  // a session of an earlier test
    auto shown = user.signIn("anna.berg@velkor-demo.de", "Sommer2026!");
    // The code is entered only when the service demands it, so a sign-in that needs none passes as
    // well.
    if (shown.outcome == platform::mailkit::MESignInOutcome::codeDemanded) shown = user.enterCode("246810");
    // A failure here leaves only signIn, and SetUp runs on to its end, but GoogleTest then does
    // not run the test's body.
    ASSERT_EQ(shown.signedInAs, "anna.berg@velkor-demo.de") << shown.status;
    window.handler->mailComposeSessionDidEnd(window.session);
  }

  mailhost::ComposeOptions options(std::optional<bool> decision) {
    mailhost::ComposeOptions options;
    options.fromAddresses = {"Anna Berg <anna.berg@velkor-demo.de>"};
    // No value means that nothing was chosen, true that the mail is filed, and false that "Nicht
    // ablegen" was chosen.
    options.decision = decision;
    options.annotationDelayMs = 50;
    // The function holds the test object itself, so a window must have finished sending before its
    // test ends.
    options.keepSent = [this](const std::string& bytes) { return hosts::keepInOutbox(outbox, "gesendet.eml", bytes); };
    return options;
  }

  static ComposeWindow* show(ComposeWindow* window) {
    // The window deletes itself once closed. A test must not touch the pointer after that, except
    // through a QPointer.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    settle(window);
    return window;
  }

  ComposeWindow* open(std::optional<bool> decision = true) {
    return show(new ComposeWindow(host->extension(), MEMessage{}, options(decision)));
  }

  // A window on a message file, as `mailhost compose FILE` opens it.
  ComposeWindow* openFile(const fs::path& file, mailhost::ComposeOptions opened) {
    MEMessage message = hosts::readMessageFile(file.string());
    // The content is taken first, because the raw data is dropped on the next line and the message
    // is moved into the window after it. A message without raw data is opened like an empty one.
    opened.content = hosts::messageContent(message.rawData.value_or(""));
    message.rawData.reset();
    return show(new ComposeWindow(host->extension(), std::move(message), std::move(opened)));
  }

  // Clicks Send and waits until the window shows what came of the mail.
  static void sendAndWait(ComposeWindow* window) {
    window->sendAction()->trigger();
    // Filing runs on after trigger() returns. The outcome is empty until the window has something
    // to show, so any text in it marks the end.
    host->waitFor([&] { return !window->outcome().isEmpty(); }, std::chrono::seconds(30));
  }

  static void closeAndWait(ComposeWindow* window) {
    // The QPointer turns null when the window is destroyed. Closing only schedules that, so the
    // wait lets the event loop carry it out, and no window reaches into the next test.
    QPointer<ComposeWindow> alive(window);
    QTest::mouseClick(window->closeButton(), Qt::LeftButton);
    host->waitFor([&] { return alive.isNull(); }, std::chrono::seconds(10));
  }

  static void activate(QWidget* window) {
    window->activateWindow();
    // Shortcuts and the focus widget need an active window, and activation comes later, through
    // the event loop. A failure here ends only this helper, not the test that called it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  }

  static void settle(ComposeWindow* window) {
    // Tests call this between changing the recipients and reading the annotations, since the
    // lookup answers later. A window without recipients to look up passes at once.
    host->waitFor([window] { return !window->annotating(); }, std::chrono::seconds(20));
  }

  // Key presses as a keyboard sends them, one character each (QTest's
  // keyClicks knows only ASCII).
  static void typeInto(QWidget* widget, const QString& text) {
    // One step is one UTF-16 unit: umlauts fit, while a character outside the basic plane would
    // arrive as two halves.
    for (const QChar c : text) {
      // A line break has to come as the Return key, as a keyboard sends it, to start a new
      // paragraph in the text.
      if (c == '\n') {
        QTest::keyClick(widget, Qt::Key_Return);
      } else {
        // No key code stands for "ü", so the key is left unknown and the widget takes the
        // character from the event's text.
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
      }
    }
  }

  static void type(QLineEdit* field, const QString& text) {
    field->setFocus();
    // Selecting everything and pressing Delete empties the field through key events, so the window
    // sees an edit by the user. setText would not emit textEdited.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    typeInto(field, text);
  }

  static std::vector<fs::path> outboxFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    // directory_iterator throws for a folder that does not exist. Here that simply means nothing
    // was kept, so the list is empty.
    if (fs::exists(folder)) {
      for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    }
    return files;
  }

  // These are shared by the suite and live from SetUpTestSuite to TearDownTestSuite, whereas the
  // outbox below belongs to one test.
  static inline standin::VelkorStandin* service = nullptr;
  static inline hosts::ExtensionHost* host = nullptr;
  static inline fs::path folder;
  fs::path outbox;
};

TEST_F(ComposeWindowTest, AnnotationsAppearBesideTheRecipientsAsTheyAreTyped) {
  ComposeWindow* window = open();
  type(window->toField(), "Hans Müller <hans.mueller@mueller-bau.de>, neu@unbekannt-gmbh.de");
  type(window->ccField(), "\"Fischer, Kai\" <kai.fischer@velkor-demo.de>");
  settle(window);
  using Shown = std::vector<std::pair<std::string, std::string>>;
  // The pairs come in the order of the fields, To before Cc, with the recipient as typed. An empty
  // second part stands for a recipient without a note.
  EXPECT_EQ(window->shownAnnotations(),
            (Shown{{"Hans Müller <hans.mueller@mueller-bau.de>", "Wird in Velkor abgelegt bei: Hans Müller"},
                   {"neu@unbekannt-gmbh.de", "Wird in Velkor als neuer Kontakt angelegt"},
                   // A colleague of the sender's own domain is not proposed.
                   {"\"Fischer, Kai\" <kai.fischer@velkor-demo.de>", ""}}));

  // Editing a field replaces what it shows.
  type(window->toField(), "eva.lang@lang-partner.de");
  settle(window);
  // One address may belong to several contacts; the note then names them all, here two.
  EXPECT_EQ(window->shownAnnotations().front(),
            (std::pair<std::string, std::string>{"eva.lang@lang-partner.de",
                                                 "Wird in Velkor abgelegt bei: Dr. Eva Lang, Eva Lang"}));
  window->close();
}

TEST_F(ComposeWindowTest, WithoutTheFilingChoiceNothingIsAnnotatedNorFiledAndTheWindowSaysSo) {
  ComposeWindow* window = open(std::nullopt);
  type(window->toField(), "hans.mueller@mueller-bau.de");
  settle(window);
  // The recipient is still listed, only without a note. The size is asserted because front() on an
  // empty list is undefined.
  ASSERT_EQ(window->shownAnnotations().size(), 1u);
  EXPECT_EQ(window->shownAnnotations().front().second, "");
  // The missing choice holds back the filing but not the mail: the outcome reports the mail as
  // sent and gives the reason in its second line.
  sendAndWait(window);
  EXPECT_EQ(window->outcome(), QString("Die Mail wurde gesendet.\nNicht in Velkor abgelegt: Es war nicht gewählt, ob "
                                       "die Mail abgelegt wird."));
  EXPECT_TRUE(service->comments().empty());
  closeAndWait(window);
}

TEST_F(ComposeWindowTest, SendFilesTheWindowsMessageKeepsItOnceAndShowsWhatCameOfIt) {
  ComposeWindow* window = open();
  type(window->toField(), "Hans Müller <hans.mueller@mueller-bau.de>");
  type(window->subjectField(), "Rückfrage Lagerhalle");
  window->bodyField()->setFocus();
  typeInto(window->bodyField(), "Guten Tag Herr Müller,\nbitte um Rückruf.");
  // Waiting for the lookup first means the mail is filed with the contact already found.
  settle(window);

  sendAndWait(window);
  EXPECT_EQ(window->outcome(),
            QString("Die Mail wurde gesendet.\n\u201ERückfrage Lagerhalle\u201C abgelegt bei: Hans Müller"));
  EXPECT_FALSE(window->sendAction()->isEnabled()) << "a sent mail is not sent twice";

  const auto files = outboxFiles(outbox);
  // Exactly one file: the mail is neither lost nor kept twice. The assertion also guards front()
  // below.
  ASSERT_EQ(files.size(), 1u);
  const std::string sent = readFile(files.front());
  EXPECT_NE(sent.find("From: Anna Berg <anna.berg@velkor-demo.de>\r\n"), std::string::npos) << sent;
  // Only the start of the encoded word is checked, which leaves the writer free to choose between
  // the Q and B encodings.
  EXPECT_NE(sent.find("Subject: =?UTF-8?"), std::string::npos) << "an encoded word for the umlaut";
  EXPECT_NE(sent.find("Message-Id: <"), std::string::npos);
  EXPECT_NE(sent.find("Date: "), std::string::npos);

  const auto comments = service->comments();
  // One mail to one contact gives one comment in the service.
  ASSERT_EQ(comments.size(), 1u);
  const std::string html = comments[0]["comment"].get<std::string>();
  EXPECT_NE(html.find("E-Mail gesendet: Rückfrage Lagerhalle"), std::string::npos) << html;
  // The angle brackets around the address must arrive escaped, or the comment's HTML would take
  // the address for a tag.
  EXPECT_NE(html.find("Von: Anna Berg &lt;anna.berg@velkor-demo.de&gt;<br>"), std::string::npos) << html;
  // The line break typed with Return separates two paragraphs in the filed comment.
  EXPECT_NE(html.find("<p>Guten Tag Herr Müller,</p><p>bitte um Rückruf.</p>"), std::string::npos) << html;

  closeAndWait(window);
  // The next window shows how the filing went, too.
  ComposeWindow* next = open();
  // The status bar repeats only the filing's line of the outcome, without the line about sending,
  // and puts "Zuletzt:" before it.
  EXPECT_EQ(next->statusBar()->currentMessage(),
            QString("Zuletzt: \u201ERückfrage Lagerhalle\u201C abgelegt bei: Hans Müller"));
  next->close();
}

TEST_F(ComposeWindowTest, SendRefusesAMissingOrInvalidSenderAndSendsNothing) {
  struct Case {
    const char* name;
    QString from;
    QString saying;
  };
  const Case cases[] = {
      {"empty", "", "Bitte unter „Von:“ den Absender eintragen"},
      {"only spaces", "   ", "Bitte unter „Von:“ den Absender eintragen"},
      {"a name without address", "Anna Berg", "„Anna Berg“ ist keine gültige Absenderadresse"},
      {"no domain", "anna@", "„anna@“ ist keine gültige Absenderadresse"},
      {"no local part", "Anna <@velkor-demo.de>", "ist keine gültige Absenderadresse"},
      {"two senders", "anna@velkor-demo.de, kai@velkor-demo.de", "mehr als eine Adresse"},
  };
  // One window goes through all the cases, so a refusal must also leave it ready for the next
  // attempt.
  ComposeWindow* window = open();
  type(window->toField(), "hans.mueller@mueller-bau.de");
  settle(window);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window->fromField()->setEditText(c.from);
    window->sendAction()->trigger();
    // The error is read straight after trigger(), without waiting, so the sender has to be checked
    // before anything is started. Only a part of the text is compared, as some cases give just the
    // end of the sentence.
    EXPECT_TRUE(window->senderError().contains(c.saying)) << window->senderError().toStdString();
    EXPECT_TRUE(window->sendAction()->isEnabled());
    EXPECT_EQ(window->outcome(), "");
  }
  // Anything a refused Send had queued gets its chance to run before the outbox and the service
  // are found empty.
  QApplication::processEvents();
  EXPECT_TRUE(outboxFiles(outbox).empty());
  EXPECT_TRUE(service->comments().empty());

  // Typing a sender takes the message away; then the mail goes.
  window->fromField()->setEditText("anna.berg@velkor-demo.de");
  EXPECT_EQ(window->senderError(), "");
  sendAndWait(window);
  // One file after six refusals and one accepted Send shows that no refused attempt was made up
  // for later.
  EXPECT_EQ(outboxFiles(outbox).size(), 1u);
  closeAndWait(window);
}

TEST_F(ComposeWindowTest, FromStartsWithTheIdentityElseTheSignedInAccount) {
  // The decision stays true, so that below only the missing sign-in can be the reason for not
  // filing.
  mailhost::ComposeOptions withoutIdentity = options(true);
  withoutIdentity.fromAddresses.clear();
  ComposeWindow* account = show(new ComposeWindow(host->extension(), MEMessage{}, withoutIdentity));
  EXPECT_EQ(account->fromField()->currentText(), "anna.berg@velkor-demo.de");
  account->close();

  ComposeWindow* identity = open();
  // The account is still signed in here, so this shows that the given identity goes before the
  // account's address.
  EXPECT_EQ(identity->fromField()->currentText(), "Anna Berg <anna.berg@velkor-demo.de>");
  identity->close();

  // Signed out and without an identity, the field starts empty, and the
  // toolbar button says that nothing is filed.
  {
    // The sign-out goes through a session of its own, which is over before the next window opens.
    // SetUp signs in again for the next test.
    auto window = host->openWindow(MEMessage{});
    window.panel->signOut();
    window.handler->mailComposeSessionDidEnd(window.session);
  }
  ComposeWindow* nobody = show(new ComposeWindow(host->extension(), MEMessage{}, withoutIdentity));
  EXPECT_EQ(nobody->fromField()->currentText(), "");
  EXPECT_EQ(nobody->filingState(), FilingState::signedOut);
  // An empty sender would be refused, so one is filled in by hand before sending.
  nobody->fromField()->setEditText("anna.berg@velkor-demo.de");
  type(nobody->toField(), "hans.mueller@mueller-bau.de");
  sendAndWait(nobody);
  // Being signed out decides before the choice: the window was opened with filing chosen, and
  // still nothing is filed.
  EXPECT_EQ(nobody->outcome(), "Die Mail wurde gesendet.\nNicht in Velkor abgelegt: nicht angemeldet.");
  closeAndWait(nobody);
}

// The MIME structure of a message, each leaf part by its type
// ("multipart/mixed[text/plain,application/pdf]"), and its leaves' decoded
// contents by type.
struct Structure {
  std::string shape;
  // A second leaf of the same type would replace the first. That suffices here, as the three
  // leaves of the sample mail have three different types.
  std::map<std::string, std::string> contents;
};

// Walks the tree depth first and appends to one shared result. A multipart writes its type, then
// its children in brackets: two leaves in a mixed part give
// "multipart/mixed[text/plain,application/pdf]". A part that is neither a multipart nor a plain
// leaf adds only its type.
void describe(GMimeObject* part, Structure& into) {
  // GMime hands over a new string here, which is why it is freed at the end of the function, after
  // its last use as the key.
  char* type = g_mime_content_type_get_mime_type(g_mime_object_get_content_type(part));
  into.shape += type;
  if (GMIME_IS_MULTIPART(part)) {
    into.shape += "[";
    for (int i = 0; i < g_mime_multipart_get_count(GMIME_MULTIPART(part)); ++i) {
      if (i > 0) into.shape += ",";
      // The child still belongs to the multipart, so it is not released here.
      describe(g_mime_multipart_get_part(GMIME_MULTIPART(part), i), into);
    }
    into.shape += "]";
  } else if (GMIME_IS_PART(part)) {
    GMimeStream* out = g_mime_stream_mem_new();
    // Writing the content this way undoes the transfer encoding, so base64 and quoted-printable
    // versions of the same content compare equal.
    g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(GMIME_PART(part)), out);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
    // The byte array belongs to the stream, so it is copied before the stream is released.
    std::string content(reinterpret_cast<const char*>(bytes->data), bytes->len);
    // Line ends may change between CRLF and LF on the way through the window. Original and sent
    // contents are both stripped here, the PDF's bytes included.
    std::erase(content, '\r');
    into.contents[type] = content;
    g_object_unref(out);
  }
  g_free(type);
}

Structure structureOf(const std::string& bytes) {
  g_mime_init();
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  // The result is null for bytes that form no message. The structure then stays empty, and the
  // comparison of shapes in the test fails.
  GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
  Structure structure;
  // The parts belong to the message, so they are described before it is released.
  if (message != nullptr) describe(g_mime_message_get_mime_part(message), structure);
  if (message != nullptr) g_object_unref(message);
  g_object_unref(parser);
  g_object_unref(stream);
  return structure;
}

TEST_F(ComposeWindowTest, AnOpenedMailKeepsItsAttachmentsAndItsHtmlPartWhileTheTextStaysAsOpened) {
  const fs::path angebot = fs::path(EXAMPLES_DIR) / "mails" / "angebot.eml";
  const Structure original = structureOf(readFile(angebot));
  // The expected shapes below are written for just this structure. If the sample mail changes, the
  // test stops here instead of failing in the cases.
  ASSERT_EQ(original.shape, "multipart/mixed[multipart/alternative[text/plain,text/html],application/pdf]");

  struct Case {
    const char* name;
    std::function<void(ComposeWindow*)> change;
    std::string shape;
    // Also tells whether the case edits the text: the note and the changed text go together.
    bool textNoteShown;
  };
  const Case cases[] = {
      {"sent unchanged", [](ComposeWindow*) {}, original.shape, false},
      {"the text edited: the HTML part goes, the PDF stays",
       [](ComposeWindow* window) {
         // The cursor goes to the end first, so the typed line follows the opened text instead of
         // landing in front of it.
         window->bodyField()->moveCursor(QTextCursor::End);
         window->bodyField()->setFocus();
         typeInto(window->bodyField(), "\nPS: Rückfragen gern.");
       },
       "multipart/mixed[text/plain,application/pdf]", true},
      {"the attachment removed",
       [](ComposeWindow* window) {
         // The row is made current so that the button has an entry to remove. With the PDF gone,
         // the outer multipart/mixed must go too, since it would hold a single part.
         window->attachmentList()->setCurrentRow(0);
         QTest::mouseClick(window->removeAttachmentButton(), Qt::LeftButton);
       },
       "multipart/alternative[text/plain,text/html]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share the test's outbox, so it is emptied for each one; otherwise the count of one
    // file would fail from the second case on.
    fs::remove_all(outbox);
    // Filing is switched off because only the written message matters here.
    ComposeWindow* window = openFile(angebot, options(false));
    ASSERT_EQ(window->attachmentList()->count(), 1);
    EXPECT_EQ(window->attachmentList()->item(0)->text(), "Angebot 2026-118.pdf");
    c.change(window);
    bool noteShown = false;
    for (auto* label : window->findChildren<QLabel*>()) {
      // The label is found by its accessible name. Hidden labels are among the children too, so
      // being visible decides, and a label that does not exist counts as not shown.
      if (label->accessibleName() == "Hinweis zum Text") noteShown = label->isVisible();
    }
    EXPECT_EQ(noteShown, c.textNoteShown) << "the user is told when the HTML part goes";

    sendAndWait(window);
    EXPECT_EQ(window->outcome(),
              QString("Die Mail wurde gesendet.\nNicht in Velkor abgelegt: \u201ENicht ablegen\u201C war gewählt."));
    const auto files = outboxFiles(outbox);
    ASSERT_EQ(files.size(), 1u);
    const Structure sent = structureOf(readFile(files.front()));
    EXPECT_EQ(sent.shape, c.shape);
    // The loop goes over the sent parts, so a part that was meant to go is not looked for. That
    // none is lacking follows from the shape compared above.
    for (const auto& [type, content] : sent.contents) {
      // The edited text has the added line and cannot equal the original; the PDF is still
      // compared.
      if (type == "text/plain" && c.textNoteShown) continue;
      EXPECT_EQ(content, original.contents.at(type)) << type;
    }
    closeAndWait(window);
  }
}

TEST_F(ComposeWindowTest, TheToolbarButtonShowsTheChoiceAndTheKeysSendAndOpenThePanel) {
  // Without a decision the button has to start as undecided, so both changes made in the panel
  // show on it.
  ComposeWindow* window = open(std::nullopt);
  activate(window);
  type(window->toField(), "hans.mueller@mueller-bau.de");
  settle(window);
  EXPECT_EQ(window->filingState(), FilingState::undecided);
  EXPECT_EQ(window->extensionAction()->text(), "Velkor: nicht gewählt");
  EXPECT_TRUE(window->extensionAction()->toolTip().contains("Alt+V"));
  EXPECT_TRUE(window->sendAction()->toolTip().contains("Strg+Eingabe"));

  // The keys go to the recipient field, so the shortcut has to work while the user is typing
  // there.
  QTest::keyClick(window->toField(), Qt::Key_V, Qt::AltModifier);
  QWidget* popup = window->panelPopup();
  ASSERT_NE(popup, nullptr) << "Alt+V opens the panel";
  host->waitFor([&] { return !panelIsSearching(popup); }, std::chrono::seconds(20));
  struct Choice {
    // Refers to the panel's own constant instead of copying it, so the table below names the same
    // controls that the panel shows.
    const platform::mailkit::panel::Control& segment;
    FilingState shown;
    const char* text;
  };
  // The order matters: "Nicht ablegen" is clicked last and stays chosen, which the outcome at the
  // end of the test relies on.
  for (const Choice& choice :
       {Choice{platform::mailkit::panel::kChoiceFile, FilingState::file, "Velkor: wird abgelegt"},
        Choice{platform::mailkit::panel::kChoiceNoFile, FilingState::noFile, "Velkor: wird nicht abgelegt"}}) {
    SCOPED_TRACE(choice.segment.id);
    auto* segment = hosts::shownControl<QAbstractButton>(popup, choice.segment);
    ASSERT_NE(segment, nullptr);
    QTest::mouseClick(segment, Qt::LeftButton);
    EXPECT_EQ(window->filingState(), choice.shown);
    EXPECT_EQ(window->extensionAction()->text(), choice.text);
  }
  popup->close();
  QApplication::processEvents();

  // The panel took the activation when it opened. The compose window needs it back, or the
  // shortcut would not reach it.
  activate(window);
  window->bodyField()->setFocus();
  // With the focus in the text, Return alone would start a new paragraph; with Ctrl it has to
  // send. sendAndWait is not used, as it would trigger the action itself.
  QTest::keyClick(window->bodyField(), Qt::Key_Return, Qt::ControlModifier);
  host->waitFor([&] { return !window->outcome().isEmpty(); }, std::chrono::seconds(30));
  EXPECT_EQ(window->outcome(),
            QString("Die Mail wurde gesendet.\nNicht in Velkor abgelegt: \u201ENicht ablegen\u201C war gewählt."));
  EXPECT_EQ(outboxFiles(outbox).size(), 1u);
  // After sending, the focus is on the close button, so the user can leave by keyboard, as the
  // Escape key below does.
  EXPECT_EQ(QApplication::focusWidget(), window->closeButton());
  QPointer<ComposeWindow> alive(window);
  QTest::keyClick(window->closeButton(), Qt::Key_Escape);
  host->waitFor([&] { return alive.isNull(); }, std::chrono::seconds(10));
}

// The widgets Tab stops at, in the order they are shown: top to bottom, and
// left to right within a row.
std::vector<QWidget*> tabStopsInReadingOrder(QWidget* window) {
  std::vector<QWidget*> stops;
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    // Hidden or disabled widgets are no stops. The bit test accepts strong focus, which includes
    // Tab, and rejects widgets that take focus by click only.
    if (!widget->isVisible() || !widget->isEnabled() || (widget->focusPolicy() & Qt::TabFocus) == 0) continue;
    // A widget with a proxy passes its focus on, and the proxy is listed for itself.
    if (widget->focusProxy() != nullptr) continue;
    if (qobject_cast<QComboBox*>(widget->parentWidget()) != nullptr) continue;  // the combo box stands for its field
    stops.push_back(widget);
  }
  // Positions are taken in the window's coordinates, because widgets in different containers count
  // from different origins.
  auto area = [window](QWidget* widget) { return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()); };
  std::sort(stops.begin(), stops.end(), [&](QWidget* a, QWidget* b) { return area(a).top() < area(b).top(); });
  // A row holds the widgets that start above the bottom of its first one
  // (the attachment list and the column of its buttons), read by columns.
  std::vector<QWidget*> ordered;
  // Takes the stops row by row. If they start at 0, 10 and 50 and the first is 40 high, its
  // bottom() is 39: the one at 10 joins its row, the one at 50 begins the next.
  for (std::size_t begin = 0; begin < stops.size();) {
    std::size_t end = begin + 1;
    while (end < stops.size() && area(stops[end]).top() < area(stops[begin]).bottom()) ++end;
    std::vector<QWidget*> row(stops.begin() + begin, stops.begin() + end);
    std::sort(row.begin(), row.end(), [&](QWidget* a, QWidget* b) {
      // Buttons below one another share their left edge, so the tie is broken by height on the
      // screen, from top to bottom.
      return area(a).left() != area(b).left() ? area(a).left() < area(b).left() : area(a).top() < area(b).top();
    });
    ordered.insert(ordered.end(), row.begin(), row.end());
    begin = end;
  }
  return ordered;
}

// What a screen reader announces for every control the window shows.
std::vector<std::string> controlsWithoutName(QWidget* window) {
  std::vector<std::string> unnamed;
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    if (!widget->isVisible()) continue;
    // The line edit inside a combo box is left out, because the combo box itself is checked for a
    // name.
    const bool control = qobject_cast<QAbstractButton*>(widget) != nullptr || qobject_cast<QComboBox*>(widget) != nullptr ||
                         qobject_cast<QAbstractItemView*>(widget) != nullptr ||
                         qobject_cast<QPlainTextEdit*>(widget) != nullptr || qobject_cast<QToolBar*>(widget) != nullptr ||
                         qobject_cast<QLabel*>(widget) != nullptr ||
                         (qobject_cast<QLineEdit*>(widget) != nullptr &&
                          qobject_cast<QComboBox*>(widget->parentWidget()) == nullptr);
    if (!control) continue;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    // A name of blanks only counts as none, as a screen reader would have nothing to say.
    if (accessible == nullptr || accessible->text(QAccessible::Name).trimmed().isEmpty()) {
      // Class and object name tell which widget is meant when the comparison with an empty list
      // fails.
      unnamed.push_back(std::string(widget->metaObject()->className()) + " " + widget->objectName().toStdString());
    }
  }
  return unnamed;
}

TEST_F(ComposeWindowTest, TabFollowsTheShownOrderAndEveryControlHasAnAccessibleName) {
  // The stream in the inner block is closed at its end, so the file's text is written before the
  // window is given the path.
  const fs::path file = folder / "Preisliste.txt";
  { std::ofstream(file) << "Preise"; }
  mailhost::ComposeOptions withFile = options(true);
  withFile.attachments = {file};
  ComposeWindow* window = show(new ComposeWindow(host->extension(), MEMessage{}, withFile));
  activate(window);
  type(window->toField(), "hans.mueller@mueller-bau.de");
  settle(window);
  window->attachmentList()->setCurrentRow(0);  // "Entfernen" can be clicked

  const auto expected = tabStopsInReadingOrder(window);
  ASSERT_GE(expected.size(), 11u) << "toolbar, five fields, text, attachments and their buttons";
  std::vector<QWidget*> visited;
  // The walk starts at the Send button in the toolbar, which must also be the first stop in
  // reading order, as the lists are compared from their start.
  QWidget* first = window->findChild<QToolBar*>()->widgetForAction(window->sendAction());
  first->setFocus();
  // With 11 expected stops at most 12 are recorded. A Tab chain that never returns to the start
  // thus ends in an unequal list instead of an endless loop.
  for (QWidget* now = first; visited.size() <= expected.size(); now = QApplication::focusWidget()) {
    while (now != nullptr && std::find(expected.begin(), expected.end(), now) == expected.end()) {
      now = now->parentWidget();  // a field's inner editor stands for it
    }
    if (!visited.empty() && now == visited.front()) break;
    visited.push_back(now);
    // The key goes to the widget that really has the focus, which may be an inner editor below the
    // recorded one.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  EXPECT_EQ(visited, expected);

  EXPECT_EQ(controlsWithoutName(window), std::vector<std::string>{});
  sendAndWait(window);
  // Sending brings the outcome and the close button into view, so the names are checked a second
  // time.
  EXPECT_EQ(controlsWithoutName(window), std::vector<std::string>{}) << "with the outcome shown";
  closeAndWait(window);
}

TEST_F(ComposeWindowTest, ManyRecipientsAnnotationsWrapAndScrollWithoutCuttingAnyLine) {
  ComposeWindow* window = open();
  QStringList recipients;
  for (int i = 1; i <= 22; ++i) recipients << QString("Kunde %1 <kunde%1@firma%1-bau.de>").arg(i);
  // The whole list is set in one change, since typing 22 addresses key by key is not what is
  // tested here.
  window->toField()->setText(recipients.join(", "));
  settle(window);
  // The notes' new height is still waiting in posted layout events, and the sizes below are only
  // right once these are delivered.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  ASSERT_EQ(window->shownAnnotations().size(), 22u);
  // The last recipient has its note, so the lookup does not stop partway through a long list.
  EXPECT_EQ(window->shownAnnotations().back().second, "Wird in Velkor als neuer Kontakt angelegt");

  auto* notes = qobject_cast<QScrollArea*>(window->toNotes());
  ASSERT_NE(notes, nullptr);
  QLabel* label = qobject_cast<QLabel*>(notes->widget());
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->text().contains("Kunde 22 <kunde22@firma22-bau.de>: Wird in Velkor als neuer Kontakt angelegt"));
  // Every wrapped line is reachable: the label has its whole height, no
  // wider than the view, and the view scrolls to its end.
  EXPECT_GE(label->height(), label->heightForWidth(label->width()));
  EXPECT_LE(label->width(), notes->viewport()->width());
  // A label 600 pixels high in a view of 100 must give a range of 500: less would hide the last
  // lines, more would scroll past them.
  EXPECT_EQ(notes->verticalScrollBar()->maximum(), label->height() - notes->viewport()->height());
  EXPECT_GT(notes->verticalScrollBar()->maximum(), 0) << "22 lines scroll";
  // The text keeps room to write in.
  EXPECT_GE(window->bodyField()->height(), window->bodyField()->fontMetrics().lineSpacing() * 4);
  window->close();
}

TEST_F(ComposeWindowTest, TheStartSizeFitsTheFreeAreaOfEveryScreenAtEveryFontSize) {
  for (QScreen* screen : QGuiApplication::screens()) {
    // Zero keeps the window's own font; the other values are set in points.
    for (const int points : {0, 11, 16}) {
      SCOPED_TRACE(screen->name().toStdString() + " " + std::to_string(screen->availableGeometry().width()) + "x" +
                   std::to_string(screen->availableGeometry().height()) + " @" + std::to_string(points) + "pt");
      // A new window is needed for each size, as the start size is the one it has when first
      // shown. Font and position are therefore set before show().
      auto* window = new ComposeWindow(host->extension(), MEMessage{}, options(true));
      if (points > 0) {
        QFont font = window->font();
        font.setPointSize(points);
        window->setFont(font);
      }
      // Opened on that screen, as a window manager opens it on the screen in use.
      window->move(screen->availableGeometry().topLeft());
      show(window);
      EXPECT_EQ(window->screen(), screen);
      // The free area leaves out task bars, and the whole frame must fit inside. The width has to
      // reach the smaller of two bounds: with 800 pixels free and characters 8 wide, min(600, 800)
      // = 600; with 1920 free, min(1440, 800) = 800.
      const QRect free = screen->availableGeometry();
      EXPECT_TRUE(free.contains(window->frameGeometry())) << window->frameGeometry().x() << "," << window->frameGeometry().y()
                                                          << " " << window->width() << "x" << window->height();
      // It takes most of a small screen rather than a corner of it.
      EXPECT_GE(window->width(), std::min(free.width() * 3 / 4, window->fontMetrics().averageCharWidth() * 100));
      window->close();
    }
  }
}

TEST_F(ComposeWindowTest, AStalledServiceLetsTheMailGoWithinTheLimit) {
  ComposeWindow* window = open();
  type(window->toField(), "hans.mueller@mueller-bau.de");
  settle(window);
  // Set only after the lookup has settled and only for the comments' path, so nothing but the
  // filing stalls. The 40 s lie above all the limits here, so the service's late answer cannot end
  // the wait.
  service->delay(std::chrono::seconds(40), "/v1/comments");

  const auto start = std::chrono::steady_clock::now();
  sendAndWait(window);
  // The limit is 15 s; the timing itself is the handler's and checked there.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25));
  // The mail itself is kept although the filing failed.
  EXPECT_EQ(outboxFiles(outbox).size(), 1u);
  EXPECT_TRUE(window->outcome().contains("Ablage in Velkor fehlgeschlagen (Zeitüberschreitung")) << window->outcome().toStdString();
  // The whole suite shares the service, so the delay must not stay for the tests that follow.
  service->clearFaults();
  closeAndWait(window);
}

TEST_F(ComposeWindowTest, ThePanelOpensFromTheToolbarAndItsSizeFollowsItsContent) {
  ComposeWindow* window = open();
  type(window->toField(), "hans.mueller@mueller-bau.de, neu@unbekannt-gmbh.de, petra@schneider-logistik.de");
  settle(window);

  window->extensionAction()->trigger();
  QWidget* popup = window->panelPopup();
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->isVisible());
  // The size is read before the event loop runs again, while the panel is still looking the
  // recipients up.
  const QSize whileSearching = popup->size();
  host->waitFor([&] { return !panelIsSearching(popup); }, std::chrono::seconds(20));
  // The popup follows its content through events, so these run before it is measured again.
  QApplication::processEvents();
  // The width stays fixed; only the height follows the rows.
  EXPECT_EQ(popup->width(), 400);
  EXPECT_GT(popup->height(), whileSearching.height()) << "three rows, one with name fields, are taller";
  EXPECT_EQ(popup->findChildren<QCheckBox*>().size(), 2u) << "one proposal per recipient without a contact";

  popup->close();
  QApplication::processEvents();
  // The window gives up its panel when the close has been processed, and only then does the button
  // open a new one.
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
  // The proposal has to be annotated first, or the empty note at the end would prove nothing.
  ASSERT_EQ(window->shownAnnotations().front().second, "Wird in Velkor als neuer Kontakt angelegt");

  window->extensionAction()->trigger();
  QWidget* popup = window->panelPopup();
  ASSERT_NE(popup, nullptr);
  host->waitFor([&] { return !panelIsSearching(popup); }, std::chrono::seconds(20));
  const auto boxes = popup->findChildren<QCheckBox*>();
  ASSERT_EQ(boxes.size(), 1u);
  // A proposal starts ticked, so the single click below turns it off.
  ASSERT_TRUE(boxes.front()->isChecked());
  QTest::mouseClick(boxes.front(), Qt::LeftButton);
  EXPECT_FALSE(boxes.front()->isChecked());

  // The panel asks Mail to reload; the window asks for annotations again.
  QApplication::processEvents();
  // The events above start the new lookup. Settling before them could return at once, with the old
  // note still shown.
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
  // Gives the closing its turn in the event loop, so anything it set off by mistake would show in
  // the checks below.
  QApplication::processEvents();
  EXPECT_TRUE(service->comments().empty());
  EXPECT_TRUE(outboxFiles(outbox).empty());
}

}  // namespace

// Widgets need a QApplication, so it is made before any test and outlives them all. It takes Qt's
// own arguments out of argv first, and GoogleTest then reads its flags from the rest.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
