// Reading the start of a file whole, from the calls of platform.h: the same
// on every host, whose rules those calls keep.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/platform.h"

namespace platform {

bool readRegularFile(const std::string& path, std::size_t limit, std::string& text, bool* whole, int* error) {
  text.clear();
  if (whole) *whole = true;
  int kindError = 0;
  const PathKind kind =
      path.find('\0') != std::string::npos ? PathKind::Missing : pathKind(path.c_str(), &kindError);
  if (kind != PathKind::File) {
    if (error)
      *error = kind == PathKind::Missing       ? ENOENT
               : kind == PathKind::Directory   ? EISDIR
               : kind == PathKind::Unreachable ? kindError
                                               : EINVAL;
    return false;
  }
  std::FILE* file = openFile(path.c_str(), Access::Read, Form::Binary);
  if (!file) {
    if (error) *error = lastOpenError();
    return false;
  }
  // One byte more than the limit tells whether more follows; the text
  // grows as it is read, so that a small file costs no buffer of the limit.
  constexpr std::size_t kChunk = 64 * 1024;
  std::size_t got = 0;
  while (got < limit + 1) {
    const std::size_t want = std::min(kChunk, limit + 1 - got);
    text.resize(got + want);
    const std::size_t n = std::fread(&text[got], 1, want, file);
    got += n;
    if (n < want) break;
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (whole) *whole = got <= limit;
  text.resize(got <= limit ? got : limit);
  if (failed && error) *error = EIO;
  return !failed;
}

}  // namespace platform
