/*
 * Support for tests that run real mailer and tosser programs: it finds an installed program, picks
 * a loopback port, writes configuration files and runs the program as a child process. A child's
 * life goes through one pid and one saved status: a successful start sets the pid, and the wait
 * that reaps the process clears it and keeps the exit code for later calls. Timed waits all go
 * through one polling loop. The configuration writers create the directories they name under the
 * work or node directory, so they have to run before the program does.
 */
#include "tests/peers/peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/support/support.h"

namespace peers {

namespace fs = std::filesystem;

// Tries the PATH entries in order, then two fixed directories, so a daemon in /usr/sbin is found
// even when PATH leaves that out. The first executable match wins; an empty string means none was
// found.
std::string findProgram(const std::string& name) {
  std::vector<std::string> dirs;
  if (const char* path = std::getenv("PATH")) {
    std::string rest = path;
    for (std::size_t colon; (colon = rest.find(':')) != std::string::npos; rest.erase(0, colon + 1)) {
      dirs.push_back(rest.substr(0, colon));
    }
    // The loop stops when no colon is left, so the last entry is still in rest: "/a:/b" gives "/a"
    // in the loop and "/b" here.
    dirs.push_back(rest);
  }
  dirs.push_back("/usr/sbin");
  dirs.push_back("/usr/bin");
  for (const std::string& dir : dirs) {
    // An empty PATH entry, as in "/a::/b", would otherwise make the candidate "/name" in the root
    // directory.
    if (dir.empty()) continue;
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::string();
}

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

// Binds to port 0, which makes the kernel choose a free port, and reads the choice back with
// getsockname. The socket is closed before returning, so the number is not reserved; 0 means
// failure.
int freePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return 0;
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(s);
  return port;
}

// Makes a real connection and drops it at once, so the listener sees a short empty call. True says
// only that some process accepts on the port, not which one.
bool listening(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return false;
  sockaddr_in address = loopback(port);
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(s);
  return ok;
}

// The condition is tested before the clock, so it runs at least once even with 0 milliseconds;
// Child::running() depends on that through wait(0).
bool waitFor(const std::function<bool()>& cond, int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    if (cond()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool Child::start(const std::vector<std::string>& argv, const std::string& cwd, const std::string& logPath) {
  // One object holds one process at a time: a second start is refused until the first has been
  // reaped.
  if (argv.empty() || pid_ > 0) return false;
  std::vector<char*> args;
  // The pointers refer to the caller's strings, which stay alive until execv; the forked child has
  // its own copy of them.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // A group of its own: the sessions a daemon forks are stopped with it.
    setpgid(0, 0);
    // Opened before the chdir below, so a relative log path is taken from the parent's directory.
    // Appending keeps the output of earlier runs.
    const int out = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    if (in >= 0) dup2(in, 0);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    // execv does no PATH search, so argv[0] must be a path such as findProgram returns. It comes
    // back only on failure; start() has then still returned true, and the failure shows as exit
    // code 127.
    execv(args[0], args.data());
    _exit(127);
  }
  pid_ = pid;
  status_ = -1;
  return true;
}

// Asking also reaps a child that has ended; its status stays available from wait() and stop().
bool Child::running() { return pid_ > 0 && wait(0) == -1; }

// Returns -1 while the child still runs, which no real result can equal. Once it has been reaped,
// further calls return the saved status at once.
int Child::wait(int milliseconds) {
  if (pid_ <= 0) return status_;
  int status = 0;
  const bool ended = waitFor(
      [&] {
        const pid_t got = waitpid(pid_, &status, WNOHANG);
        return got == pid_ || got < 0;
      },
      milliseconds);
  if (!ended) return -1;
  // A death by signal is reported as a shell does: SIGTERM (15) gives 143, SIGKILL (9) gives 137.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  pid_ = -1;
  return status_;
}

int Child::stop() {
  if (pid_ <= 0) return status_;
  // Copied because wait() sets pid_ to -1 on reaping, while the group must still be signalled and
  // checked afterwards.
  const int group = pid_;
  kill(-group, SIGTERM);
  if (wait(10000) == -1) {
    kill(-group, SIGKILL);
    wait(10000);
  }
  // The sessions it forked may outlive it for a moment.
  if (!waitFor([group] { return kill(-group, 0) != 0; }, 5000)) {
    kill(-group, SIGKILL);
    waitFor([group] { return kill(-group, 0) != 0; }, 5000);
  }
  return status_;
}

// Gives -1 both when the child could not be started and when time ran out; in the second case the
// whole group is stopped first and its status dropped.
int runBounded(const std::vector<std::string>& argv, const std::string& cwd, const std::string& logPath,
               int seconds) {
  Child child;
  if (!child.start(argv, cwd, logPath)) return -1;
  const int code = child.wait(seconds * 1000);
  if (code == -1) child.stop();
  return code;
}

void BinkdNode::write() const {
  for (const char* sub : {"out", "in", "inu", "tmp"}) fs::create_directories(dir + "/" + sub);
  // The domain line takes the zone, the part of the address before the colon: "2:463/68" gives
  // "2".
  std::string text = "domain fidonet " + outbound() + " " + address.substr(0, address.find(':')) + "\n" +
                     "address " + address +
                     "@fidonet\n"
                     "sysname \"Test " +
                     address +
                     "\"\n"
                     "sysop \"Sysop\"\n"
                     "location \"Loopback\"\n"
                     "nodeinfo 115200,TCP,BINKP\n"
                     "iport " +
                     std::to_string(port) +
                     "\n"
                     "bindaddr 127.0.0.1\n"
                     "inbound " +
                     inbound() +
                     "\n"
                     "inbound-nonsecure " +
                     dir +
                     "/inu\n"
                     "temp-inbound " +
                     dir +
                     "/tmp\n"
                     "log " +
                     dir +
                     "/binkd.log\n"
                     "loglevel 5\n"
                     "pid-file " +
                     dir + "/binkd.pid\n";
  for (const std::string& line : nodeLines) text += line + "\n";
  for (const std::string& line : moreLines) text += line + "\n";
  testing_support::writeFile(config(), text);
}

namespace {

// A crashmail configuration of the node ownAddress, its log, temporary and
// bad-mail directories in workDir; nodeLines (NODE, ROUTE and the like)
// between its addresses and its areas.
void writePrefs(const std::string& prefsPath, const std::string& workDir, const std::string& ownAddress,
                const std::string& netmail, const std::string& outbound, const std::string& inbound,
                const std::vector<std::string>& nodeLines) {
  for (const char* sub : {"cmtemp", "bad"}) fs::create_directories(workDir + "/" + sub);
  std::string nodes;
  for (const std::string& line : nodeLines) nodes += line + "\n";
  testing_support::writeFile(prefsPath,
                             "SYSOP \"Sysop\"\n"
                             "LOGFILE \"" +
                                 workDir +
                                 "/crashmail.log\"\n"
                                 "LOGLEVEL 6\n"
                                 "DUPEFILE \"" +
                                 workDir +
                                 "/dupes\" 200\n"
                                 "DEFAULTZONE 2\n"
                                 "INBOUND \"" +
                                 inbound +
                                 "\"\n"
                                 "OUTBOUND \"" +
                                 outbound +
                                 "\"\n"
                                 "TEMPDIR \"" +
                                 workDir +
                                 "/cmtemp\"\n"
                                 "CREATEPKTDIR \"" +
                                 workDir +
                                 "/cmtemp\"\n"
                                 "PACKETDIR \"" +
                                 outbound +
                                 "\"\n"
                                 "STATSFILE \"" +
                                 workDir +
                                 "/cmstats\"\n"
                                 "FILEATTACH \"*:*/*.*\"\n"
                                 "AKA " +
                                 ownAddress +
                                 "\n"
                                 "DOMAIN \"FidoNet\"\n" +
                                 nodes + "NETMAIL \"NETMAIL\" " + ownAddress + " MSG \"" + netmail +
                                 "\"\n"
                                 "AREA \"BAD\" " +
                                 ownAddress + " MSG \"" + workDir + "/bad\"\n");
}

}  // namespace

void writeCrashmailPrefs(const std::string& prefsPath, const std::string& workDir, const std::string& ownAddress,
                         const std::string& netmail, const std::string& outbound, const std::string& inbound) {
  writePrefs(prefsPath, workDir, ownAddress, netmail, outbound, inbound,
             {"NODE 2:463/68 \"\" \"\"", "ROUTE \"2:463/68.*\" \"2:463/68\" " + ownAddress});
}

// Uses an outbound of its own, workDir/cmout, made here because writePrefs creates only cmtemp and
// bad. The caller supplies the node lines instead of the fixed node and route above.
void writeCrashmailTossPrefs(const std::string& prefsPath, const std::string& workDir,
                             const std::string& ownAddress, const std::string& inbound, const std::string& netmail,
                             const std::vector<std::string>& nodeLines) {
  fs::create_directories(workDir + "/cmout");
  writePrefs(prefsPath, workDir, ownAddress, netmail, workDir + "/cmout", inbound, nodeLines);
}

}  // namespace peers
