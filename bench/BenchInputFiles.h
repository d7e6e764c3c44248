// Where the benchmark programs get their inputs: the files that
// `mime_bench_inputs DIR` wrote, found through VELKOR_BENCH_INPUTS, so that
// every peer reads the same bytes; generated in memory when the variable is
// not set.
#pragma once

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/MimeBenchInputs.h"

namespace velkor::bench {

// The whole file in one buffer of its exact size (no second copy, so the
// peak memory measured around it is the message's own).
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!in) throw std::runtime_error("cannot read " + path);
  return bytes;
}

inline const char* inputDirectory() { return std::getenv("VELKOR_BENCH_INPUTS"); }

inline std::string smallMessagePath(const std::string& dir, int i) {
  char name[32];
  std::snprintf(name, sizeof name, "/small/%04d.eml", i);
  return dir + name;
}

inline const std::string& largeMessageInput() {
  static const std::string m =
      inputDirectory() ? readFile(std::string(inputDirectory()) + "/large_message.eml") : largeMessage();
  return m;
}

inline const std::string& quotedPrintableHTMLInput() {
  static const std::string m =
      inputDirectory() ? readFile(std::string(inputDirectory()) + "/qp_html.eml") : quotedPrintableHTMLMail();
  return m;
}

inline const std::vector<std::string>& smallMessagesInput() {
  static const std::vector<std::string> m = [] {
    if (!inputDirectory()) return smallMessages();
    std::vector<std::string> all;
    for (int i = 0; i < 2000; ++i) all.push_back(readFile(smallMessagePath(inputDirectory(), i)));
    return all;
  }();
  return m;
}

}  // namespace velkor::bench
