/*
 * Builds and writes the program's lines for standard error; file system errors are reworded around
 * their folder, while other exceptions keep their own text.
 */
#include "hosts/sendmail/Messages.h"

#include <filesystem>
#include <iostream>

namespace hosts::sendmail {

void say(std::string_view line) { std::cerr << "velkor-sendmail: " << line << std::endl; }

std::string describe(const std::exception& error) {
  std::string text;
  if (const auto* fsError = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
    text = "Der Ordner " + fsError->path1().string() + " kann nicht benutzt werden (" + fsError->code().message() + ")";
  } else {
    text = error.what();
  }
  // An empty text stays empty instead of becoming a lone full stop.
  if (!text.empty() && text.back() != '.') text += '.';
  return text;
}

}  // namespace hosts::sendmail
