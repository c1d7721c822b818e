// One request: who asks, what it asks, what it may have, and where its
// answer and log lines go. A front end owns each request as a local; the
// commands take it beside the site (manager/commands.h).
#pragma once

#include <any>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/address.h"
#include "core/profile.h"
#include "manager/console.h"
#include "manager/site.h"

// A text file that a request appends whole lines to: the caller's answer,
// or the sysop's log. Each line is formatted whole and reaches the file
// inside one append, together with the lines before it (a hold list of
// 10,000 files takes a few appends, not 20,000), so runs that share the
// answer file or the log never cut or mix each other's lines, whatever
// their length. An append that fails is remembered; the log's lines then
// go to the console's standard error.
class LineSink {
 public:
  enum class Kind {
    Answer,
    // A log line shows control characters of a caller's text as '?'
    // (logLineText), so that no text can forge a line of the log.
    Log,
  };
  enum class Batching {
    // Written when the batch is full and when the sink is flushed or closed.
    Batched,
    // Each line at once: a file that the front end reads between lines.
    EachLine,
    // Every line in one append when the sink is closed, whatever its length,
    // so that no line of another run comes between two of this run's: a
    // log that concurrent runs share while they write between commands.
    OneAppend,
  };

  LineSink(Kind kind, Console& console) : kind_(kind), console_(console) {}
  LineSink(const LineSink&) = delete;
  LineSink& operator=(const LineSink&) = delete;
  // Writes what waits; closes a stream it owns.
  ~LineSink();

  // Takes up stream (null: lines go nowhere but to the copy), owned or
  // borrowed: a borrowed one is flushed but never closed by the destructor.
  void open(std::FILE* stream, Batching batching = Batching::Batched, bool owned = true);
  bool isOpen() const { return stream_ != nullptr; }
  // Keeps a copy of the lines written from now on, with or without a
  // stream: the text of a report that goes out in another form as well (a
  // netmail message). At most limit bytes of whole lines are kept; the
  // bytes of the lines after them are counted.
  void keepCopy(std::size_t limit);
  const std::string& copy() const { return copy_; }
  std::size_t bytesNotCopied() const { return notCopied_; }
  // Whether a line written goes anywhere: to a stream or to the copy.
  bool takesLines() const { return stream_ != nullptr || keeping_; }
  std::FILE* stream() const { return stream_; }

  // One whole line, its line end included.
  void write(const std::string& line);
  void flush();
  // Writes what waits and closes the stream.
  void close();
  // Closes the stream and tells whether every line written reached it and
  // the close succeeded: a report that the disk refused part of is not to
  // be offered.
  bool closeWhole();

 private:
  void append(const char* bytes, std::size_t size);

  static constexpr std::size_t kBatchBytes = 64 * 1024;
  const Kind kind_;
  Console& console_;
  std::FILE* stream_ = nullptr;
  Batching batching_ = Batching::Batched;
  bool owned_ = true;
  std::string pending_;
  bool failed_ = false;
  bool keeping_ = false;
  std::size_t copyLimit_ = 0;
  std::string copy_;
  std::size_t notCopied_ = 0;
};

// The words that every message of a request carries.
struct AttachWords {
  std::uint16_t attachAttributes = 0;
  std::uint16_t attachFlags = 0;
};

// What a file found by the send command is to the request.
enum class Finding {
  New,        // queued to be handed on
  Duplicate,  // queued already by this request (Request::sendsOnce): answered, never handed on again
  Waiting,    // waits for the caller in a store already (Request::sendsOnce): answered, not attached again
};

// One file queued by the send command.
struct SendEntry {
  std::string path;       // the area's path and the found name
  std::int64_t size = 0;  // 64-bit on every host
  std::string canonical;  // its canonical form, for a request that sends each file once
  Finding finding = Finding::New;
};

struct Request {
  explicit Request(Console& console)
      : console(console), answer(LineSink::Kind::Answer, console), log(LineSink::Kind::Log, console) {}
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  Console& console;

