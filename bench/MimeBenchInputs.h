// Generated inputs of the MIME benchmarks: typical messages (a large one
// with attachments, a quoted-printable HTML mail, many small ones) and the
// adversarial ones, each at a base size and at twice that size so that the
// growth of the running time shows. The bytes depend on nothing but the
// parameters, so every program that generates or reads them sees the same
// messages.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace velkor::bench {

// ~25 MB: a short plain + HTML alternative and three base64 attachments.
[[nodiscard]] std::string largeMessage();
// ~2 MB: one quoted-printable UTF-8 HTML part.
[[nodiscard]] std::string quotedPrintableHTMLMail();
// 2,000 small messages of mixed structure (plain, alternative, attachments,
// encoded names, Latin-1).
[[nodiscard]] std::vector<std::string> smallMessages();

// The adversarial inputs, each a whole message; `scale` 1 is the size the
// name gives, 2 doubles it.
struct Adversarial {
  std::string name;  // e.g. "unclosed_style"
  std::string what;  // e.g. "20,000 unclosed \"<style\""
  int baseCount;
};
[[nodiscard]] const std::vector<Adversarial>& adversarialInputs();
[[nodiscard]] std::string adversarialMessage(const std::string& name, int scale);

}  // namespace velkor::bench
