// velkor-sendmail's own parts: splitting its command line from the real
// sendmail's, reading the sendmail arguments as a sendmail does, taking the
// per-mail choice out of the header, and running the real sendmail.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hosts/sendmail/FilingChoice.h"
#include "hosts/sendmail/RealSendmail.h"
#include "hosts/common/messages/MessageReader.h"
#include "hosts/sendmail/SendmailArguments.h"

namespace fs = std::filesystem;
using namespace hosts::sendmail;
using Args = std::vector<std::string>;

// Each row checks both halves of the split: what is left for the real sendmail, in its old order,
// and the decision read from the own options. The end-of-options mark itself is passed on, and
// nothing after it counts as an own option.
TEST(SplitArguments, OwnOptionsAnywhereBeforeTheEndOfOptions) {
  struct Row {
    const char* name;
    Args in;
    Args passedOn;
    // Three states: true for "file", false for "no-file", and empty when the command line gave no
    // decision, so that an absent option can be told from a refusal.
    std::optional<bool> decision;
  };
  const Row rows[] = {
      {"mutt's call: the end of options and recipients go on", {"--decision", "file", "--", "a@b.de"}, {"--", "a@b.de"},
       true},
      {"sendmail options right after the own ones", {"--no-create", "-oi", "-oem", "-f", "x@y.de", "--", "a@b.de"},
       {"-oi", "-oem", "-f", "x@y.de", "--", "a@b.de"}, std::nullopt},
      {"s-nail: its -i first, the configured arguments after it", {"-i", "--decision", "file", "--", "a@b.de"},
       {"-i", "--", "a@b.de"}, true},
      {"between recipients", {"a@b.de", "--decision=no-file", "c@d.de"}, {"a@b.de", "c@d.de"}, false},
      {"after --, a recipient", {"-oi", "--", "--decision", "file"}, {"-oi", "--", "--decision", "file"}, std::nullopt},
      {"the value of a sendmail option is never one", {"-F", "--decision", "-f", "--state"},
       {"-F", "--decision", "-f", "--state"}, std::nullopt},
      {"attached values", {"--decision=no-file", "--sendmail=/bin/true", "-t"}, {"-t"}, false},
      {"a long option of the real sendmail after a short one", {"--sendmail", "msmtp", "-t", "--read-envelope-from"},
       {"-t", "--read-envelope-from"}, std::nullopt},
      {"nothing for the real sendmail", {"--decision", "file"}, {}, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto split = splitArguments(row.in);
    EXPECT_EQ(split.sendmailArguments, row.passedOn);
    EXPECT_EQ(split.options.decision, row.decision);
  }

  // All own options in one call, with the one foreign argument at the very end. If one of them
  // failed to consume its value, that value would turn up beside "-i" in the arguments passed on.
  const auto all = splitArguments({"--decision", "no-file", "--no-create", "--state", "/s", "--keychain", "file",
                                   "--sendmail", "msmtp", "--plugin", "/p.so", "-i"});
  EXPECT_EQ(all.options.decision, false);
  EXPECT_TRUE(all.options.noCreate);
  EXPECT_EQ(all.options.stateDir, "/s");
  EXPECT_EQ(all.options.keychain, "file");
  EXPECT_EQ(all.options.sendmail, "msmtp");
  EXPECT_EQ(all.options.plugin, "/p.so");
  EXPECT_EQ(all.sendmailArguments, Args{"-i"});
  // An empty command line is no usage error and leaves the decision open.
  EXPECT_FALSE(splitArguments({}).options.decision.has_value());
}

TEST(SplitArguments, UsageErrorsNameTheOption) {
  // The ways to get it wrong: a value outside the known ones, a value missing at the end, an empty
  // attached value, a misspelt own option, and the same kinds of error behind a sendmail option,
  // which must not hide them.
  const Args rows[] = {{"--decision", "ja"}, {"--decision"}, {"--keychain", "kwallet"}, {"--sendmail="}, {"--state"},
                       {"--decison", "file"}, {"-oi", "--decision", "ja"}, {"-oi", "--plugin"}};
  for (const auto& row : rows) {
    // The option at fault comes first in a row, except behind the leading "-oi", where it is the
    // second argument.
    const std::string& option = row.front() == "-oi" ? row[1] : row.front();
    SCOPED_TRACE(option);
    try {
      (void)splitArguments(row);
      // Reached only if the split did not throw. The failure is not fatal, so the remaining rows
      // still run.
      ADD_FAILURE() << "no usage error";
    } catch (const UsageError& error) {
      const std::string what = error.what();
      // An attached value is cut off before the search: "--sendmail=" is looked for as
      // "--sendmail". Without an equals sign, find gives npos and substr keeps the whole option.
      EXPECT_NE(what.find(option.substr(0, option.find('='))), std::string::npos) << what;
    }
  }
}

// Which options take a value decides who gets the mail: "-f", "-F" and "-N" swallow the next
// argument, so "never" after "-N" is no recipient. Flags may be grouped, so "-ti" means both
// recipients from the header and no special meaning for a lone dot.
TEST(ReadSendmailArguments, AsASendmailsGetoptReadsThem) {
  struct Row {
    const char* name;
    Args in;
    Args recipients;
    bool fromHeaders;
    bool ignoresDots;
    std::optional<std::string> sender;
  };
  const Row rows[] = {
      {"git send-email", {"-i", "a@b.de", "c@d.de"}, {"a@b.de", "c@d.de"}, false, true, std::nullopt},
      {"mutt with an envelope sender", {"-oem", "-oi", "-f", "anna@x.de", "--", "a@b.de"}, {"a@b.de"}, false, true,
       "anna@x.de"},
      {"attached sender, grouped flags", {"-fanna@x.de", "-ti"}, {}, true, true, "anna@x.de"},
      {"-F takes the next argument as the full name", {"-F", "Anna Berg", "-t"}, {}, true, false, std::nullopt},
      {"after -- even an option is a recipient", {"--", "-t", "a@b.de"}, {"-t", "a@b.de"}, false, false, std::nullopt},
      {"a recipient among options", {"a@b.de", "-oi", "-N", "never", "c@d.de"}, {"a@b.de", "c@d.de"}, false, true,
       std::nullopt},
      {"a long option of the real sendmail takes no recipient", {"--read-envelope-from", "a@b.de"}, {"a@b.de"}, false,
       false, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto call = readSendmailArguments(row.in);
    EXPECT_EQ(call.recipients, row.recipients);
    EXPECT_EQ(call.recipientsFromHeaders, row.fromHeaders);
    EXPECT_EQ(call.ignoresDots, row.ignoresDots);
    EXPECT_EQ(call.envelopeSender, row.sender);
    // Each row here hands in a message, whatever its mix of options; the modes that do not are in
    // the next test.
    EXPECT_TRUE(call.submitsMessage);
  }
}

TEST(ReadSendmailArguments, ModesWithoutAMessage) {
  // The mode letter may be attached or be the next argument, as in "-b v", and a recipient behind
  // it does not turn the call into a submission. "-q" counts with and without an attached
  // interval.
  const Args rows[] = {{"-bp"}, {"-bs"}, {"-b", "v", "a@b.de"}, {"-q"}, {"-q30m"}, {"-I"}, {"-bi"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.front());
    EXPECT_FALSE(readSendmailArguments(row).submitsMessage);
  }
  // The counterpart: "-bm" is a "-b" mode too, but one that does submit a message, so "-b" alone
  // must not decide.
  EXPECT_TRUE(readSendmailArguments({"-bm", "a@b.de"}).submitsMessage);
}

TEST(PartReadUpToLoneDot, EndsBeforeALineWithOnlyADot) {
  // Neither the dot line nor anything after it is part of the result, while the line end before
  // the dot stays.
  EXPECT_EQ(partReadUpToLoneDot("Subject: x\r\n\r\neins\r\n.\r\nzwei\r\n"), "Subject: x\r\n\r\neins\r\n");
  EXPECT_EQ(partReadUpToLoneDot("a\n.\n"), "a\n");
  // A dot on the very first line leaves an empty message.
  EXPECT_EQ(partReadUpToLoneDot(".\nb"), "");
  // Only a line of exactly one dot ends the input. Two dots, a dot with a space after it and a dot
  // with text after it are all ordinary lines and come back unchanged.
  EXPECT_EQ(partReadUpToLoneDot("a\n..\n. \n.x\n"), "a\n..\n. \n.x\n");
  // The last line needs no line end to count as a lone dot.
  EXPECT_EQ(partReadUpToLoneDot("a\n."), "a\n");
}

TEST(PartReadUpToLoneDot, MessageAsSent) {
  // A lone CR ends a line as CR LF does; an LF mail stays as it is.
  EXPECT_EQ(messageAsSent("To: a@b.de\rSubject: x\r\rText\r", false), "To: a@b.de\r\nSubject: x\r\n\r\nText\r\n");
  // The flag decides whether a lone dot ends the message. With false the dot line and "mehr" stay,
  // with true the same input stops before the dot; in both the mixed LF and CR LF line ends are
  // kept.
  EXPECT_EQ(messageAsSent("To: a@b.de\n\nText\r\n.\nmehr\n", false), "To: a@b.de\n\nText\r\n.\nmehr\n");
  EXPECT_EQ(messageAsSent("To: a@b.de\n\nText\r\n.\nmehr\n", true), "To: a@b.de\n\nText\r\n");
}

TEST(TakeFilingChoice, RemovesOnlyTheFieldAndItsContinuationLines) {
  struct Row {
    const char* name;
    std::string in;
    std::string out;
  };
  const Row rows[] = {
      {"CRLF, field in the middle", "From: a@b.de\r\nX-Velkor-Ablage: ja\r\nTo: c@d.de\r\n\r\nText\r\n",
       "From: a@b.de\r\nTo: c@d.de\r\n\r\nText\r\n"},
      {"folded, other case, first field", "x-velkor-ablage:\r\n  NEIN \r\nFrom: a@b.de\r\n\r\nText",
       "From: a@b.de\r\n\r\nText"},
      {"the following folded field stays folded", "X-Velkor-Ablage: ja\nSubject: eins\n zwei\n\nText\n",
       "Subject: eins\n zwei\n\nText\n"},
      {"a field in the body is body text", "From: a@b.de\n\nX-Velkor-Ablage: ja\n", "From: a@b.de\n\nX-Velkor-Ablage: ja\n"},
      {"a similar name is another field", "X-Velkor-Ablage-Alt: ja\n\n", "X-Velkor-Ablage-Alt: ja\n\n"},
      {"header only, last line without line end", "From: a@b.de\nX-Velkor-Ablage: nein", "From: a@b.de\n"},
      {"CR line ends", "From: a@b.de\rX-Velkor-Ablage: ja\rTo: c@d.de\r\rX-Velkor-Ablage: nein\r",
       "From: a@b.de\rTo: c@d.de\r\rX-Velkor-Ablage: nein\r"},
      {"every field goes", "X-Velkor-Ablage: vielleicht\nX-Velkor-Ablage: nein\nTo: c@d.de\n\n", "To: c@d.de\n\n"},
      {"no field: bytes untouched", "From: a@b.de\nX\n\n\xff\x00", "From: a@b.de\nX\n\n\xff\x00"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Only the remaining bytes are compared here. The field goes even when its value is not
    // understood, as with "vielleicht", so the recipient does not see it; what the value means is
    // checked in the next test.
    EXPECT_EQ(takeFilingChoice(row.in).message, row.out);
  }
}

// Repeated fields are fine as long as they agree: "ja" and "yes" give one wish. A single value
// that is not understood spoils the result even if another field is clear, and the order does not
// matter.
TEST(TakeFilingChoice, AValueThatSaysNeitherOrBothFilesNothing) {
  using W = FilingWish;
  struct Row {
    std::string fields;
    std::optional<W> wish;
    bool unclear;
  };
  const Row rows[] = {
      {"X-Velkor-Ablage: ja\n", W::file, false},
      {"X-Velkor-Ablage: Yes\n", W::file, false},
      {"X-Velkor-Ablage: NEIN\n", W::noFile, false},
      {"X-Velkor-Ablage: no\n", W::noFile, false},
      {"X-Velkor-Ablage:  nur-bekannte \n", W::fileKnownOnly, false},
      {"X-Velkor-Ablage: known-only\n", W::fileKnownOnly, false},
      {"X-Velkor-Ablage: ja\nX-Velkor-Ablage: yes\n", W::file, false},
      {"X-Velkor-Ablage: ja\nX-Velkor-Ablage: nein\n", std::nullopt, true},
      {"X-Velkor-Ablage: vielleicht\n", std::nullopt, true},
      {"X-Velkor-Ablage: ja bitte\n", std::nullopt, true},
      {"X-Velkor-Ablage:\n", std::nullopt, true},
      {"X-Velkor-Ablage: vielleicht\nX-Velkor-Ablage: ja\n", std::nullopt, true},
      {"Subject: ja\n", std::nullopt, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.fields);
    // The fields go in front of a complete header, so each row is read as part of a real mail and
    // not as a header cut short.
    const auto choice = takeFilingChoice(row.fields + "To: a@b.de\n\nText\n");
    EXPECT_EQ(choice.wish, row.wish);
    // An empty wish has two causes, and this tells them apart: no field at all is not unclear, a
    // field without a usable value is.
    EXPECT_EQ(choice.unclear(), row.unclear);
  }
}

TEST(AddressesFromList, OneArgumentMayHoldSeveral) {
  const auto addresses = hosts::addressesFromList("Anna Berg <Anna@Velkor-Demo.de>, b@c.de, Team: x@y.de;");
  // Fatal on purpose, since the lines below index the list and would read past its end if it were
  // shorter.
  ASSERT_EQ(addresses.size(), 3u);
  EXPECT_EQ(addresses[0]->addressString, "Anna@Velkor-Demo.de");
  EXPECT_EQ(addresses[0]->rawString, "Anna Berg <Anna@Velkor-Demo.de>");
  EXPECT_EQ(addresses[1]->addressString, "b@c.de");
  EXPECT_EQ(addresses[2]->addressString, "x@y.de");  // a group's member
  EXPECT_TRUE(hosts::addressesFromList("").empty());
}

TEST(AddressesFromList, AQuotedLocalPartIsLookedUpWithoutNeedlessQuotes) {
  // Quotes go only where the local part is valid without them. A space or two dots in a row need
  // the quotes, so those two rows keep them; a plus sign or single dots do not.
  const std::pair<const char*, const char*> rows[] = {
      {"\"hans.mueller\"@mueller-bau.de", "hans.mueller@mueller-bau.de"},
      {"Hans <\"hans+angebot\"@mueller-bau.de>", "hans+angebot@mueller-bau.de"},
      {"\"hans mueller\"@mueller-bau.de", "\"hans mueller\"@mueller-bau.de"},
      {"\"hans..mueller\"@mueller-bau.de", "\"hans..mueller\"@mueller-bau.de"},
  };
  for (const auto& [typed, looked] : rows) {
    SCOPED_TRACE(typed);
    const auto addresses = hosts::addressesFromList(typed);
    ASSERT_EQ(addresses.size(), 1u);
    EXPECT_EQ(addresses[0]->addressString, looked);
  }
  // Recipients read from a message's header must come out in the same form as those from an
  // argument, or the two would not match for the same person.
  const auto message = hosts::messageFromBytes("To: \"hans.mueller\"@mueller-bau.de\r\n\r\nx", "Test");
  ASSERT_EQ(message.toAddresses.size(), 1u);
  EXPECT_EQ(message.toAddresses[0]->addressString, "hans.mueller@mueller-bau.de");
}

// Gives each test a folder of its own making, where script() puts small shell programs in the
// place of a real sendmail and read() fetches what such a program recorded. The folder and all in
// it are removed afterwards.
class RealSendmailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("velkor-sendmail-test-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The name matters as much as the body, because some tests ask about a program by its file name.
  // Returns the full path; a subfolder in the name must already exist.
  std::string script(const std::string& name, const std::string& body) {
    const auto path = dir_ / name;
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before anything runs it.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }
  std::string read(const std::string& name) {
    // Binary mode and stream buffer iterators keep every byte, white space and NUL included. A
    // file that was never written reads as empty.
    std::ifstream in(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path dir_;
};

TEST_F(RealSendmailTest, GetsTheArgumentsAndBytesAndGivesItsStatus) {
  // printf repeats its format for each argument, so every argument ends in a bar and an empty one
  // shows as two bars in a row. The exit comes last, so that 75 and not the status of cat is what
  // the caller gets.
  const auto program = script("rec", "printf '%s|' \"$@\" > " + (dir_ / "args").string() + "; cat > " +
                                         (dir_ / "in").string() + "; exit 75");
  std::string message = "Subject: x\r\n\r\n";
  // Larger than a pipe usually holds, so it must be written while the program reads. The NUL, the
  // lone dot and the missing last line end show that the bytes pass through without being treated
  // as text.
  message += std::string(300'000, 'a') + '\0' + "\r\n.\r\nEnde";
  EXPECT_EQ(runRealSendmail(program, {"-oi", "--", "a b@c.de", ""}, message), 75);
  EXPECT_EQ(read("args"), "-oi|--|a b@c.de||");
  EXPECT_EQ(read("in"), message);
}

TEST_F(RealSendmailTest, AReaderThatStopsEarlyOrASignalAreStatuses) {
  // The script ends without reading its input, which is too long to fit in a usual pipe. The
  // broken pipe must neither end the test process nor hide the status 3.
  EXPECT_EQ(runRealSendmail(script("quit", "exit 3"), {}, std::string(1'000'000, 'x')), 3);
  // The shell kills itself with SIGTERM, which is signal 15, so the result is 143, the way a shell
  // reports it.
  EXPECT_EQ(runRealSendmail(script("killed", "kill -TERM $$"), {}, "x"), 128 + 15);
}

TEST_F(RealSendmailTest, OnlyMsmtpReadsPastALoneDot) {
  const auto msmtp = script("msmtp", "exit 0");
  // The link has another name than the program it leads to, so the answer has to come from the
  // link's target.
  fs::create_symlink(msmtp, dir_ / "sendmail");
  EXPECT_TRUE(readsToEndOfInput(msmtp));
  EXPECT_TRUE(readsToEndOfInput((dir_ / "sendmail").string()));  // msmtp-mta's link
  EXPECT_FALSE(readsToEndOfInput(script("exim4", "exit 0")));
}

TEST_F(RealSendmailTest, EximAndSendmail8LeaveArgumentRecipientsOutWithT) {
  // Needed before script() writes "sm.bin/sendmail", as it does not create folders.
  fs::create_directories(dir_ / "sm.bin");
  const auto exim = script("exim4", "exit 0");
  fs::create_symlink(exim, dir_ / "sendmail");
  EXPECT_TRUE(dropsArgumentRecipientsWithT((dir_ / "sendmail").string()));
  EXPECT_TRUE(dropsArgumentRecipientsWithT(script("sm.bin/sendmail", "exit 0")));
  EXPECT_FALSE(dropsArgumentRecipientsWithT(script("msmtp", "exit 0")));
  EXPECT_FALSE(dropsArgumentRecipientsWithT(script("postfix-sendmail", "exit 0")));
}

TEST_F(RealSendmailTest, FindsTheProgramOrSaysWhy) {
  const auto program = script("mta", "exit 0");
  EXPECT_EQ(findRealSendmail(program), program);
  EXPECT_THROW((void)findRealSendmail((dir_ / "missing").string()), std::runtime_error);
  EXPECT_THROW((void)findRealSendmail(dir_.string()), std::runtime_error);  // a folder is no program
  // The folder depends on the machine's PATH, so only the last letter of the result is compared.
  EXPECT_EQ(findRealSendmail(std::string("sh")).back(), 'h');               // found on PATH
  // Itself as the real sendmail would pass every mail to itself for ever.
  EXPECT_THROW((void)findRealSendmail(fs::read_symlink("/proc/self/exe").string()), std::runtime_error);
  // A program that cannot be started is an exception and not a status, so it cannot be mistaken
  // for an answer of the real sendmail.
  EXPECT_THROW((void)runRealSendmail((dir_ / "missing").string(), {}, "x"), std::runtime_error);
}
