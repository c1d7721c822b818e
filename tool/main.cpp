// quaymark-tool's command line: one command and its arguments.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "tool/tool.h"

namespace {

// Turns the command line into a call of the function that does the work. runTool picks a handler
// by the first argument, and the handler reads the rest from index 2 into an options structure or
// plain pointers, checks it, and returns the worker's result as the exit code. check, init and
// filelist share readArguments; list has its own loops because its two forms take different
// arguments. A mistake found here goes through usageError before any worker is called. The parsed
// values are pointers into argv, not copies.
const char kUsage[] =
    "Usage: quaymark-tool check [--as USER] [CONFIG]\n"
    "       quaymark-tool check [--as USER] [--binkd-config FILE] [--binkd-unit FILE] [CONFIG]\n"
    "       quaymark-tool list [--to ADDRESS] [NETMAILDIR]\n"
    "       quaymark-tool list --outbound DIR --to ADDRESS [--zone ZONE]\n"
    "       quaymark-tool show FILE\n"
    "       quaymark-tool init --address ADDRESS [--user NAME] DIR\n"
    "       quaymark-tool init --mailer binkd [--binkd-config FILE] [--binkd-unit FILE]\n"
    "                          [--address ADDRESS] [--user NAME] DIR\n"
    "       quaymark-tool filelist [--public|--listed] [--config FILE] [OUT]\n";

// Returns the exit code so that a caller can report and leave in one statement. The message may
// come from a temporary string, which lives until the call has returned. With a null why, only the
// usage text is printed.
int usageError(const char* why) {
  if (why) std::fprintf(stderr, "quaymark-tool: %s\n", why);
  std::fputs(kUsage, stderr);
  return kToolUsage;
}

// A lone "-" is not an option, so it is read as an operand.
bool isOption(const char* arg) { return arg[0] == '-' && arg[1] != '\0'; }

// list --outbound DIR --to ADDRESS [--zone ZONE]: ZONE is the zone of DIR
// itself, this system's; by default the node's own.
int runListOutbound(int argc, char** argv) {
  const char* dir = nullptr;
  const char* to = nullptr;
  const char* zone = nullptr;
  for (int i = 2; i < argc; ++i) {
    const char* arg = argv[i];
    // Selects the variable to fill; null means that the argument is none of the three. Only the
    // two-argument form matches here: "--to=2:463/68" is refused as unknown.
    const char** target = std::strcmp(arg, "--outbound") == 0 ? &dir
                          : std::strcmp(arg, "--to") == 0     ? &to
                          : std::strcmp(arg, "--zone") == 0   ? &zone
                                                              : nullptr;
    if (!target) return usageError((std::string("unknown argument ") + arg).c_str());
    if (i + 1 >= argc) return usageError((std::string(arg) + " needs a value").c_str());
    *target = argv[++i];
  }
  if (!dir || !to) return usageError("list --outbound needs a directory and --to ADDRESS");
  const FidoAddress node(to);
  // One exact node is needed here, so a wildcard that the other form of list accepts is refused.
  if (node.isInvalid() || node.hasWildcard()) return usageError((std::string("invalid address ") + to).c_str());
  int ownZone = node.zone;
  if (zone) {
    char* end = nullptr;
    const long value = std::strtol(zone, &end, 10);
    // end == zone catches text without a leading number, the empty string included, and *end
    // catches a tail, as in "2x". The range refuses 4096, and also the limit value that strtol
    // returns on overflow, so the cast to int below loses nothing.
    if (end == zone || *end || value < 0 || value > 4095) {
      return usageError((std::string("invalid zone ") + zone).c_str());
    }
    ownZone = static_cast<int>(value);
  }
  return listOutbound(dir, ownZone, node);
}

int runList(int argc, char** argv) {
  // Looks through all the arguments first, since --outbound may follow --to and changes how the
  // whole line is read. runListOutbound then starts again from index 2.
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--outbound") == 0) return runListOutbound(argc, argv);
  }
  DestinationFilter filter;
  const char* dir = nullptr;
  for (int i = 2; i < argc; ++i) {
    const char* arg = argv[i];
    const char* value = nullptr;
    if (std::strcmp(arg, "--to") == 0) {
      if (i + 1 >= argc) return usageError("--to needs an address");
      value = argv[++i];
    } else if (std::strncmp(arg, "--to=", 5) == 0) {
      value = arg + 5;
    } else if (isOption(arg)) {
      return usageError((std::string("unknown option ") + arg).c_str());
    } else if (!dir) {
      dir = arg;
      // A directory skips the filter code below, which needs value to be set.
      continue;
    } else {
      return usageError("list takes one directory");
    }
    // zone:net/node[.point]; a '*' part matches any value.
    filter.active = true;
    filter.address.parse(value);
    // Keeps whether a point was written at all: "2:463/68.0" sets this, "2:463/68" does not.
    filter.pointGiven = std::strchr(value, '.') != nullptr;
    // "--to=" gives an empty value, which is refused here and not taken as no filter.
    if (!*value || filter.address.isInvalid())
      return usageError((std::string("invalid address ") + value).c_str());
  }
  return listMessages(dir ? dir : ".", filter);
}

// Options that take a value, each with the slot that it fills.
using ValueOptions = std::initializer_list<std::pair<const char*, const char**>>;

