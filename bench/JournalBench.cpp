// The filing journal at the size a busy user reaches within its 90 days:
// 10,000 entries (three recipients each, one in twenty still open and so
// keeping its 30 KB mail). Prints the file's size, then times the reads
// `history` makes: the newest 20 as text, all of them as text and as JSON,
// the open ones, and one more entry added to the full journal.
//
//   journal_bench FOLDER   (the journal is made in FOLDER, which it empties)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "journal/HistoryText.h"
#include "journal/Journal.h"

namespace fs = std::filesystem;
using namespace velkor::journal;

namespace {

constexpr int kEntries = 10'000;
// Entries are a minute apart, so the last of the 10,000 lies 9,999 * 60 = 599,940 seconds after
// the start, just under seven days.
constexpr std::int64_t kStart = 1'798'000'000;
// A global because the benchmark functions take no arguments of their own; main sets it before
// fill and the benchmarks run.
fs::path journalPath;

// The entry depends on `n` alone, so every run fills the journal with the same data. Open entries
// are the multiples of 20, which are even, so they all carry the host "mailhost".
Entry typicalEntry(int n) {
  Entry entry;
  entry.time = kStart + n * 60;
  entry.messageId = "<" + std::to_string(n) + ".angebot@velkor-demo.de>";
  entry.subject = "Angebot " + std::to_string(n) + " für die Lagerhalle in Neu-Ulm";
  entry.host = n % 2 == 0 ? "mailhost" : "velkor-sendmail";
  entry.decision = Decision::file;
  const bool open = n % 20 == 0;
  entry.open = open;
  entry.recipients = {{"hans.mueller@mueller-bau.de", open ? RecipientState::timedOut : RecipientState::filed,
                       {1042}, open ? "Zeitüberschreitung bei der Anforderung." : ""},
                      {"eva.lang@lang-partner.de", RecipientState::filed, {2001, 2002}, ""},
                      {"kai.fischer@velkor-demo.de", RecipientState::colleague, {}, ""}};
  entry.contacts = {{1042, "Hans Müller", open ? PostState::unknown : PostState::posted, false},
                    {2001, "Dr. Eva Lang", PostState::posted, false},
                    {2002, "Eva Lang", PostState::posted, false}};
  entry.sentence = open ? "Ablage in Velkor fehlgeschlagen (Zeitüberschreitung bei der Anforderung.). Die Mail wurde "
                          "trotzdem gesendet."
                        : "„" + entry.subject + "“ abgelegt bei: Hans Müller, Dr. Eva Lang, Eva Lang";
  // Only open entries carry the mail: 500 of the 10,000, each with 30,720 bytes, which makes about
  // 15 MB of raw mail.
  if (open) {
    entry.message = R"({"subject":"Angebot","to":[{"raw":"hans.mueller@mueller-bau.de"}],"drafts":{}})";
    entry.rawMail = std::string(30 * 1024, 'x');
  }
  return entry;
}

// The journal is a local here, so this handle is gone before main asks for the file's size.
void fill() {
  auto journal = Journal::open(journalPath).journal;
  for (int n = 0; n < kEntries; ++n) (void)journal->add(typicalEntry(n), 36500);
}

// Opening the journal is inside the loop and part of the measured time, unlike in the other
// benchmarks, which open it once beforehand.
void BM_HistoryNewest20(benchmark::State& state) {
  for (auto _ : state) {
    auto journal = Journal::open(journalPath).journal;
    benchmark::DoNotOptimize(historyText(journal->entries(false, 20), "mailhost refile"));
  }
}
void BM_HistoryAllText(benchmark::State& state) {
  auto journal = Journal::open(journalPath).journal;
  for (auto _ : state) benchmark::DoNotOptimize(historyText(journal->entries(), "mailhost refile"));
}
void BM_HistoryAllJson(benchmark::State& state) {
  auto journal = Journal::open(journalPath).journal;
  for (auto _ : state) benchmark::DoNotOptimize(historyJson(journal->entries()));
}
// Passing true asks for the open entries only, 500 after the fill.
void BM_HistoryFailed(benchmark::State& state) {
  auto journal = Journal::open(journalPath).journal;
  for (auto _ : state) benchmark::DoNotOptimize(historyText(journal->entries(true), "mailhost refile"));
}
void BM_AddToFullJournal(benchmark::State& state) {
  auto journal = Journal::open(journalPath).journal;
  int n = kEntries;
  // The increment comes first, so the numbers go on at 10,001, past the 0 to 9,999 that fill used.
  // Building the entry is timed as well, including the 30 KB mail of each twentieth one.
  for (auto _ : state) benchmark::DoNotOptimize(journal->add(typicalEntry(++n), 36500));
}
BENCHMARK(BM_HistoryNewest20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryAllText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryAllJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryFailed)->Unit(benchmark::kMillisecond);
// Registered last so that, in the default order, the reads above see the journal as filled, before
// this one makes it grow.
BENCHMARK(BM_AddToFullJournal)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Takes the library's own flags out of argv, so the check below counts just the folder.
  benchmark::Initialize(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "journal_bench: erwartet einen Ordner\n");
    return 2;
  }
  // Entries left from an earlier run would add to the 10,000 and distort both size and times. The
  // whole folder is deleted, so it must hold nothing worth keeping.
  fs::remove_all(argv[1]);
  journalPath = fs::path(argv[1]) / "journal.sqlite";
  fill();
  // Megabytes are decimal here: 25,000,000 bytes print as 25.0 MB.
  std::printf("journal_bench: %d Einträge, %ju Bytes (%.1f MB)\n", kEntries,
              static_cast<std::uintmax_t>(fs::file_size(journalPath)), fs::file_size(journalPath) / 1e6);
  // Puts the size line ahead of the results even when the output goes to a file or pipe.
  std::fflush(stdout);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