  // Who asks, once admitted (admitTo).
  FidoAddress caller;
  const Node* node = nullptr;  // the caller's Node; null for a public caller
  bool publicCaller = true;    // unlisted: no full path, no SDir, the public limits and words

  // What it asks: the request text (a name, a pattern or a full path; the
  // cancel command's pattern).
  std::string text;
  // The password that the request text being served gave (a request
  // line's "!password", the command line's password), which opens an alias
  // or an area whose password it is; none when it gave none.
  std::optional<std::string> password;

  // What it may have: its tier's limits, over every name of the request,
  // and the words of its messages.
  CountInt countLimit = 0;
  std::int32_t sizeLimit = 0;
  AttachWords words;
  // The configuration's canonical form, empty when it has none: that file
  // is never sent, whatever area or full path names it. Formed when the
  // send command first needs it.
  std::optional<std::string> neverSent;

  // Where its lines go.
  LineSink answer;
  LineSink log;

  // What the send command has queued: in the order found, their count and
  // their bytes (64-bit, so that large files cannot wrap).
  std::vector<SendEntry> sendList;
  CountInt queuedCount = 0;
  std::int64_t queuedBytes = 0;
  // What was handed on to the mail system (answered as sent, or as coming
  // in a later session): the files and their bytes, for a report's totals.
  std::int64_t handedOnFiles = 0;
  std::int64_t handedOnBytes = 0;

  // Set by a front end that serves several requests of one caller in one
  // request (a request list): each area, the netmail directory and each
  // flow file is then read once.
  bool servesSeveral = false;
  // Set by a front end that sends each file at most once a request: a file
  // found again (its canonical path decides), through whatever area, alias
  // or text, is answered as a duplicate and counts once against Count and
  // Size; and a file that already waits for the caller in a store (a
  // message, a flow file) is not handed to the store again.
  bool sendsOnce = false;
  // The canonical paths of the files queued so far (sendsOnce).
  std::set<std::string> queuedPaths;
  // The canonical paths of the files that wait for the caller in the
  // stores (sendsOnce), read when first needed.
  std::optional<std::set<std::string>> waitingPaths;
  // Set by a front end that takes the request in a mailer's session while
  // its files come in a later one: the answers say so.
  bool laterSession = false;
  // A front end's own way of handing on a granted file (the mailer's
  // session), in place of the site's store; it writes the file's answer
  // and log lines. Null: the store that AttachTo names.
  std::function<void(Request& request, const char* path, std::int64_t size)> handOn;
  // A further test that a found file must pass to be queued or sent (an
  // update request's time); null: none.
  std::function<bool(const Request& request, const char* path)> admits;
  // Answers a request text whose files the admits test all refused, in
  // place of "There are no matched files!" (for a full path, "%s not
  // found"); false leaves that answer. Null: that answer.
  std::function<bool(Request& request)> answerNoneAdmitted;
  // Answers a request text of a request that serves several (after the
  // alias step) whose name search found no file at all, in place of
  // "There are no matched files!": a front end that makes a file of its
  // own for that name (the file list), or that adds its help to the
  // answer. False leaves that answer. Null: that answer.
  std::function<bool(Request& request, const char* text)> onNoMatch;

  // What each store keeps between the files and the commands of this
  // request (its numbering, its lines not yet told, the memo of its scan):
  // the store's own record, made on first use (storeState, manager/store.h).
  std::vector<std::pair<const Store*, std::any>> storeState;
};

// Makes the request the admitted caller's: its address, its node (null for
// a public caller), and its tier's limits and words.
void admitTo(const Site& site, Request& request, const FidoAddress& caller, const Node* node);

// Answer and log lines of a request: formatted once, the answer's to the
// answer file, the log's to the log; a sink that is not open skips them.
void answerPrintf(Request& request, const char* format, ...) __attribute__((format(printf, 2, 3)));
void logPrintf(Request& request, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same line to the answer file, then to the log.
void bothPrintf(Request& request, const char* format, ...) __attribute__((format(printf, 2, 3)));
