/*
 * Turns dscli's arguments into a TCliOptions, or throws a TUsageError saying what is wrong.
 * ParseCommandLine reads global options from left to right up to the first word that is none of
 * them, takes that word as the command and leaves the rest to ReadCommandArgs. Position therefore
 * matters: --host after the command becomes one of the command's arguments. CheckCommandArgs comes
 * last and compares the number of arguments with what the command takes.
 */
#include "CliOptions.h"

#include <cstdlib>

namespace ds::cli {

// The default timeout and the exit codes are typed out here, so they have to be kept in step with
// TCliOptions and RunApply.
const char* UsageText() {
  return "usage: dscli [--host HOST] [--port N] --user NAME [--password-file FILE] [--timeout S]\n"
         "             [--tls [--tls-ca FILE] [--tls-name NAME]] COMMAND [ARG...]\n"
         "       dscli --help | --version\n"
         "  call CLASS.METHOD [ARG...]   run a server method; prints its result as JSON\n"
         "  rows CLASS PROVIDER [--csv]  print a provider's rows as JSON (or CSV)\n"
         "  backup NAME                  back the server's database up; prints each message\n"
         "  apply CLASS PROVIDER FILE    apply the delta in FILE (JSON); prints the outcome as JSON;\n"
         "                               exit 0: all accepted, 3: some refused, 1: an error\n"
         "  passwd [--new-password-file F]  change your password (the new one from F, else\n"
         "                               DSCLI_NEW_PASSWORD, else typed twice); it never crosses\n"
         "                               the wire: the server gets a verifier made here\n"
         "The password comes from --password-file, else DSCLI_PASSWORD, else the terminal.\n"
         "--timeout: a call fails when the server sends nothing for S seconds (default 30).\n"
         "--tls: connect with TLS, trusting the certificates in --tls-ca (default: the system's)\n"
         "and expecting the name --tls-name on the server's certificate (default: the host).\n";
}

namespace {

// strtol stops at the first character it cannot use, so end must have reached the terminator:
// "30s" stops at the s and is refused. A number too big for long comes back as the largest long
// and fails the range test, so the cast to int loses nothing.
int TimeoutSeconds(const std::string& text) {
  char* end = nullptr;
  const long seconds = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || seconds < 5 || seconds > 86400)
    throw TUsageError{"--timeout takes whole seconds from 5 to 86400"};
  return static_cast<int>(seconds);
}

// The command's own options and arguments, from args[i] on.
void ReadCommandArgs(const std::vector<std::string>& args, size_t i, TCliOptions& options) {
  // options.Command must be set by now, as it decides which words are options: --csv is one for
  // rows, but a plain argument for call. Options may stand before, between or after the arguments.
  for (; i < args.size(); ++i) {
    if (options.Command == "rows" && args[i] == "--csv") {
      options.Csv = true;
    } else if (options.Command == "passwd" && args[i] == "--new-password-file") {
      if (i + 1 >= args.size()) throw TUsageError{"--new-password-file needs a value"};
      options.NewPasswordFile = args[++i];
    } else {
      options.Args.push_back(args[i]);
    }
  }
}

// call has no upper limit here, because the number depends on the method; RunCall compares it once
// the parameter list is known.
void CheckCommandArgs(const TCliOptions& options) {
  if (options.Command == "call") {
    if (options.Args.empty()) throw TUsageError{"call needs CLASS.METHOD"};
  } else if (options.Command == "rows") {
    if (options.Args.size() != 2) throw TUsageError{"rows needs CLASS and PROVIDER"};
  } else if (options.Command == "apply") {
    if (options.Args.size() != 3) throw TUsageError{"apply needs CLASS, PROVIDER and FILE"};
  } else if (options.Command == "backup") {
    if (options.Args.size() != 1) throw TUsageError{"backup needs NAME"};
  } else if (options.Command == "passwd") {
    if (!options.Args.empty()) throw TUsageError{"passwd takes no arguments"};
  } else {
    throw TUsageError{"unknown command " + options.Command};
  }
}

}  // namespace

TCliOptions ParseCommandLine(const std::vector<std::string>& args) {
  TCliOptions options;
  size_t i = 0;
  // Moves i onto the flag's value, so the loop goes on behind it. The word is taken whatever it
  // looks like: "--user --tls" makes "--tls" the user.
  auto value = [&](const std::string& flag) -> std::string {
    if (i + 1 >= args.size()) throw TUsageError{flag + " needs a value"};
    return args[++i];
  };
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      // Returns before the command and --user are checked, so --help works alone.
      options.ShowHelp = true;
      return options;
    } else if (arg == "--version") {
      options.ShowVersion = true;
      return options;
    } else if (arg == "--host") {
      options.Host = value(arg);
    } else if (arg == "--port") {
      options.Port = value(arg);
    } else if (arg == "--user") {
      options.User = value(arg);
    } else if (arg == "--password-file") {
      options.PasswordFile = value(arg);
    } else if (arg == "--tls") {
      options.Tls = true;
    } else if (arg == "--tls-ca") {
      options.TlsCAFile = value(arg);
      // Naming a CA file or a server name turns TLS on even without --tls.
      options.Tls = true;
    } else if (arg == "--tls-name") {
      options.TlsServerName = value(arg);
      options.Tls = true;
    } else if (arg == "--timeout") {
      options.TimeoutSeconds = TimeoutSeconds(value(arg));
    } else if (arg == "--password") {
      throw TUsageError{"a password is never given on the command line; use --password-file or DSCLI_PASSWORD"};
    } else if (arg.rfind("--", 0) == 0 && options.Command.empty()) {
      throw TUsageError{"unknown option " + arg};
    } else {
      // A word with a single dash also ends the options: "-x" becomes the command, which
      // CheckCommandArgs refuses as unknown.
      break;
    }
  }
  if (i >= args.size()) throw TUsageError{"no command given"};
  options.Command = args[i];
  ReadCommandArgs(args, i + 1, options);
  if (options.User.empty()) throw TUsageError{"--user is required"};
  CheckCommandArgs(options);
  return options;
}

}  // namespace ds::cli
