// What a panel shows, as text: one line per view, in the order in which
// its stacks arrange them, the way a host without a screen (or a test)
// reads an extension's panel.
//
//   Title                                    a label: its text
//   [Placeholder: anna@velkor.de]            a text field: placeholder and text
//   [Placeholder: ••••••]                    a password field: one dot a character
//   [Title]                                  a button; "(gesperrt)" after a disabled control
//   ( ) One  (x) Other                       checkable buttons side by side: one line
//     [x] petra@neu.de – …                   a checkbox; nested stacks indent by two
//       [First: Petra]  [Second: Neu] …      views side by side share one line
//
// Hidden views and empty labels are left out.
#pragma once

#include <string>
#include <vector>

class QWidget;

namespace hosts {

[[nodiscard]] std::vector<std::string> viewText(const QWidget* root);

}  // namespace hosts
