/*
 * Picks one password source by precedence and reads it: a given file, then the environment
 * variable, then the terminal. Only the chosen source is tried, so a failure or an empty result
 * there raises instead of moving on to the next.
 */
#include "PasswordSource.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/sys/Exceptions.h"

namespace ds::cli {

namespace {

std::string ReadFromFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw Exception("Cannot read the password file " + path);
  std::string line;
  std::getline(file, line);
  // std::getline removes only the newline, so a file with CRLF line ends would otherwise leave a
  // carriage return in the password.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string ReadFromTerminal() {
  // Opens the controlling terminal directly, so the prompt works and stays out of the output when
  // stdin or stdout is redirected.
  int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) throw Exception("No password: give --password-file or set DSCLI_PASSWORD");
  termios saved{};
  // The saved settings are put back only if they could be read.
  bool restore = ::tcgetattr(tty, &saved) == 0;
  if (restore) {
    termios silent = saved;
    silent.c_lflag &= static_cast<tcflag_t>(~ECHO);
    ::tcsetattr(tty, TCSAFLUSH, &silent);
  }
  // An array, so sizeof gives 11 and the write sends 10 characters without the terminator.
  static const char kPrompt[] = "Password: ";
  (void)!::write(tty, kPrompt, sizeof kPrompt - 1);
  std::string password;
  char c;
  while (::read(tty, &c, 1) == 1 && c != '\n' && c != '\r') password += c;
  (void)!::write(tty, "\n", 1);
  if (restore) ::tcsetattr(tty, TCSAFLUSH, &saved);
  ::close(tty);
  return password;
}

}  // namespace

std::string ReadPassword(const std::string& path) {
  std::string password;
  if (!path.empty()) {
    password = ReadFromFile(path);
  } else if (const char* env = std::getenv("DSCLI_PASSWORD")) {
    // A variable that is set but empty still counts as chosen and ends in the error below.
    password = env;
  } else {
    password = ReadFromTerminal();
  }
  if (password.empty()) throw Exception("The password is empty");
  return password;
}

}  // namespace ds::cli
