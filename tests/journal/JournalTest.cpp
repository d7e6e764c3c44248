// The filing journal's file: what it keeps and gives back, how long, its
// privacy, files that are not a journal of this user's, and writers in
// several processes at once.
#include "journal/Journal.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "journal/HistoryText.h"
#include "journal/RefileProgram.h"
#include "tests/support/PrivateFileChecks.h"

namespace fs = std::filesystem;
using namespace velkor::journal;
using testing_support::fileContents;
using testing_support::modeOf;
using testing_support::writeFile;

namespace {

// Seconds in a day, since entry times count in seconds: 100 * kDay is 8,640,000.
constexpr std::int64_t kDay = 86400;
// A fixed moment used in place of the real clock, so ages and claim times come out the same on
// every run.
constexpr std::int64_t kNow = 1'798'000'000;

// Gives each test a journal path of its own. Nothing is created up front: path_ lies two folders
// below what exists, so Journal::open has to make the folders as well as the file.
class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep suites running at the same time out of each other's
    // files.
    folder_ = fs::path(testing::TempDir()) / ("journal-" + std::to_string(::getpid()) + "-" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a killed run with the same process id may have left, which would otherwise count
    // as an existing journal.
    fs::remove_all(folder_);
    path_ = folder_ / "velkor-mail" / "journal.sqlite";
  }
  void TearDown() override { fs::remove_all(folder_); }

  // For tests that expect a usable journal. The notice is shown only when opening fails and is
  // dropped otherwise; tests about the notice call Journal::open themselves.
  std::unique_ptr<Journal> open() {
    auto opened = Journal::open(path_);
    EXPECT_TRUE(opened.journal) << opened.notice;
    return std::move(opened.journal);
  }

  // Files beside the journal whose name starts with "journal.sqlite.beiseite".
  std::vector<fs::path> setAside() const {
    std::vector<fs::path> found;
    // Throws if the folder does not exist, so call this only after a journal has been opened
    // there.
    for (const auto& item : fs::directory_iterator(path_.parent_path())) {
      const std::string name = item.path().filename().string();
      // SQLite may keep "-wal" and "-shm" files beside a database; leaving them out makes one
      // database set aside count once.
      if (name.starts_with("journal.sqlite.beiseite") && !name.ends_with("-wal") && !name.ends_with("-shm")) {
        found.push_back(item.path());
      }
    }
    return found;
  }

  fs::path folder_;
  fs::path path_;
};

// One entry covering the states the tests look at. The numbers in a recipient's list are the ids
// of contacts further down: 1042 belongs to Hans Müller, 7 and 8 both to eva@lang-partner.de, and
// the colleague has none.
Entry sample(std::int64_t time, std::string messageId, bool open) {
  Entry entry;
  entry.time = time;
  entry.messageId = std::move(messageId);
  entry.subject = "Angebot für die Lagerhalle";
  entry.host = "mailhost";
  entry.decision = Decision::file;
  entry.sentence = "„Angebot für die Lagerhalle“ abgelegt bei: Hans Müller";
  entry.open = open;
  entry.recipients = {{"hans.mueller@mueller-bau.de", RecipientState::filed, {1042}, ""},
                      {"eva@lang-partner.de", RecipientState::timedOut, {7, 8}, "Zeitüberschreitung bei der Anforderung."},
                      {"kai.fischer@velkor-demo.de", RecipientState::colleague, {}, ""}};
  // The order matters: tests change contacts[1], which is id 7, the one whose post is unknown.
  entry.contacts = {{1042, "Hans Müller", PostState::posted, false},
                    {7, "Dr. Eva Lang", PostState::unknown, true},
                    {8, "Eva Lang", PostState::pending, false}};
  entry.message = R"({"subject":"Angebot"})";
  // The explicit length is needed because the text holds a zero byte; without it the string would
  // end after \xFF. Both bytes show whether the raw mail is stored as bytes and not as text.
  entry.rawMail = std::string("Subject: Angebot\r\n\r\n\xFF\x00 bytes", 27);
  return entry;
}

