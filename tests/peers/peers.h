// A small harness for end-to-end tests with real FidoNet peers: binkd
// daemons and polls on 127.0.0.1 (free ports found at run time), and the
// crashmail tosser, each started as a child process, every wait bounded,
// every daemon stopped by its PID. POSIX only.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace peers {

// The program's path, looked up in PATH and in /usr/sbin and /usr/bin;
// empty when it is not installed.
std::string findProgram(const std::string& name);

// A TCP port on 127.0.0.1 that nobody listens on right now; 0 when none
// could be had.
int freePort();

// True once cond holds, asking again every 50 ms for at most milliseconds.
bool waitFor(const std::function<bool()>& cond, int milliseconds);

// True when something accepts connections on 127.0.0.1:port.
bool listening(int port);

// A child process that runs until stopped: started with start() in a
// process group of its own, stopped by its PID, with the sessions it forked
// (SIGTERM to its group, then SIGKILL after a bounded wait), in stop() or
// at the end of the scope.
class Child {
 public:
  Child() = default;
  ~Child() { stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // argv[0] is the program's path; standard output and error go to logPath.
  bool start(const std::vector<std::string>& argv, const std::string& cwd, const std::string& logPath);
  // True while the child has not ended.
  bool running();
  // Waits up to milliseconds for the child to end by itself; its exit code,
  // or -1 when it is still running.
  int wait(int milliseconds);
  // Ends the child if it still runs; its exit status as wait gives it.
  int stop();
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  int status_ = -1;
};

// Runs argv to its end, at most seconds long (then it is killed and -1 is
// returned); its exit code otherwise. Output goes to logPath.
int runBounded(const std::vector<std::string>& argv, const std::string& cwd, const std::string& logPath,
               int seconds);

// One binkd node below dir: its configuration dir/binkd.cfg, outbound
// dir/out, inbounds dir/in (protected sessions) and dir/inu, log dir/binkd.log.
struct BinkdNode {
  std::string dir;
  std::string address;                 // "2:463/10"
  int port = 0;                        // where it listens
  std::vector<std::string> nodeLines;  // "node ..." lines of its peers
  std::vector<std::string> moreLines;  // other lines of its configuration: "exec ..."

  std::string config() const { return dir + "/binkd.cfg"; }
  std::string outbound() const { return dir + "/out"; }
  std::string inbound() const { return dir + "/in"; }
  // Makes the directories and writes the configuration.
  void write() const;
};

// A crashmail configuration for the node ownAddress ("2:463/1") that
// exports the netmail directory netmail (file attaches to 2:463/68
// included) into the outbound outbound: written at prefsPath, its log,
// temporary and bad-mail directories made beside it in workDir. crashmail
// is run as "crashmail SETTINGS prefsPath SCAN".
void writeCrashmailPrefs(const std::string& prefsPath, const std::string& workDir, const std::string& ownAddress,
                         const std::string& netmail, const std::string& outbound, const std::string& inbound);

// A crashmail configuration for a caller ownAddress ("2:5020/2") that
// tosses the packets of its inbound into the netmail directory netmail:
// written at prefsPath, its log (workDir/crashmail.log), temporary and
// bad-mail directories made beside it in workDir; nodeLines are its NODE
// lines ("NODE 2:5020/1 \"\" \"secret\"": the packet password it keeps
// for that node). crashmail is run as "crashmail SETTINGS prefsPath TOSS".
void writeCrashmailTossPrefs(const std::string& prefsPath, const std::string& workDir,
                             const std::string& ownAddress, const std::string& inbound, const std::string& netmail,
                             const std::vector<std::string>& nodeLines);

}  // namespace peers
