// mime_bench_inputs DIR: writes the typical benchmark messages as files
// (large_message.eml, qp_html.eml, small/0000.eml ... small/1999.eml), the
// inputs that every peer reads.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "bench/BenchInputFiles.h"
#include "bench/MimeBenchInputs.h"

namespace {

// Binary mode keeps the CRLF line ends as generated. A failed open also leaves the stream in a
// failed state, so the one check covers opening and writing.
void write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: mime_bench_inputs DIR\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  // Creates DIR as well if needed, and has to come first because ofstream makes no directories.
  std::filesystem::create_directories(dir / "small");
  write(dir / "large_message.eml", velkor::bench::largeMessage());
  write(dir / "qp_html.eml", velkor::bench::quotedPrintableHTMLMail());
  const std::vector<std::string> small = velkor::bench::smallMessages();
  for (int i = 0; i < static_cast<int>(small.size()); ++i) {
    // Uses the same path function as the reading side, so the names agree: message 7 is
    // small/0007.eml.
    write(velkor::bench::smallMessagePath(dir.string(), i), small[static_cast<std::size_t>(i)]);
  }
  return 0;
}