TEST_F(JournalTest, KeepsEntriesWholeInAPrivateFileAndGivesThemBackNewestFirst) {
  auto journal = open();
  const auto first = journal->add(sample(kNow - 60, "<a@x>", true));
  const auto second = journal->add(sample(kNow, "<b@x>", false));
  // add gives an empty optional on failure, and both ids are dereferenced below.
  ASSERT_TRUE(first && second);

  EXPECT_EQ(modeOf(path_), 0600u);
  EXPECT_EQ(modeOf(path_.parent_path()), 0700u);

  const auto stored = journal->entry(*first);
  ASSERT_TRUE(stored);
  // Built afresh from the same arguments; only the id is filled in, because add assigns it. The
  // comparison then covers the whole entry, raw mail included.
  Entry expected = sample(kNow - 60, "<a@x>", true);
  expected.id = *first;
  EXPECT_EQ(*stored, expected);
  // An entry that is not open keeps no message.
  EXPECT_FALSE(journal->entry(*second)->rawMail);

  const auto all = journal->entries();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].messageId, "<b@x>");
  EXPECT_FALSE(all[0].message) << "lists leave the stored message out";
  EXPECT_EQ(journal->entries(true).size(), 1u);
  EXPECT_EQ(journal->openCount(), 1u);
  // The id is found with or without its angle brackets, though it was stored as "<a@x>".
  EXPECT_EQ(journal->entriesWithMessageId("a@x").size(), 1u);
  EXPECT_EQ(journal->entriesWithMessageId("<a@x>").size(), 1u);
  EXPECT_TRUE(journal->entriesWithMessageId("<c@x>").empty());

  // Another process opening it later reads the same.
  journal.reset();
  // The first connection is closed by now, so both entries must come from the file.
  EXPECT_EQ(open()->entries().size(), 2u);
}

TEST_F(JournalTest, AnEntryFiledAtLastDropsItsMessage) {
  auto journal = open();
  Entry entry = sample(kNow, "<a@x>", true);
  entry.id = *journal->add(entry);
  // A step of the filing writes the entry without the message: it stays.
  entry.message.reset();
  // For an open entry, an update with empty message fields means "leave the stored ones", not
  // "erase them".
  entry.rawMail.reset();
  entry.contacts[1].post = PostState::posted;
  ASSERT_TRUE(journal->update(entry));
  EXPECT_TRUE(journal->entry(entry.id)->rawMail);

  // Closing the entry is what drops the stored message: the fields were already empty in the
  // update before, which kept it.
  entry.open = false;
  entry.sentence = "fertig";
  ASSERT_TRUE(journal->update(entry));
  const auto done = journal->entry(entry.id);
  EXPECT_FALSE(done->message);
  EXPECT_FALSE(done->rawMail);
  EXPECT_EQ(done->sentence, "fertig");
  EXPECT_EQ(done->contacts[1].post, PostState::posted);
  EXPECT_EQ(journal->openCount(), 0u);

  entry.id = 999;
  EXPECT_FALSE(journal->update(entry)) << "no such entry";
}

// A claim is a lease: it names a start and a length in seconds, and it ends by release or by
// running out.
TEST_F(JournalTest, OneFilingOfAnEntryAtATime) {
  auto journal = open();
  // This name hides the fixture's open(), so the second connection below goes through
  // Journal::open.
  const auto open = *journal->add(sample(kNow, "<a@x>", true));
  const auto done = *journal->add(sample(kNow, "<b@x>", false));
  EXPECT_TRUE(journal->claim(open, kNow, 60));
  // A second connection to the same file plays the other process; the refusal shows that the claim
  // is kept in the file and not in the Journal object.
  EXPECT_FALSE(Journal::open(path_).journal->claim(open, kNow + 10, 60)) << "held by another";
  // The end is exclusive: a claim taken at kNow for 60 seconds is free again at exactly kNow + 60.
  EXPECT_TRUE(journal->claim(open, kNow + 60, 60)) << "a killed filing's claim runs out";
  EXPECT_TRUE(journal->release(open));
  // The claim before would have run until kNow + 120; only the release makes this one possible.
  EXPECT_TRUE(journal->claim(open, kNow + 61, 60));
  EXPECT_FALSE(journal->claim(done, kNow, 60)) << "nothing to file";
}

