/*
 * Reads a password from a file or from standard input and takes one line break off its end, so
 * both ways give the same text.
 */
#include "server/core/PasswordInput.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/sys/Exceptions.h"
#include "server/core/ExitStatus.h"

namespace ds::server {
namespace {

std::string StripLineBreak(std::string text) {
  // The "\n" has to go first to uncover a "\r" before it: "abc\r\n" gives "abc", while "abc\n\n"
  // keeps one "\n".
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

}  // namespace

std::string ReadPasswordFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ESettingsError("Cannot read the password file " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return StripLineBreak(text.str());
}

std::string ReadPasswordStdin() {
  const bool terminal = ::isatty(STDIN_FILENO);
  termios saved{};
  if (terminal) {
    // The prompt goes to stderr, so it does not mix with what the program writes to stdout.
    std::fprintf(stderr, "Password: ");
    std::fflush(stderr);
    ::tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string line;
  std::getline(std::cin, line);
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    // The user's Enter was not echoed either, so the cursor is moved to the next line here.
    std::fprintf(stderr, "\n");
  }
  return StripLineBreak(line + "\n");
}

}  // namespace ds::server
