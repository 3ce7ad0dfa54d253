// The manual pages: their synopses say what each program's --help says, and they render
// without warnings at 80 columns.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Returns what the command wrote to standard output; its exit status is not looked at. Standard
// error is included only if the command itself redirects it.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// Makes texts comparable whatever their layout: runs of blanks, tabs and line ends become one
// blank, and none stay at the ends.
std::string Squeeze(const std::string& text) {
  std::istringstream words(text);
  std::string out, word;
  while (words >> word) out += (out.empty() ? "" : " ") + word;
  return out;
}

// The words of a troff argument list: blanks split, double quotes group.
std::vector<std::string> Arguments(const std::string& text) {
  std::vector<std::string> args;
  std::string current;
  // "any" records that the argument had quotes, so that "" counts as an empty argument while a run
  // of blanks yields none.
  bool quoted = false, any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Inside quotes a doubled quote stands for one literal quote: "a ""b""" c gives the two
    // arguments a "b" and c.
    if (c == '"' && quoted && i + 1 < text.size() && text[i + 1] == '"') current += '"', ++i;
    else if (c == '"') quoted = !quoted, any = true;
    else if (c == ' ' && !quoted) {
      if (any || !current.empty()) args.push_back(current);
      current.clear(), any = false;
    } else current += c;
  }
  if (any || !current.empty()) args.push_back(current);
  return args;
}

std::string Unescape(std::string text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    // The escape is consumed together with its character: \fB\-\-db\fR becomes --db. The
    // zero-width \& and \: vanish, and an escape not listed here leaves its bare character.
    const char next = text[++i];
    if (next == '-') out += '-';
    else if (next == 'f') ++i;  // a font change: \fB, \fR, \fP
    else if (next == ' ') out += ' ';
    else if (next != '&' && next != ':') out += next;
  }
  return out;
}

// The SYNOPSIS section as plain lines, one per .br: the font macros only change fonts, the
// alternating ones (.BR, .RI, ...) join their arguments without blanks.
std::vector<std::string> ManSynopsis(const std::string& page) {
  std::ifstream in(std::string(DS_SOURCE_DIR) + "/man/" + page);
  // Starts with one empty line so that lines.back() is valid before the first .br.
  std::vector<std::string> lines(1);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(".SH", 0) == 0) {
      if (inside) break;
      inside = line.find("SYNOPSIS") != std::string::npos;
      continue;
    }
    if (!inside) continue;
    // Has to come before the general macro branch, which would take .br as a macro without
    // arguments and run two synopsis lines together.
    if (line == ".br") {
      lines.emplace_back();
      continue;
    }
    std::string text = line;
    if (line[0] == '.') {
      const size_t blank = line.find(' ');
      const std::string macro = line.substr(1, blank == std::string::npos ? std::string::npos : blank - 1);
      const std::vector<std::string> args = Arguments(blank == std::string::npos ? "" : line.substr(blank + 1));
      text.clear();
      // One-letter macros such as .B keep blanks between their arguments and longer ones do not:
      // ".B a b" gives "a b", ".BR a b" gives "ab".
      for (const std::string& a : args) text += (macro.size() == 1 && !text.empty() ? " " : "") + a;
    }
    // The leading blank separates words from consecutive source lines, as troff does when filling;
    // Squeeze removes the surplus at the end.
    lines.back() += " " + Unescape(text);
  }
  for (std::string& l : lines) l = Squeeze(l);
  return lines;
}

// The synopsis lines at the head of --help: "usage: PROG ...", "       PROG ..." and lines
// that carry the one before on ("   [--more] ...").
std::vector<std::string> HelpSynopsis(const std::string& program, const std::string& help) {
  std::vector<std::string> lines;
  std::istringstream in(help);
  for (std::string line; std::getline(in, line);) {
    const std::string squeezed = Squeeze(line);
    // Dropping the 7 characters of "usage: " makes the first line begin with the program's name,
    // like the further ones and those of ManSynopsis. Any line that fits none of the forms ends
    // the synopsis.
    if (lines.empty() && squeezed.rfind("usage: " + program + " ", 0) == 0) lines.push_back(squeezed.substr(7));
    else if (!lines.empty() && line.rfind("       " + program + " ", 0) == 0) lines.push_back(squeezed);
    else if (!lines.empty() && line[0] == ' ' && squeezed[0] == '[') lines.back() += " " + squeezed;
    else break;
  }
  return lines;
}

TEST(ManPages, SynopsesSayWhatHelpSays) {
  struct TCase {
    const char* Program;
    const char* Path;
    const char* Page;
  };
  const TCase cases[] = {
      {"dsserver", DS_DSSERVER_PATH, "dsserver.8"},
      {"dscli", DS_DSCLI_PATH, "dscli.1"},
      {"dsclient", DS_DSCLIENT_PATH, "dsclient.1"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Page);
    if (!*c.Path) continue;  // built without the GUI
    const std::vector<std::string> help = HelpSynopsis(c.Program, Output(std::string("'") + c.Path + "' --help"));
    ASSERT_FALSE(help.empty()) << c.Program << " --help has no usage line";
    EXPECT_EQ(ManSynopsis(c.Page), help);
  }
}

TEST(ManPages, RenderWithoutWarningsAt80Columns) {
  if (Output("command -v man").empty()) GTEST_SKIP() << "man is not installed (scripts/setup.sh installs man-db)";
  for (const char* page : {"dsserver.8", "dscli.1", "dsclient.1"}) {
    SCOPED_TRACE(page);
    const std::string path = std::string(DS_SOURCE_DIR) + "/man/" + page;
    // The order of the redirections matters: standard error first goes to the pipe, then only
    // standard output is thrown away. What Output returns is therefore the warnings without the
    // page.
    EXPECT_EQ(Output("MANWIDTH=80 man --warnings -E UTF-8 -l '" + path + "' 2>&1 >/dev/null"), "");
  }
}

}  // namespace