TEST_F(JournalTest, DropsEntriesOlderThanTheRetention) {
  auto journal = open();
  (void)journal->add(sample(kNow - 100 * kDay, "<old@x>", true));
  (void)journal->add(sample(kNow - 80 * kDay, "<recent@x>", false));
  (void)journal->add(sample(kNow, "<new@x>", false), 200);
  // The entry 100 days old is still there because the add at kNow passed a retention of 200 days.
  EXPECT_EQ(journal->entries().size(), 3u) << "a longer retention keeps them";
  (void)journal->add(sample(kNow, "<newer@x>", false));
  // Four were added and one is gone: the default retention drops the entry of 100 days and keeps
  // the one of 80. The dropped one was still open, so being open does not protect an entry.
  const auto kept = journal->entries();
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept.back().messageId, "<recent@x>");
}

TEST_F(JournalTest, SetsAsideWhatIsNotAJournalOfThisUsersAndStartsANewOne) {
  struct Case {
    const char* what;
    // A std::function rather than a plain function pointer, because the link case captures the
    // fixture.
    std::function<void(const fs::path&)> plant;
    const char* notice;
  };
  const std::vector<Case> cases = {
      {"bytes that are no database", [](const fs::path& p) { writeFile(p, std::string(4096, 'x')); }, "beschädigt"},
      {"a database of another program",
       [](const fs::path& p) {
         // SQLite creates a missing database file but not the folder it lies in.
         fs::create_directories(p.parent_path());
         sqlite3* db = nullptr;
         sqlite3_open(p.c_str(), &db);
         // A sound SQLite database, so only its contents can tell that it is not a journal.
         sqlite3_exec(db, "CREATE TABLE fremd(x); INSERT INTO fremd VALUES(1)", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       },
       "kein Ablageprotokoll"},
      {"a folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }, "keine gewöhnliche Datei"},
      {"a link to a file elsewhere",
       [this](const fs::path& p) {
         writeFile(folder_ / "elsewhere", "mine");
         fs::create_directories(p.parent_path());
         fs::create_symlink(folder_ / "elsewhere", p);
       },
       "keine gewöhnliche Datei"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case leaves a new journal and a file set aside; without this the count of one below
    // would fail from the second case on.
    fs::remove_all(folder_);
    c.plant(path_);
    // symlink_status looks at the link itself. Following it would report a regular file and
    // compare the contents of the link's target.
    const bool isFile = fs::is_regular_file(fs::symlink_status(path_));
    const std::string before = isFile ? fileContents(path_) : "";

    auto opened = Journal::open(path_);
    ASSERT_TRUE(opened.journal) << opened.notice;
    EXPECT_NE(opened.notice.find(c.notice), std::string::npos) << opened.notice;
    EXPECT_NE(opened.notice.find("beiseitegelegt"), std::string::npos) << opened.notice;
    EXPECT_TRUE(opened.journal->add(sample(kNow, "<a@x>", false)));

    const auto aside = setAside();
    ASSERT_EQ(aside.size(), 1u) << "set aside, never deleted";
    if (isFile) {
      // Byte for byte as before: opening must not have written to the foreign file.
      EXPECT_EQ(fileContents(aside.front()), before);
    }
    // The next open finds the new journal and says nothing.
    opened.journal.reset();
    EXPECT_EQ(Journal::open(path_).notice, "");
  }
  // Only root may give a file to another user, so other accounts skip this part.
  if (::geteuid() == 0) {
    SCOPED_TRACE("a file of another user");
    fs::remove_all(folder_);
    // Makes a genuine journal and closes it at once, so the owner changed next is the only thing
    // wrong with it.
    ASSERT_TRUE(open());
    ASSERT_EQ(::chown(path_.c_str(), 65534, 65534), 0);
    auto opened = Journal::open(path_);
    ASSERT_TRUE(opened.journal);
    EXPECT_NE(opened.notice.find("gehört einem anderen Benutzer"), std::string::npos) << opened.notice;
    EXPECT_EQ(setAside().size(), 1u);
  }
}

// Each child opens the journal itself after the fork, as an SQLite connection must not be carried
// across one. path_ was set before, so all children share one file.
TEST_F(JournalTest, WritersInSeveralProcessesLoseNoEntry) {
  constexpr int kProcesses = 6;
  constexpr int kEach = 60;
  // No journal yet: the processes make it at the same moment, and none may
  // take another's half-made journal for a foreign file.
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto opened = Journal::open(path_);
      // Status 2 marks a child that was given a notice, status 1 one that lost a write. _exit ends
      // the child without running TearDown, which would delete the folder under the others.
      if (!opened.notice.empty()) ::_exit(2);
      auto journal = std::move(opened.journal);
      int stored = 0;
      for (int i = 0; journal && i < kEach; ++i) {
        // "p.i" makes each id unique across the processes. Even i start open, odd ones closed.
        Entry entry = sample(kNow, "<" + std::to_string(p) + "." + std::to_string(i) + "@x>", i % 2 == 0);
        if (auto id = journal->add(entry)) {
          entry.id = *id;
          entry.open = false;
          // Counts an entry only when both add and update succeeded.
          stored += journal->update(entry) ? 1 : 0;
        }
      }
      ::_exit(stored == kEach ? 0 : 1);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal fails here too. EXPECT lets the loop go on, so the remaining
    // children are still waited for.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_TRUE(setAside().empty());
  const auto all = open()->entries();
  std::set<std::string> ids;
  for (const auto& entry : all) {
    ids.insert(entry.messageId);
    EXPECT_EQ(entry.recipients.size(), 3u);
    EXPECT_FALSE(entry.open);
  }
  // 6 processes with 60 entries each must leave 360 different ids. All carry the time kNow, so the
  // retention removes none.
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kProcesses * kEach));
}

TEST(MessageIdTest, ReadsTheHeaderFieldOnly) {
  struct Case {
    const char* why;
    std::string mail;
    std::string id;
  };
  // The search ends at the first empty line, with either kind of line end. The field name is
  // matched whole and in any case, and a mail without the field gives an empty string.
  const std::vector<Case> cases = {
      {"plain", "From: a@b\r\nMessage-ID: <1@b>\r\n\r\nbody", "<1@b>"},
      {"any case, folded", "message-id:\r\n <2@b>\r\nSubject: x\n\nbody", "<2@b>"},
      {"the first of two", "Message-Id: <3@b>\nMessage-Id: <4@b>\n\n", "<3@b>"},
      {"only in the body", "Subject: x\n\nMessage-ID: <5@b>\n", ""},
      {"none", "Subject: x\n\n", ""},
      {"a look-alike field", "Message-IDs: <6@b>\n\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(messageIdOf(c.mail), c.id) << c.why;
}

TEST(HistoryTextTest, ShowsEachRecipientAndHowToFileAgain) {
  Entry entry = sample(kNow, "<a@x>", true);
  entry.id = 12;
  const std::string text = historyText({entry}, "mailhost refile");
  EXPECT_NE(text.find("hans.mueller@mueller-bau.de: abgelegt bei Hans Müller\n"), std::string::npos) << text;
  // Contacts 7 and 8 are looked up by the recipient's ids and listed in that order, each with its
  // own post state; the recipient's error text follows the dash.
  EXPECT_NE(text.find("eva@lang-partner.de: nicht abgelegt (Zeitüberschreitung) bei Dr. Eva Lang (ungewiss, ob "
                      "angekommen), Eva Lang (nicht versucht) – Zeitüberschreitung bei der Anforderung."),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("kai.fischer@velkor-demo.de: nicht abgelegt (Kollege, eigene Domain)"), std::string::npos);
  // The quotes keep a shell from reading < and > as redirections.
  EXPECT_NE(text.find("mailhost refile '<a@x>'"), std::string::npos);
  // Without a Message-ID the command falls back to the entry's own number, quoted because a shell
  // would take a bare # as the start of a comment.
  entry.messageId.clear();
  EXPECT_NE(historyText({entry}, "mailhost refile").find("mailhost refile '#12'"), std::string::npos);
}

// The short line leads with the subject only where the sentence does not
// name the mail.
TEST(HistoryTextTest, TheSummaryLineNamesTheMailOnce) {
  Entry entry = sample(kNow, "<a@x>", false);
  EXPECT_EQ(summaryLine(entry), "„Angebot für die Lagerhalle“ abgelegt bei: Hans Müller");
  // This sentence has a quoted phrase too, but not the subject, so the subject is put in front.
  entry.sentence = "Nicht abgelegt: „Nicht ablegen“ gewählt.";
  EXPECT_EQ(summaryLine(entry), "„Angebot für die Lagerhalle“: Nicht abgelegt: „Nicht ablegen“ gewählt.");
  entry.subject.clear();
  EXPECT_EQ(summaryLine(entry), "„(ohne Betreff)“: Nicht abgelegt: „Nicht ablegen“ gewählt.");
}

// The refile hint names a program the PATH finds: the mail's own host, or
// mailhost where the host lives outside the PATH.
TEST(RefileProgramTest, NamesAProgramThePathFinds) {
  const fs::path bin = fs::path(testing::TempDir()) / ("refile-path-" + std::to_string(::getpid()));
  const fs::path other = bin / "other";
  fs::create_directories(other);
  // Makes a file that counts as a program: the execute permission decides, and the files are never
  // run.
  const auto program = [](const fs::path& at) {
    writeFile(at, "#!/bin/sh\n");
    fs::permissions(at, fs::perms::owner_all);
  };
  program(bin / "velkor-sendmail");
  program(other / "mailhost");
  writeFile(bin / "velkor-thunderbird", "not a program");  // not executable
  // Copied into a string because setenv may invalidate what getenv returned.
  const std::string saved = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  // The expected order of choice: the given program if the PATH has it as an executable, else
  // mailhost if found, else the given name unchanged. An empty name gives mailhost, and empty PATH
  // elements do no harm.
  const struct {
    std::string path;
    const char* program;
    const char* named;
  } cases[] = {
      {bin.string() + ":" + other.string(), "velkor-sendmail", "velkor-sendmail"},
      {bin.string() + ":" + other.string(), "velkor-thunderbird", "mailhost"},
      {"::" + other.string(), "velkor-thunderbird", "mailhost"},
      {bin.string(), "velkor-thunderbird", "velkor-thunderbird"},  // no mailhost either: a build tree
      {"", "velkor-sendmail", "velkor-sendmail"},
      {other.string(), "", "mailhost"},
  };
  for (const auto& c : cases) {
    setenv("PATH", c.path.c_str(), 1);
    EXPECT_EQ(refileProgram(c.program), c.named) << c.program << " with PATH=" << c.path;
  }
  // The environment belongs to the whole process, so later tests would otherwise run with the last
  // case's PATH.
  setenv("PATH", saved.c_str(), 1);
  fs::remove_all(bin);
}

}  // namespace
