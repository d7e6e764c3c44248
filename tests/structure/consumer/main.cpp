// Prints the body text of a small message, read by the library it links.
#include <iostream>

#include "mime/MimeText.h"

int main() {
  const auto text = velkor::MimeText::extract(
      "Content-Type: text/plain; charset=utf-8\r\n\r\nGrüße aus Köln\r\n");
  std::cout << velkor::MimeText::bodyText(text) << "\n";
  return 0;
}
