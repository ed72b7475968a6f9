// SPDX-License-Identifier: MIT
// The text screen on a desktop: the terminal the program was started in.
#pragma once

namespace ag::host {

// Makes the terminal the machine's text device (the greeting, the questions,
// the progress lines, the banner and the code; keys from standard input).
void use_terminal_console();

}  // namespace ag::host
