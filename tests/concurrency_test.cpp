// Concurrent runs of the built program on one netmail directory: many send
// runs at once while another process scans the directory, and send and
// cancel runs for the same caller at once. Nothing may be lost, numbered
// twice, half-written or corrupted.
#include <gtest/gtest.h>
#include <strings.h>
#if !defined(_WIN32)
#include <dirent.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/profile.h"
#include "msgbase/message.h"
#include "tests/support/faults.h"
#include "tests/support/message_bytes.h"
#include "tests/support/support.h"

using namespace testing_support;

namespace {

// Starts all runs at the same moment.
class StartGate {
 public:
  explicit StartGate(int parties) : waiting_(parties) {}
  void arriveAndWait() {
    std::unique_lock<std::mutex> lock(m_);
    if (--waiting_ == 0) cv_.notify_all();
    cv_.wait(lock, [&] { return waiting_ == 0; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int waiting_;
};

// What the scanning process saw.
struct ScanStats {
  long scans = 0;
  long filesRead = 0;
  long partial = 0;
  char firstPartial[300] = "";
};

bool endsWithMsg(const char* name) {
  std::size_t n = std::strlen(name);
  return n > 4 && strcasecmp(name + n - 4, ".msg") == 0;
}

// A complete message written by the program: a header, its PID line and the
// NUL that ends the text.
bool isWholeMessage(const std::string& m) {
  return m.size() > kHeaderSize && m.back() == '\0' && m.find("\x01PID: ", kHeaderSize) != std::string::npos;
}

#if defined(_WIN32)
// A thread that reads every *.msg of dir, over and over, until stop().
class Scanner {
 public:
  explicit Scanner(const std::string& dir) : thread_([this, dir] { scan(dir); }) {}
  ~Scanner() {
    if (thread_.joinable()) stop();
  }
  ScanStats stop() {
    done_ = true;
    thread_.join();
    return st_;
  }

 private:
  void scan(const std::string& dir) {
    while (!done_) {
      for (const std::string& name : listDir(dir)) {
        if (name[0] == '.' || !endsWithMsg(name.c_str())) continue;
        std::FILE* f = std::fopen((dir + kSep + name).c_str(), "rb");
        if (!f) continue;
        std::string bytes;
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
        std::fclose(f);
        ++st_.filesRead;
        if (!isWholeMessage(bytes)) {
          if (st_.partial++ == 0)
            std::snprintf(st_.firstPartial, sizeof st_.firstPartial, "%.200s (%zu bytes)", name.c_str(),
                          bytes.size());
        }
      }
      ++st_.scans;
    }
  }

  std::atomic<bool> done_{false};
  ScanStats st_;
  std::thread thread_;  // last, so that it starts when the rest is set
};
#else
// Forks a process that reads every *.msg of dir, over and over, until the
// returned pipe is closed; it then writes its figures to the result pipe.
class Scanner {
 public:
  explicit Scanner(const std::string& dir) {
    int ctl[2], res[2];
    if (pipe(ctl) != 0 || pipe(res) != 0) std::abort();
    pid_ = fork();
    if (pid_ < 0) std::abort();
    if (pid_ == 0) {
      close(ctl[1]);
      close(res[0]);
      ScanStats st;
      for (;;) {
        struct pollfd p = {ctl[0], POLLIN, 0};
        if (poll(&p, 1, 0) > 0) break;  // closed: the runs are over
        DIR* d = opendir(dir.c_str());
        if (!d) continue;
        while (struct dirent* e = readdir(d)) {
          if (e->d_name[0] == '.' || !endsWithMsg(e->d_name)) continue;
          std::string path = dir + "/" + e->d_name;
          std::FILE* f = std::fopen(path.c_str(), "rb");
          if (!f) continue;
          std::string bytes;
          char buf[4096];
          std::size_t n;
          while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
          std::fclose(f);
          ++st.filesRead;
          if (!isWholeMessage(bytes)) {
            if (st.partial++ == 0)
              std::snprintf(st.firstPartial, sizeof st.firstPartial, "%.200s (%zu bytes)", e->d_name,
                            bytes.size());
          }
        }
        closedir(d);
        ++st.scans;
      }
      if (write(res[1], &st, sizeof st) != static_cast<ssize_t>(sizeof st)) _exit(2);
      _exit(0);
    }
    close(ctl[0]);
    close(res[1]);
    ctl_ = ctl[1];
    res_ = res[0];
  }
  ~Scanner() {
    if (pid_ > 0) stop();
  }
  ScanStats stop() {
    ScanStats st;
    close(ctl_);
    if (read(res_, &st, sizeof st) != static_cast<ssize_t>(sizeof st)) st.partial = -1;
    close(res_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return st;
  }

 private:
  pid_t pid_ = -1;
  int ctl_ = -1;
  int res_ = -1;
};
#endif

int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

char hex2(int v) { return static_cast<char>(v < 10 ? '0' + v : 'A' + v - 10); }

}  // namespace

// 32 concurrent send runs of 10 files each into one netmail directory, one
// caller per run, while another process reads the directory in a loop.
TEST(Concurrency, ThirtyTwoSendersAndAScanner) {
  constexpr int kRuns = 32;
  constexpr int kFiles = 10;
  Site site;
  std::string config = "Address 2:463/10\nNetMail netmail\nLog quaymark.log\nDir f\n";
  for (int i = 0; i < kRuns; ++i) {
    config += "Node 2:463/" + std::to_string(101 + i) + " pw" + std::to_string(i) + " -\n";
    for (int j = 0; j < kFiles; ++j) {
      char name[16];
      std::snprintf(name, sizeof name, "R%02dF%d", i, j);
      writeFile(site.file(std::string("f/") + name), std::string(static_cast<std::size_t>(10 + i), hex2(j)));
    }
  }
  site.config(config);
  const std::string netmail = site.file("netmail");

  Scanner scanner(netmail);
  StartGate gate(kRuns);
  std::vector<RunResult> results(kRuns);
  std::vector<std::thread> threads;
  for (int i = 0; i < kRuns; ++i) {
    threads.emplace_back([&, i] {
      char request[16];
      std::snprintf(request, sizeof request, "R%02dF*", i);
      std::vector<std::string> args = {"s", "answer" + std::to_string(i) + ".txt",
                                       "2:463/" + std::to_string(101 + i), "pw" + std::to_string(i), request};
      gate.arriveAndWait();
      results[i] = site.run(args);
    });
  }
  for (auto& t : threads) t.join();
  ScanStats seen = scanner.stop();

  for (int i = 0; i < kRuns; ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    EXPECT_EQ(results[i].exitCode, 0) << results[i].out << results[i].err;
    EXPECT_EQ(results[i].err, "");
    std::string answer = readFile(site.file("answer" + std::to_string(i) + ".txt"));
    EXPECT_EQ(countOf(answer, sepPath("Send file f/R")), kFiles) << answer;
    EXPECT_EQ(countOf(answer, "Internal error"), 0) << answer;
  }

  // 320 messages numbered 1 to 320, nothing else in the directory.
  std::vector<std::string> names = allNames(netmail);
  std::set<std::string> want;
  for (int n = 1; n <= kRuns * kFiles; ++n) want.insert(std::to_string(n) + ".msg");
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), want);
  EXPECT_EQ(names.size(), want.size());

  // Each message byte for byte; within a run the numbers and the serials
  // follow the order of its files, and no serial is given twice: the runs
  // share the directory's MSGID state.
  std::map<int, std::map<int, std::pair<int, std::string>>> byRun;  // run -> file -> (number, serial)
  for (const auto& name : names) {
    const std::string bytes = readFile(netmail + "/" + name);
    int i = -1, j = -1;
    if (bytes.size() < kHeaderSize || bytes.compare(hdr::subject, 3, sepPath("f/R")) != 0 ||
        std::sscanf(bytes.c_str() + hdr::subject + 3, "%2dF%1d", &i, &j) != 2 || i < 0 || i >= kRuns || j < 0 ||
        j >= kFiles) {
      ADD_FAILURE() << name << ": subject does not name a requested file";
      continue;
    }
    char subject[16];
    std::snprintf(subject, sizeof subject, "f/R%02dF%d", i, j);
    WrittenMessage parts = fileAttach(sepPath(subject));
    parts.dest.node = static_cast<std::int16_t>(101 + i);
    std::string serial;
    EXPECT_EQ(compareWritten(bytes, parts, nullptr, &serial), "") << name;
    EXPECT_EQ(byRun[i].count(j), 0u) << subject << " attached twice";
    byRun[i][j] = {std::atoi(name.c_str()), serial};
  }
  std::set<std::string> serials;
  for (auto& [i, files] : byRun) {
    ASSERT_EQ(files.size(), static_cast<std::size_t>(kFiles)) << "run " << i;
    for (int j = 0; j < kFiles; ++j) {
      EXPECT_TRUE(serials.insert(files[j].second).second) << "serial " << files[j].second << " given twice";
      if (j == 0) continue;
      EXPECT_GT(files[j].first, files[j - 1].first) << "run " << i << " file " << j;
      // Later on the circle of 32-bit serials; other runs' may come between.
      const auto a = static_cast<std::uint32_t>(std::strtoul(files[j - 1].second.c_str(), nullptr, 16));
      const auto b = static_cast<std::uint32_t>(std::strtoul(files[j].second.c_str(), nullptr, 16));
      EXPECT_LT(static_cast<std::uint32_t>(b - a - 1u), 0x7FFFFFFFu) << "run " << i << " file " << j;
    }
  }
  EXPECT_EQ(serials.size(), static_cast<std::size_t>(kRuns * kFiles));

  // The shared log lost no line.
  const std::string log = readFile(site.file("quaymark.log"));
  EXPECT_EQ(countOf(log, "-------- Quaymark 1.1 "), kRuns);
  EXPECT_EQ(countOf(log, "\n" + sepPath("= Send f/R")), kRuns * kFiles);

  EXPECT_GT(seen.scans, 0);
  EXPECT_EQ(seen.partial, 0) << "first partial message seen: " << seen.firstPartial;
  RecordProperty("scans", static_cast<int>(seen.scans));
  RecordProperty("messagesRead", static_cast<int>(seen.filesRead));
  std::printf("[ figures  ] %d runs, %zu messages, scanner: %ld scans, %ld messages read, %ld partial\n", kRuns,
              names.size(), seen.scans, seen.filesRead, seen.partial);
}

// Send and cancel runs for the same caller at once. A cancel may lose to
// another's write-back (the cancel reads the header and writes it back in
// two steps, with no lock between), but no message may be corrupted: each
// keeps its text behind the header, every header byte but the subject and
// the FIL bit, and a subject made of its own names with single blanks
// between them.
TEST(Concurrency, SendAndCancelForOneCaller) {
  constexpr int kOld = 40;
  constexpr int kSenders = 8;
  constexpr int kNewFiles = 10;
  Site site;
  site.config("Address 2:463/10\nNetMail netmail\nLog quaymark.log\nNode 2:463/68 pw -\nDir f\n");
  const std::string netmail = site.file("netmail");
  std::map<std::string, std::string> original;  // message name -> bytes
  std::map<std::string, std::vector<std::string>> words;
  for (int k = 0; k < kOld; ++k) {
    std::vector<std::string> w;
    for (const char* letter : {"A", "B", "C"}) {
      w.push_back(sepPath(std::string("f/") + letter + std::to_string(k)));
      writeFile(site.file(w.back()), "12345");
    }
    WrittenMessage parts = fileAttach(w[0] + " " + w[1] + " " + w[2]);
    parts.serial = "0000" + std::string(1, hex2(k / 16)) + std::string(1, hex2(k % 16)) + "00";
    const std::string name = std::to_string(k + 1) + ".msg";
    original[name] = parts.bytes();
    words[name] = w;
    writeFile(netmail + "/" + name, original[name]);
  }
  for (int j = 0; j < kNewFiles; ++j) writeFile(site.file("f/N" + std::to_string(j)), "123");

  const std::vector<std::string> patterns = {"A*", "B*", "N1", "C1*", "N*", "A1*", "*5", "B2?"};
  const int runs = kSenders + static_cast<int>(patterns.size());
  StartGate gate(runs);
  std::vector<RunResult> results(static_cast<std::size_t>(runs));
  std::vector<std::thread> threads;
  for (int r = 0; r < runs; ++r) {
    threads.emplace_back([&, r] {
      bool sender = r < kSenders;
      std::vector<std::string> args = {
          sender ? "s" : "c", "answer" + std::to_string(r) + ".txt", "2:463/68", "pw",
          sender ? std::string("N*") : patterns[static_cast<std::size_t>(r - kSenders)]};
      gate.arriveAndWait();
      results[static_cast<std::size_t>(r)] = site.run(args);
    });
  }
  for (auto& t : threads) t.join();

  for (int r = 0; r < runs; ++r) {
    SCOPED_TRACE("run " + std::to_string(r));
    EXPECT_EQ(results[static_cast<std::size_t>(r)].exitCode, 0);
    EXPECT_EQ(results[static_cast<std::size_t>(r)].err, "");
    const std::string answer = readFile(site.file("answer" + std::to_string(r) + ".txt"));
    for (const auto& line : splitLines(answer)) {
      if (r < kSenders)
        EXPECT_EQ(line.rfind(sepPath("Send file f/N"), 0), 0u) << line;
      else
        EXPECT_TRUE(line.rfind(sepPath("File f/"), 0) == 0 || line.rfind("No files for wildcard", 0) == 0) << line;
    }
    if (r < kSenders) {
      EXPECT_EQ(countOf(answer, "Send file"), kNewFiles);
    }
  }

  std::vector<std::string> names = allNames(netmail);
  std::set<std::string> want;
  for (int n = 1; n <= kOld + kSenders * kNewFiles; ++n) want.insert(std::to_string(n) + ".msg");
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), want);

