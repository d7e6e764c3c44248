/*
 * Moves length-prefixed messages over a file descriptor, with blocking reads and writes. readFrame
 * takes the four length bytes, then the body, both through readExactly, whose byte count tells a
 * clean end of input from one that breaks off midway. frameOf builds the same layout for output,
 * and writeAll pushes such a buffer out completely. No state is kept between calls, so the
 * descriptor must stand at the start of a frame whenever readFrame is called.
 */
#include "hosts/thunderbird/Framing.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hosts::thunderbird {

namespace {

// Reads exactly `size` bytes into `out` (appending when `out` is given,
// else dropping them); how many came before the input ended.
std::size_t readExactly(int fd, std::size_t size, std::string* out) {
  char buffer[65536];
  std::size_t done = 0;
  while (done < size) {
    // Capped at what is still missing, so that no byte of the following frame is consumed.
    const std::size_t want = std::min(sizeof buffer, size - done);
    const ssize_t got = ::read(fd, buffer, want);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (out != nullptr) out->append(buffer, static_cast<std::size_t>(got));
    done += static_cast<std::size_t>(got);
  }
  return done;
}

}  // namespace

Frame readFrame(int fd, std::size_t limit) {
  Frame frame;
  std::string header;
  const std::size_t got = readExactly(fd, 4, &header);
  // Nothing before the header is a regular end: the frame keeps its default kind, end.
  if (got == 0) return frame;
  if (got < 4) {
    frame.kind = Frame::Kind::broken;
    frame.error = "Die Eingabe endet mitten in der Längenangabe einer Nachricht (" + std::to_string(got) +
                  " von 4 Bytes).";
    return frame;
  }
  std::uint32_t length = 0;
  std::memcpy(&length, header.data(), 4);
  if (length > limit) {
    // Skipped whole, so that the next frame is read from its start.
    if (readExactly(fd, length, nullptr) < length) {
      frame.kind = Frame::Kind::broken;
      frame.error = "Eine Nachricht von " + std::to_string(length) + " Bytes ist größer als erlaubt (" +
                    std::to_string(limit) + " Bytes), und die Eingabe endet in ihr.";
      return frame;
    }
    frame.kind = Frame::Kind::message;
    frame.error = "Eine Nachricht von " + std::to_string(length) + " Bytes ist größer als erlaubt (" +
                  std::to_string(limit) + " Bytes) und wird übergangen.";
    return frame;
  }
  frame.bytes.reserve(length);
  if (readExactly(fd, length, &frame.bytes) < length) {
    frame.kind = Frame::Kind::broken;
    frame.error = "Die Eingabe endet mitten in einer Nachricht (" + std::to_string(frame.bytes.size()) + " von " +
                  std::to_string(length) + " Bytes).";
    // The error text has already counted the partial body, which is dropped so that nobody parses
    // it.
    frame.bytes.clear();
    return frame;
  }
  frame.kind = Frame::Kind::message;
  return frame;
}

std::string frameOf(std::string_view json) {
  const auto length = static_cast<std::uint32_t>(json.size());
  // For "{}" this makes 6 bytes: the length 2 in four bytes, then the two characters.
  std::string frame(4 + json.size(), '\0');
  std::memcpy(frame.data(), &length, 4);
  std::memcpy(frame.data() + 4, json.data(), json.size());
  return frame;
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

}  // namespace hosts::thunderbird
