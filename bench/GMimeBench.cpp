// The peer a C program would reach for: GMime 3 on the typical messages.
// Per message: parse from memory (no copy of the bytes), decode the first
// text/plain and the first text/html content to UTF-8, and read the file
// name of every attachment. GMime does not turn HTML into text.
#include <benchmark/benchmark.h>
#include <gmime/gmime.h>

#include "bench/BenchInputFiles.h"

namespace {

// What one message yields; a body that is not found stays an empty string.
struct Result {
  std::string plain;
  std::string html;
  std::vector<std::string> attachments;
};

// Walks the parts in order and keeps the first text of each kind. A message that cannot be parsed
// gives an empty result, and the parser and stream are still released.
Result readWithGMime(GByteArray* bytes) {
  Result result;
  GMimeStream* stream = g_mime_stream_mem_new_with_byte_array(bytes);
  // The stream must not free the array: the caller parses the same one in every iteration and
  // frees it at the end.
  g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream), FALSE);
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
  bool havePlain = false;
  bool haveHTML = false;
  if (message != nullptr) {
    GMimePartIter* iter = g_mime_part_iter_new(GMIME_OBJECT(message));
    do {
      GMimeObject* current = g_mime_part_iter_get_current(iter);
      // Containers such as multiparts are skipped here. In a do-while loop, continue goes to the
      // condition, so the iterator still advances.
      if (current == nullptr || !GMIME_IS_PART(current)) continue;
      GMimePart* part = GMIME_PART(current);
      // Checked before the text types, so that an attached text file gives its name and cannot
      // take the place of the body.
      if (g_mime_part_is_attachment(part)) {
        if (const char* name = g_mime_part_get_filename(part)) result.attachments.emplace_back(name);
        continue;
      }
      if (!GMIME_IS_TEXT_PART(current)) continue;
      GMimeContentType* type = g_mime_object_get_content_type(current);
      const bool plain = g_mime_content_type_is_type(type, "text", "plain");
      const bool html = g_mime_content_type_is_type(type, "text", "html");
      if ((plain && !havePlain) || (html && !haveHTML)) {
        // The returned string belongs to the caller, hence the g_free, which accepts null. The
        // kind counts as found even when the text is null, so a later part does not replace it.
        char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(current));
        (plain ? result.plain : result.html) = text != nullptr ? text : "";
        g_free(text);
        (plain ? havePlain : haveHTML) = true;
      }
    } while (g_mime_part_iter_next(iter));
    g_mime_part_iter_free(iter);
    g_object_unref(message);
  }
  g_object_unref(parser);
  g_object_unref(stream);
  return result;
}

// Copies the messages into GLib arrays before the timed loop, so the copying is not measured. One
// iteration parses every input once, which is why the byte count is the sum of all sizes times the
// iterations.
void gmime(benchmark::State& state, const std::vector<const std::string*>& inputs) {
  std::vector<GByteArray*> arrays;
  std::size_t bytes = 0;
  for (const std::string* in : inputs) {
    GByteArray* a = g_byte_array_sized_new(static_cast<guint>(in->size()));
    g_byte_array_append(a, reinterpret_cast<const guint8*>(in->data()), static_cast<guint>(in->size()));
    arrays.push_back(a);
    bytes += in->size();
  }
  for (auto _ : state) {
    for (GByteArray* a : arrays) {
      Result r = readWithGMime(a);
      benchmark::DoNotOptimize(r);
    }
  }
  // TRUE frees the bytes together with the array.
  for (GByteArray* a : arrays) g_byte_array_free(a, TRUE);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

}  // namespace

int main(int argc, char** argv) {
  g_mime_init();
  benchmark::Initialize(&argc, argv);
  // Loads the inputs before any benchmark runs. The vectors hold pointers to strings in
  // function-local statics, which live until the program ends, so the lambdas can copy the
  // pointers.
  const std::vector<const std::string*> large{&velkor::bench::largeMessageInput()};
  const std::vector<const std::string*> html{&velkor::bench::quotedPrintableHTMLInput()};
  std::vector<const std::string*> small;
  for (const std::string& m : velkor::bench::smallMessagesInput()) small.push_back(&m);
  benchmark::RegisterBenchmark("gmime/large_message", [=](benchmark::State& s) {
    gmime(s, large);
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("gmime/qp_html", [=](benchmark::State& s) {
    gmime(s, html);
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("gmime/small_messages", [=](benchmark::State& s) {
    gmime(s, small);
  })->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_mime_shutdown();
  return 0;
}
