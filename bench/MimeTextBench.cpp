// Benchmarks of the MIME reader: extract + bodyText alone and the whole
// comment (Filer::commentText, which runs extract and bodyText and builds
// the HTML) on the typical messages, and the comment on every adversarial
// input at its base size and at twice that size.
#include <benchmark/benchmark.h>

#include "bench/BenchInputFiles.h"
#include "bench/MimeBenchInputs.h"
#include "filing/Filer.h"
#include "mime/MimeText.h"
#include "platform/mailkit/MEMessage.h"

namespace {

using platform::mailkit::MEMessage;
using velkor::MimeText;

// Sender, recipient and subject are the same for every message, so the benchmarks differ only in
// the raw source. That source is moved in, and callers pass a copy when they still need their
// string.
MEMessage messageWith(std::string raw) {
  MEMessage m;
  m.fromAddress = platform::mailkit::makeAddress("Anna Berger <anna.berger@example.de>", "anna.berger@example.de");
  m.toAddresses = {
      platform::mailkit::makeAddress("Bernd Schulz <bernd.schulz@example.com>", "bernd.schulz@example.com")};
  m.subject = "Angebot und Unterlagen";
  m.rawData = std::move(raw);
  return m;
}

void extractAndBodyText(benchmark::State& state, const std::vector<const std::string*>& inputs) {
  std::size_t bytes = 0;
  // The sizes are summed before the timed loop, so the counting does not show up in the measured
  // time.
  for (const std::string* in : inputs) bytes += in->size();
  for (auto _ : state) {
    for (const std::string* in : inputs) {
      const MimeText record = MimeText::extract(*in);
      std::string body = MimeText::bodyText(record);
      benchmark::DoNotOptimize(body);
      // The body alone would not keep the attachments observable; passing their data pointer stops
      // the optimizer from dropping the work that fills them.
      benchmark::DoNotOptimize(record.attachments.data());
    }
  }
  // One iteration runs through all inputs, so the total is iterations times the sum: 10 iterations
  // over inputs of 300 and 700 bytes report 10000 bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void commentText(benchmark::State& state, const std::vector<MEMessage>& messages) {
  std::size_t bytes = 0;
  for (const MEMessage& m : messages) bytes += m.rawData->size();
  for (auto _ : state) {
    for (const MEMessage& m : messages) {
      std::string comment = velkor::Filer::commentText(m);
      benchmark::DoNotOptimize(comment);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void registerTypical(const std::string& name, std::vector<const std::string*> inputs) {
  // The closure copies the pointers, not the strings, and runs only in RunSpecifiedBenchmarks; the
  // strings must stay at their addresses until then.
  benchmark::RegisterBenchmark(("velkor/" + name + "/extract+bodyText").c_str(), [inputs](benchmark::State& s) {
    extractAndBodyText(s, inputs);
  })->Unit(benchmark::kMillisecond);
  // The messages are built once at registration and owned by the closure, which keeps the copying
  // of the raw text out of the timing.
  std::vector<MEMessage> messages;
  for (const std::string* in : inputs) messages.push_back(messageWith(*in));
  benchmark::RegisterBenchmark(("velkor/" + name + "/commentText").c_str(), [messages = std::move(messages)](
                                                                                benchmark::State& s) {
    commentText(s, messages);
  })->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  registerTypical("large_message", {&velkor::bench::largeMessageInput()});
  registerTypical("qp_html", {&velkor::bench::quotedPrintableHTMLInput()});
  std::vector<const std::string*> small;
  for (const std::string& m : velkor::bench::smallMessagesInput()) small.push_back(&m);
  registerTypical("small_messages", small);
  // The adversarial messages stay alive for the whole run.
  static std::vector<std::string> adversarial;
  // Each benchmark keeps a pointer to its element, so the vector must never reallocate. Two scales
  // per input need twice the slots: 6 inputs give 12.
  adversarial.reserve(velkor::bench::adversarialInputs().size() * 2);
  for (const velkor::bench::Adversarial& a : velkor::bench::adversarialInputs()) {
    // Comparing x1 with x2 shows the growth: linear work takes about twice as long, quadratic work
    // about four times.
    for (const int scale : {1, 2}) {
      adversarial.push_back(velkor::bench::adversarialMessage(a.name, scale));
      const std::string* raw = &adversarial.back();
      const std::string name = "velkor/adversarial/" + a.name + "/x" + std::to_string(scale);
      benchmark::RegisterBenchmark((name + "/extract+bodyText").c_str(), [raw](benchmark::State& s) {
        extractAndBodyText(s, {raw});
      })->Unit(benchmark::kMillisecond);
      std::vector<MEMessage> one;
      one.push_back(messageWith(*raw));
      benchmark::RegisterBenchmark((name + "/commentText").c_str(), [one = std::move(one)](benchmark::State& s) {
        commentText(s, one);
      })->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