// Reads the arguments after the command: the options as --name VALUE or
// --name=VALUE, and at most one operand. False after a usage error
// (tooMany for a second operand), with its exit code in failed.
bool readArguments(int argc, char** argv, ValueOptions options, const char*& operand, const char* tooMany,
                   int& failed) {
  for (int i = 2; i < argc; ++i) {
    const char* arg = argv[i];
    const char** target = nullptr;
    const char* value = nullptr;
    // The next argument is taken as the value whatever it looks like, even if it starts with "-".
    // The loop runs on after a match, but arg still points to the option's name, so the value is
    // not itself compared with the names.
    for (auto [name, slot] : options) {
      const std::size_t length = std::strlen(name);
      if (std::strcmp(arg, name) == 0) {
        if (i + 1 >= argc) {
          failed = usageError((std::string(name) + " needs a value").c_str());
          return false;
        }
        target = slot;
        value = argv[++i];
      } else if (std::strncmp(arg, name, length) == 0 && arg[length] == '=') {
        target = slot;
        value = arg + length + 1;
      }
    }
    if (target) {
      *target = value;
    } else if (isOption(arg)) {
      failed = usageError((std::string("unknown option ") + arg).c_str());
      return false;
    } else if (!operand) {
      operand = arg;
    } else {
      failed = usageError(tooMany);
      return false;
    }
  }
  return true;
}

// check [--as USER] [--binkd-config FILE] [--binkd-unit FILE] [CONFIG], the
// options also as --name=VALUE.
int runCheck(int argc, char** argv) {
  CheckOptions options;
  const char* config = nullptr;
  int failed = 0;
  if (!readArguments(argc, argv,
                     {{"--as", &options.asUser},
                      {"--binkd-config", &options.binkdConfig},
                      {"--binkd-unit", &options.binkdUnit}},
                     config, "check takes one configuration", failed))
    return failed;
  // Without an operand, configPath keeps the value that CheckOptions starts with.
  if (config) options.configPath = config;
  return checkConfiguration(options);
}

// init [--mailer binkd [--binkd-config FILE] [--binkd-unit FILE]]
// [--address ADDRESS] [--user NAME] DIR, the options also as --name=VALUE.
int runInit(int argc, char** argv) {
  InitOptions options;
  const char* address = nullptr;
  const char* mailer = nullptr;
  int failed = 0;
  if (!readArguments(argc, argv,
                     {{"--address", &address},
                      {"--user", &options.user},
                      {"--mailer", &mailer},
                      {"--binkd-config", &options.binkdConfig},
                      {"--binkd-unit", &options.binkdUnit}},
                     options.dir, "init takes one directory", failed))
    return failed;
  if (mailer) {
    if (std::strcmp(mailer, "binkd") != 0) return usageError((std::string("unknown mailer ") + mailer).c_str());
    options.binkd = true;
  }
  if (!options.binkd && (options.binkdConfig || options.binkdUnit))
    return usageError("--binkd-config and --binkd-unit go with --mailer binkd");
  if (!options.dir) return usageError("init needs the site's directory");
  // With --mailer binkd the address may be left out; addressGiven then stays unset for initSite.
  if (!address && !options.binkd)
    return usageError("init needs this system's address: --address ZONE:NET/NODE[.POINT]");
  if (address) {
    // This system has one whole address: no wildcard part.
    const FidoAddress own(address);
    if (own.isInvalid() || own.zone < 0 || own.net < 0 || own.node < 0 || own.point < 0)
      return usageError((std::string("invalid address ") + address).c_str());
    options.address = own;
    options.addressGiven = true;
  }
  return initSite(argv[0], options);
}

// filelist [--public|--listed] [--config FILE] [OUT], --config also as
// --config=FILE.
int runFileList(int argc, char** argv) {
  FileListOptions options;
  // The tier is a flag of its own, taken out before the rest is read.
  std::vector<char*> rest{argv[0], argv[1]};
  int tiers = 0;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--public") == 0 || std::strcmp(argv[i], "--listed") == 0) {
      options.listed = std::strcmp(argv[i], "--listed") == 0;
      ++tiers;
    } else {
      rest.push_back(argv[i]);
    }
  }
  // The count also refuses the same flag given twice.
  if (tiers > 1) return usageError("filelist takes --public or --listed, not both");
  int failed = 0;
  if (!readArguments(static_cast<int>(rest.size()), rest.data(), {{"--config", &options.configPath}}, options.out,
                     "filelist takes one output file", failed))
    return failed;
  return writeFileList(options);
}

}  // namespace

int runTool(int argc, char** argv) {
  // Guards argv[1] below. A bare call prints the usage to stderr as an error, while --help prints
  // it to stdout and succeeds.
  if (argc < 2) return usageError(nullptr);
  const char* command = argv[1];
  if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0) {
    std::fputs(kUsage, stdout);
    return kToolOk;
  }
  if (std::strcmp(command, "check") == 0) return runCheck(argc, argv);
  if (std::strcmp(command, "init") == 0) return runInit(argc, argv);
  if (std::strcmp(command, "list") == 0) return runList(argc, argv);
  if (std::strcmp(command, "filelist") == 0) return runFileList(argc, argv);
  if (std::strcmp(command, "show") == 0) {
    // The count is tested first, so argv[2] is read only when it exists.
    if (argc != 3 || isOption(argv[2])) return usageError("show takes one message file");
    return showMessage(argv[2]);
  }
  return usageError((std::string("unknown command ") + command).c_str());
}

int main(int argc, char** argv) { return runTool(argc, argv); }
