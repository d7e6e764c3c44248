// mime_peak_memory FILE: the peak resident memory of building the comment
// for one message, read in a process of its own. Prints one JSON object:
// the message size, the peak before the message was read (the program's
// own baseline) and the peak after commentText, all in bytes.
#include <sys/resource.h>

#include <iostream>

#include "bench/BenchInputFiles.h"
#include "filing/Filer.h"
#include "mime/MimeText.h"
#include "platform/mailkit/MEMessage.h"

namespace {

long peakBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss * 1024L;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: mime_peak_memory FILE\n";
    return 2;
  }
  // Touch the code paths and ICU data once, so the baseline holds them.
  (void)velkor::MimeText::bodyText(velkor::MimeText::extract("Content-Type: text/html\r\n\r\n<p>x</p>"));
  const long baseline = peakBytes();
  platform::mailkit::MEMessage message;
  message.fromAddress = platform::mailkit::makeAddress("anna@example.de", "anna@example.de");
  message.subject = "Peak";
  message.rawData = velkor::bench::readFile(argv[1]);
  const std::size_t size = message.rawData->size();
  const std::string comment = velkor::Filer::commentText(message);
  std::cout << "{\"file\": \"" << argv[1] << "\", \"size\": " << size << ", \"baseline_peak\": " << baseline
            << ", \"peak\": " << peakBytes() << ", \"comment_size\": " << comment.size() << "}\n";
  return 0;
}
