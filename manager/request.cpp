/*
 * Gathers a request's answer and log lines into whole-line appends, and gives an admitted caller
 * its limits and message words. The printf-style entries format a line once and hand the same text
 * to one sink or both; write feeds the optional copy first, then the stream, directly or through
 * pending_. What waits in pending_ goes out through append, whose failure stays in failed_ until
 * the next open and makes closeWhole return false.
 */
#include "manager/request.h"

#include <cstdarg>
#include <initializer_list>

#include "core/text.h"
#include "msgbase/message.h"
#include "platform/platform.h"

namespace {

// The words of a public caller's messages.
constexpr AttachWords kPublicWords{attr::Hold | attr::Local | attr::KillSent | attr::FileAttached, flag::Dir};

}  // namespace

LineSink::~LineSink() {
  flush();
  if (owned_ && stream_) std::fclose(stream_);
}

void LineSink::open(std::FILE* stream, Batching batching, bool owned) {
  flush();
  if (owned_ && stream_ && stream_ != stream) std::fclose(stream_);
  stream_ = stream;
  batching_ = batching;
  owned_ = owned;
  // Reset only after the flush above, so a failure on the old stream does not count against the
  // new one.
  failed_ = false;
}

void LineSink::append(const char* bytes, std::size_t size) {
  int error = 0;
  if (platform::appendLine(stream_, bytes, size, &error)) return;
  failed_ = true;
  if (kind_ == Kind::Log) reportLostLogLines(console_, error, std::string(bytes, size));
}

void LineSink::keepCopy(std::size_t limit) {
  keeping_ = true;
  copyLimit_ = limit;
}

void LineSink::write(const std::string& text) {
  if (keeping_) {
    // Once a line is left out, so is every later one: the copy never has
    // a gap.
    if (notCopied_ == 0 && copy_.size() + text.size() <= copyLimit_) {
      copy_ += text;
    } else {
      notCopied_ += text.size();
    }
  }
  if (!stream_) return;
  const std::string line = kind_ == Kind::Log ? logLineText(text) : text;
  // Returns before the size test below, so pending_ may grow past kBatchBytes here.
  if (batching_ == Batching::OneAppend) {
    pending_ += line;
    return;
  }
  // Keeps a batch within 65,536 bytes: with 65,000 waiting, a line of 600 sends the 65,000 first
  // and starts the next batch.
  if (pending_.size() + line.size() > kBatchBytes) flush();
  if (line.size() >= kBatchBytes || batching_ == Batching::EachLine) {
    append(line.data(), line.size());
    return;
  }
  pending_ += line;
}

void LineSink::flush() {
  if (stream_ && !pending_.empty()) append(pending_.data(), pending_.size());
  // Cleared even when the append failed, so no line is tried twice.
  pending_.clear();
}

void LineSink::close() {
  flush();
  if (stream_) std::fclose(stream_);
  stream_ = nullptr;
}

bool LineSink::closeWhole() {
  if (!stream_) return false;
  flush();
  // Read after the flush, which may itself set failed_.
  const bool whole = !failed_;
  const bool closed = std::fflush(stream_) == 0 && !std::ferror(stream_);
  // Closed in a statement of its own, so that an earlier failure cannot skip it.
  const bool released = std::fclose(stream_) == 0;
  stream_ = nullptr;
  return whole && closed && released;
}

void admitTo(const Site& site, Request& request, const FidoAddress& caller, const Node* node) {
  request.caller = caller;
  request.node = node;
  // A caller without a node record is never served as a listed one.
  request.publicCaller = node == nullptr;
  if (request.publicCaller) {
    request.countLimit = site.pubCountLimit;
    request.sizeLimit = site.pubSizeLimit;
    request.words = kPublicWords;
  } else {
    request.countLimit = site.countLimit;
    request.sizeLimit = site.sizeLimit;
    request.words.attachAttributes = static_cast<std::uint16_t>(node->attributes | attr::FileAttached);
    request.words.attachFlags = node->flags;
  }
}

namespace {

// One line formatted once, to each open sink of to.
void printTo(std::initializer_list<LineSink*> to, const char* format, va_list args) {
  bool any = false;
  for (LineSink* sink : to) any = any || sink->takesLines();
  if (!any) return;
  // A va_list can be walked only once, so both sinks share this text.
  const std::string line = formattedList(format, args);
  for (LineSink* sink : to) sink->write(line);
}

}  // namespace

void answerPrintf(Request& request, const char* format, ...) {
  va_list args;
  va_start(args, format);
  printTo({&request.answer}, format, args);
  va_end(args);
}

void logPrintf(Request& request, const char* format, ...) {
  va_list args;
  va_start(args, format);
  printTo({&request.log}, format, args);
  va_end(args);
}

void bothPrintf(Request& request, const char* format, ...) {
  va_list args;
  va_start(args, format);
  printTo({&request.answer, &request.log}, format, args);
  va_end(args);
}
