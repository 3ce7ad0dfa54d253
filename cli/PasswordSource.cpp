/*
 * Takes a password from the first source that applies: a named file, then an environment variable,
 * then the terminal. The choice is made once, so a source that turns out empty raises an error
 * instead of falling through to the next. Both public functions share the two readers and differ
 * in their variable and in asking twice.
 */
#include "PasswordSource.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/sys/Exceptions.h"

namespace ds::cli {

namespace {

std::string ReadFromFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw Exception("Cannot read the password file " + path);
  std::string line;
  std::getline(file, line);
  // getline drops just the \n, so a file with CRLF line ends would otherwise leave a \r in the
  // password.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string ReadFromTerminal(const char* prompt = "Password: ") {
  // Opening the controlling terminal directly keeps the prompt and the typing apart from a
  // redirected stdin or stdout.
  int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) throw Exception("No password: give --password-file or set DSCLI_PASSWORD");
  termios saved{};
  bool restore = ::tcgetattr(tty, &saved) == 0;
  if (restore) {
    termios silent = saved;
    silent.c_lflag &= static_cast<tcflag_t>(~ECHO);
    ::tcsetattr(tty, TCSAFLUSH, &silent);
  }
  (void)!::write(tty, prompt, std::char_traits<char>::length(prompt));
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
    password = env;
  } else {
    password = ReadFromTerminal();
  }
  if (password.empty()) throw Exception("The password is empty");
  return password;
}

std::string ReadNewPassword(const std::string& path) {
  std::string password;
  if (!path.empty()) {
    password = ReadFromFile(path);
  } else if (const char* env = std::getenv("DSCLI_NEW_PASSWORD")) {
    password = env;
  } else {
    password = ReadFromTerminal("New password: ");
    // Two empty entries match here and are refused by the check below.
    if (ReadFromTerminal("New password again: ") != password) throw Exception("The two new passwords differ");
  }
  if (password.empty()) throw Exception("The new password is empty");
  return password;
}

}  // namespace ds::cli