  int cancelledNames = 0;
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const std::string bytes = readFile(netmail + "/" + name);
    ASSERT_GE(bytes.size(), kHeaderSize);
    const std::uint16_t attribute = attributeWord(bytes);
    EXPECT_EQ(attribute & ~0x0010, 0);
    if (original.count(name)) {
      const std::string& old = original[name];
      EXPECT_EQ(bytes.substr(kHeaderSize), old.substr(kHeaderSize)) << "text behind the header changed";
      EXPECT_EQ(bytes.substr(0, hdr::subject), old.substr(0, hdr::subject));
      EXPECT_EQ(bytes.substr(hdr::dateTime, hdr::attribute - hdr::dateTime),
                old.substr(hdr::dateTime, hdr::attribute - hdr::dateTime));
      EXPECT_EQ(bytes.substr(hdr::nextReply), old.substr(hdr::nextReply));
      // The subject: some of its own names, in order, one blank apart.
      const std::string subject = subjectField(bytes);
      const auto& w = words[name];
      bool fits = false;
      for (int mask = 1; mask < 8 && !fits; ++mask) {
        std::string s;
        for (int b = 0; b < 3; ++b)
          if (mask & (1 << b)) s += (s.empty() ? "" : " ") + w[static_cast<std::size_t>(b)];
        fits = s == subject;
        if (fits && (attribute & 0x0010)) cancelledNames += 3 - __builtin_popcount(static_cast<unsigned>(mask));
      }
      EXPECT_TRUE(fits) << "subject \"" << subject << "\"";
      if (!(attribute & 0x0010)) cancelledNames += 3;
    } else {
      // A new message; its only name may have been cancelled.
      const std::string subject = subjectField(bytes);
      WrittenMessage parts = fileAttach(subject);
      parts.attribute = attribute;
      EXPECT_EQ(subject.rfind(sepPath("f/N"), 0), 0u) << subject;
      EXPECT_EQ(compareWritten(bytes, parts), "");
      if (!(attribute & 0x0010)) ++cancelledNames;
    }
  }
  // Every name that is gone was reported by some cancel run.
  int reported = 0;
  for (int r = kSenders; r < runs; ++r)
    reported += countOf(readFile(site.file("answer" + std::to_string(r) + ".txt")), textLines(" cancelled\n"));
  EXPECT_GE(reported, cancelledNames);
  std::printf("[ figures  ] %d send and %zu cancel runs, %zu messages, %d names detached, %d reported\n", kSenders,
              patterns.size(), names.size(), cancelledNames, reported);
}
