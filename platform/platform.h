// The system's one boundary to the operating system. Free of OS types; one
// folder of sources per host family (platform/posix/, platform/windows/,
// a file for each concern: files, search, names, paths, time, site, syslog),
// chosen by the build. The contracts below hold on both; where a host has a
// rule of its own (Windows: hidden and system files never found, names and
// full paths as the OS gives them), its source says so. Code outside
// platform/ learns which host it runs on only through the constants below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace platform {

#if defined(_WIN32)
constexpr bool kWindowsHost = true;
#else
constexpr bool kWindowsHost = false;
#endif

// The separator that a directory prefix gets, and that an empty one becomes.
// The other path rules that differ between the hosts take a path style
// (core/str.h) whose default is this host's.
constexpr char kDirSeparator = kWindowsHost ? '\\' : '/';

// Whether a file that this process holds open may be replaced by a rename;
// Windows refuses it.
constexpr bool kReplacesOpenFiles = !kWindowsHost;

// True when a search pattern holds a wildcard, '*' or '?':
// "*.ZIP" and "A?.TXT" do, "C:\FILES\A.ZIP" does not. Null holds none.
bool hasWildcard(const char* pattern);

// Find-first / find-next. The last component of the pattern ('*' any run
// of characters, dots included, '?' exactly one, other characters without
// regard to case, a trailing ".*" also matching a name without a dot, so
// "*.*" finds every file) is matched against the regular files of the
// directory that the rest names (the current directory when none); the
// directory part is resolved like a path for openFile. Dot names,
// directories and other non-regular entries are never found; a symbolic
// link counts as what it points to; a file that may not be written is
// found as any other. Hits come sorted with
// runs of digits compared by value (1.msg, 2.msg, 10.msg; otherwise byte by
// byte, "01" before "1"), unless ordered is false: then they come in
// directory order, for scans that only need a maximum. A name without
// wildcards that exists as written is that one file, as openFile would open
// it, even where the directory holds the same name in other cases too (a
// case-blind file system could not). Each search keeps
// its own state, so one may run inside another. A directory that does not
// exist has no hit.
class DirSearch {
 public:
  DirSearch();
  ~DirSearch();
  DirSearch(const DirSearch&) = delete;
  DirSearch& operator=(const DirSearch&) = delete;

  // Starts a search; true when there is a first hit.
  bool findFirst(const char* pattern, bool ordered = true);
  // Moves to the next hit; false when there is none.
  bool findNext();
  // The current hit's name as stored, without its directory; valid until
  // the next call on this search. Empty when there is no current hit.
  const char* name() const;
  // The current hit's size in bytes (64-bit on every host); 0 without a hit.
  std::int64_t size() const;
  // The last change of the current hit's contents, in seconds since 1970,
  // as modifiedTime gives it (learned with its size); -1 when it cannot be
  // learned or there is no hit.
  std::int64_t modifiedTime() const;
  // True when the current hit is known to be a regular file itself and no
  // symbolic link to one (POSIX: its directory entry says so; Windows: it
  // is no reparse point), so that its canonical form is its directory's
  // followed by its name. False when that cannot be told.
  bool plainFile() const;
  // True when the current hit's permission bits, owner and group (learned
  // with its size) let this process read it; false when they do not, or
  // cannot tell (Windows: an open alone tells). An access list can still
  // grant a file that they do not, or, rarely, refuse one that they grant:
  // where it matters, open the file.
  bool modeGrantsRead() const;

 private:
  friend class UpdateFile;
  struct State;
  State* state_;
};

// The files that a hold list names, each found as a search for it finds
// its first hit (DirSearch), kept in the order in which they were added. A name without wildcards that exists as
// written is that file, looked up at once with one stat. One that has no
// entry as written is looked for in other cases only by finish(), once
// every such name is known: each directory then gets whichever costs less
// for all of its names, a probe of each other spelling or one read of the
// directory, judged by its size and by what the misses as written were
// seen to cost there (a name that no lookup has seen before costs several
// times one that the kernel remembers). Windows finds every name at once.
class FileLookups {
 public:
  FileLookups();
  ~FileLookups();
  FileLookups(const FileLookups&) = delete;
  FileLookups& operator=(const FileLookups&) = delete;

  // Looks pattern up (a path, or a pattern with wildcards); its result is
  // the one numbered count() - 1.
  void add(const char* pattern);
  // Looks up what waits; the results are final from then on.
  void finish();
  std::size_t count() const;
  // Whether the i-th pattern found a file, its name as stored (without its
  // directory) and its size; "" and 0 when it found none.
  bool found(std::size_t i) const;
  const char* name(std::size_t i) const;
  std::int64_t size(std::size_t i) const;

 private:
  struct Result {
    bool found = false;
    std::string name;
    std::int64_t size = 0;
  };
  struct State;
  std::vector<Result> results_;
  State* state_;
};

// The order in which a search returns two names: negative when a comes
// first, 0 for the same name, positive when b does ("9.txt" before
// "10.txt", "a" before "b").
int compareNames(const char* a, const char* b);

// For a run that searches the same directories again and again (a request
// list's lines): from now on an ordered search with a wildcard reads each
// directory once, and later searches of it work from that listing, so
// that files made or removed there since are not seen. Windows keeps
// searching as before.
void keepListings();

// What an open may do with a file, as C's fopen modes name it.
enum class Access {
  Read,        // "r": a file that exists, read
  Update,      // "r+": a file that exists, read and written in place
  Write,       // "w": created, or emptied when it exists
  CreateNew,   // "wx": created, failing when the name exists in any case
  Append,      // "a": created when missing; every write goes to the end
  AppendRead,  // "a+": as Append, and read as well
};
// Text: a line feed is written as CR LF where the host's text files have
// it (Windows), and CR LF read as a line feed; Binary: bytes as they are.
enum class Form { Text, Binary };

// Opens a file as a buffered stream. '\' is read as '/' on POSIX, and a path that does not exist as
// written is looked up component by component without regard to case (the
// first match in the search order wins); a name to be created that exists
// in no case is created as written, and one that exists in another case is
// that file. A directory never opens. The stream is not inherited by
// another program. Null on failure.
std::FILE* openFile(const char* path, Access access, Form form);
// The error number (errno value) of the last failed openFile.
int lastOpenError();
// The path as openFile would use it: separators mapped, case resolved for
// each component that exists in some case.
std::string hostPath(const char* path);

// openFile for a file that must be a regular file, such as a stored
// message whose name was found by a directory search: the name may have
// become a FIFO or a device since, and opening or reading one could wait
// forever. The open never waits, and whatever is not a regular file is
// closed again: null, with lastOpenError EINVAL (EISDIR for a directory).
std::FILE* openRegularFile(const char* path, Access access, Form form);

// At most limit bytes of a regular file (path resolved as for openFile),
// and, where whole is given, whether that was all of it; false when path
// is no regular file (missing, a directory, a pipe, which would block) or
// cannot be read, and error, when given, gets the system's error number for
// why (ENOENT, EISDIR, EINVAL for a pipe or device, EIO for a failed read).
bool readRegularFile(const std::string& path, std::size_t limit, std::string& text, bool* whole = nullptr,
                     int* error = nullptr);

// Appends one line (its end included) to a stream opened for appending,
// with one append of the operating system: runs that share the file never
// cut or mix each other's lines, whatever the length. Anything buffered in
// the stream goes first. A text-mode stream gets CR LF for each '\n' where
// the host's text mode writes that. False on any error; error, when given,
// then receives the system's error number (errno value: ENOSPC for a full
// disk).
bool appendLine(std::FILE* stream, const char* text, std::size_t size, int* error = nullptr);

// A message found by a directory search, read and its header written back
// through one handle, so that the write reaches the very file that was
// read. The open never waits (the name may have become a FIFO since the
// search) and costs one system call; isRegular() is asked before anything
// read is trusted.
class UpdateFile {
 public:
  UpdateFile() = default;
  ~UpdateFile();
  UpdateFile(const UpdateFile&) = delete;
  UpdateFile& operator=(const UpdateFile&) = delete;
  // The open file moves with its handle; other is left closed.
  UpdateFile(UpdateFile&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }
  UpdateFile& operator=(UpdateFile&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = other.handle_;
      other.handle_ = kNone;
    }
    return *this;
  }

  // Opens path (resolved as for openFile) for reading and update (for
  // reading alone when forUpdate is false: the file may then be replaced
  // or removed while it is open, on every host), closing what was open
  // before; false when it does not open.
  bool open(const char* path, bool forUpdate = true);
  // Opens the current hit of a search as open(dirPrefix + its name) would,
  // where dirPrefix is the directory part of the search's pattern: POSIX
  // opens the name in the directory the search holds open, so that a scan
  // neither walks the directory's path nor joins a path for every message.
  // False without a current hit.
  bool openHit(const DirSearch& search, const std::string& dirPrefix, bool forUpdate = true);
  // Opens path as open does, creating it empty when it does not exist (as
  // openFile creates a file, for the directory's owner when run as root),
  // and takes an exclusive lock on it, waiting at most waitMilliseconds
  // while another open holds one: for a small state that concurrent runs
  // change one at a time. The lock belongs to this handle (another open
  // keeps waiting, in this process too) and goes when it is closed, also
  // when the process dies. False when the file does not open, is no
  // regular file, or the lock is not had in time.
  bool openLocked(const char* path, int waitMilliseconds);
  bool isOpen() const { return handle_ != kNone; }
  // True for a regular file; anything else is closed.
  bool isRegular();
  // Up to size bytes from offset; fewer at the end, 0 on an error or where
  // a read would have to wait.
  std::size_t readAt(std::int64_t offset, void* buffer, std::size_t size);
  // All size bytes at offset, then flushed to disk; false on any error.
  bool writeAndSync(std::int64_t offset, const void* data, std::size_t size);
  // The same in steps, for files that are made durable together: write
  // each, start the write-back of each (it does not wait), then sync each,
  // so that their writes reach the disk at once rather than one after the
  // other. POSIX starts the write-back with sync_file_range where Linux
  // has it; elsewhere, and on Windows, only the sync writes.
  bool write(std::int64_t offset, const void* data, std::size_t size);
  void startWriteBack();
  bool sync();
  // Gives back the lock of openLocked while the file stays open, so that a
  // sync still to come keeps no one else waiting; false on failure.
  bool unlock();
  // True while the open file still has the name path: neither deleted nor
  // replaced by another file since it was opened.
  bool stillNamed(const char* path);
  // Closes it; false when the close reports an error.
  bool close();

 private:
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;
};

// Reads up to size bytes of a stream that has just been opened. With a file
// behind the stream it takes one system call: a regular file gives all it
// holds up to size at once, so asking again only to learn of its end would
// double the reads of a netmail scan. Other streams read as fread does.
std::size_t readBlock(std::FILE* stream, void* buffer, std::size_t size);

// Deletes a file (path resolved as for openFile); true when it no longer
// exists, also when it never did. A directory is not deleted: false.
bool removeFile(const char* path);

// The canonical full form of a path: absolute, '.' and '..' resolved,
// symbolic links resolved for the part that exists, '\' read as '/', names
// in another case resolved as openFile resolves them, a trailing separator
// kept. "/srv/pub/../PRIV/a.zip/" => "/srv/priv/a.zip/".
std::string fullPath(const char* path);

// The program's own path: argv0 when it holds a separator, otherwise the
// running executable's path. Not made canonical.
std::string programPath(const char* argv0);

struct LocalTime {
  int year;     // all digits, e.g. 1995
  int month;    // 1 to 12
  int day;      // 1 to 31
  int weekday;  // 0 Sunday to 6 Saturday
  int hour;
  int minute;
  int second;
};
// The host's local date and time.
LocalTime localTime();
// Seconds since 1 January 1970.
std::int64_t calendarTime();

// Putting a new file in place without a reader ever seeing it half-written:
// write it under tempName(dir), flush it with syncFile, close it, then
// linkNew it to its final name, which fails with Exists when that name is
// taken, or replaceFile it over the old one; the temporary name is removed
// in every case. putWholeFile below does all of it; the calls it is made of
// follow.

// How putWholeFile puts a file in place.
enum class Placing {
  Replace,    // over a file of that name, in one step: a reader sees the old file or the new
  NoReplace,  // only under a name that exists in no case; a file made meanwhile is never replaced
};
enum class PutResult {
  Placed,     // in place, whole, and its directory synced when that was asked for
  Taken,      // NoReplace: every name tried exists; nothing is placed
  Withdrawn,  // stillWanted said no once the file was on disk; nothing is placed
  Failed,     // an open, write, sync, close or move failed (nothing is placed), or the
              // directory's sync did (the file is in place, but may not survive a power loss)
};
struct PutOptions {
  Form form = Form::Binary;
  Placing placing = Placing::Replace;
  // Whether the directory is synced once the name is in place (syncDirectory),
  // so that the new name survives a power loss; a caller that places many
  // files may sync once after the last instead.
  bool syncDirectory = true;
  // Opens the temporary, in place of openFile(temp, CreateNew, form): a
  // seam for the message writer's open function. Null: openFile.
  std::function<std::FILE*(const char* tempPath)> open;
  // Asked once the file is whole on disk, just before it is put in place;
  // false leaves everything as it was (Withdrawn). Null: always wanted.
  std::function<bool()> stillWanted;
  // NoReplace: when the name is taken, may give the next name to try in
  // path (true) or give up (false: Taken). Null: give up.
  std::function<bool(std::string& path)> nextName;
};
// Writes contents whole to a new temporary (tempName) in the directory of
// path, flushes it to disk and closes it, then puts it in place under path
// as options say; on Placed path is the name it was placed under. The
// temporary never stays behind. Path resolved as for openFile.
PutResult putWholeFile(std::string& path, const std::string& contents, const PutOptions& options = PutOptions());

// One file of putWholeFiles: what putWholeFile takes, and its result.
struct WholeFile {
  std::string path;
  std::string contents;
  PutOptions options;
  // NoReplace with nextName: the first name to try is asked of nextName
  // too, when the file's turn to be placed comes, so that it can follow the
  // names that the files before it got; path then only gives the directory
  // (its part up to the last separator).
  bool nameWhenPlaced = false;
  PutResult result = PutResult::Failed;
};
// Puts several files in place as putWholeFile puts each, in their order,
// at about the cost of one wait for the disk rather than one for each:
// every file is written whole under its temporary first and its write-back
// started (startWriteBack), then each is synced, and only then is each put
// in place; the directories asked for are synced once each, after the
// last. So a file is only ever seen whole under its name, as with
// putWholeFile. syncFirst, when given, is done once the files are written
// and before any is synced: another file that must be durable before any
// of these is placed (false: none is placed, Failed). Files go in groups of
// kWholeFilesAtOnce, so that no more are open at once.
constexpr std::size_t kWholeFilesAtOnce = 64;
void putWholeFiles(std::vector<WholeFile>& files, const std::function<bool()>& syncFirst = nullptr);

// A hidden name (it begins with '.', so no search finds it), unique to this
// process and call, in the directory prefix dirPrefix (which already ends in
// a separator, or is empty): dirPrefix + ".4711-1-083920174".
std::string tempName(const std::string& dirPrefix);
// Flushes the stream and its file to disk; false on any error, an earlier
// write error of the stream included. A stream without a file (in memory)
// only needs the flush.
bool syncFile(std::FILE* stream);
// Flushes the stream to its file and starts the file's write-back to the
// disk without waiting for it, so that the writes of several files reach
// the disk together and a syncFile afterwards finds little left to wait
// for. Only a hint: a failed start is passed over, and the syncFile that
// must follow tells whether the file is on the disk. False when the flush
// fails. POSIX: sync_file_range(SYNC_FILE_RANGE_WRITE) where the host has
// it (Linux); elsewhere only the flush, and syncFile writes the file.
// Windows has no such call: only the flush, and FlushFileBuffers (in
// syncFile) writes the file.
bool startWriteBack(std::FILE* stream);
enum class LinkResult { Linked, Exists, Failed };
// Gives the file at from the second name to, which must not exist in any
// case: Exists when it does (nothing is replaced), Failed on any other
// error. On a file system without hard links the file may be renamed
// instead, so from may be gone after Linked. Both paths are resolved as for
// openFile.
LinkResult linkNew(const char* from, const char* to);
// Puts the file at from in place of to in one step, replacing to when it
// exists: a reader of to sees the old file or the new one whole, never a
// part. Both paths resolved as for openFile. False on failure (from stays).
bool replaceFile(const char* from, const char* to);

// The last change of a file's contents, in seconds since 1 January 1970
// (path resolved as for openFile); -1 when it cannot be learned.
std::int64_t modifiedTime(const char* path);

// Makes the names linked into (and removed from) the directory at dirPrefix
// (a prefix as tempName takes; "" is the current directory) survive a power
// loss: one call after the last linkNew of a request covers them all. False
// when the directory could not be made durable. POSIX: one fsync of the
// directory. Windows: linkNew moves with write-through, so its entry is
// already on disk when it returns and nothing is left to do here.
bool syncDirectory(const std::string& dirPrefix);

// True for a name of tempName's form, ".4711-1-083920174", and no other.
bool isTempName(const char* name);
// How long a temporary may go unchanged before it counts as left behind by
// a run that was killed: a writer holds its temporary for the milliseconds
// between creating and linking it.
constexpr std::int64_t kStaleTempSeconds = 3600;
// The names (without their directory) of the temporaries of tempName's form
// in the directory at dirPrefix that have not changed for at least
// minAgeSeconds, in directory order. Other names, hidden or not, are never
// listed; a directory that cannot be read has none.
std::vector<std::string> staleTemporaries(const std::string& dirPrefix, std::int64_t minAgeSeconds);
// An unordered DirSearch for dirPrefix + namePattern and staleTemporaries
// of dirPrefix in one: onHit gets the name of each hit that the search
// would find, in directory order, and stale the stale temporaries. POSIX
// reads the directory once for both, so the writer's scan for the highest
// number sweeps up after killed runs at no cost of a second read of a large
// directory.
void searchAndFindStale(const std::string& dirPrefix, const char* namePattern, std::int64_t minAgeSeconds,
                        const std::function<void(const char* name)>& onHit, std::vector<std::string>& stale);

// What a path names, resolved as for openFile ('\' and case on POSIX). A
// trailing separator is not part of the name: "files/" is the directory
// files, "a.txt/" the file a.txt. A symbolic link counts as what it points
// to, so a dangling one is Missing.
enum class PathKind {
  Missing,  // no such name, also when a directory on the way is missing or is a file
  File,     // a regular file
  Directory,
  Other,        // a device, a pipe, a socket
  Unreachable,  // the name cannot be looked up, e.g. a directory on the way may not be searched
};
// error, when given, receives the system's error number (errno value) for
// Unreachable and 0 otherwise. Nothing is read or changed.
PathKind pathKind(const char* path, int* error = nullptr);
// True when the entries of the directory at path (resolved as for openFile)
// can be read, also when there are none: a search for "dir/*" finds
// nothing both in an empty directory and in one that may not be read.
// Otherwise false, and error, when given, receives the system's error number:
// ENOENT or ENOTDIR where there is no such directory, EACCES where it may
// not be read.
bool canListDirectory(const char* path, int* error = nullptr);

// Outbound files that a mailer reads: a node's directory may have to be
// made first, and its busy flag holds the process id.

// The names of the directories in the directory at dirPrefix (a prefix as
// tempName takes), dot names aside, in directory order; none when it
// cannot be read. "out/" => {"139c0001.pnt"}.
std::vector<std::string> subdirectories(const std::string& dirPrefix);
// Makes the directory at path (resolved as for openFile); true also when it
// exists already as a directory.
bool makeDirectory(const char* path);
// This process's id, as a mailer writes it into a busy flag.
unsigned long processId();
// Whether the process with id pid runs on this host and may have written
// something at since (seconds since 1970): false when no such process
// runs, or when it started after since (the id was used again after its
// holder ended). True when it cannot be told.
bool processMayHold(unsigned long pid, std::int64_t since);

// ---- Making a site (quaymark-tool init) -----------------------------------

// Modes are POSIX permission bits, given exactly whatever the umask (a
// umask of 000 included); on Windows a new file or directory keeps the
// rights of its directory, and the mode means nothing.
//
// Creates one directory (path resolved as for openFile; its parent must
// exist) with the mode. It is made for its owner alone and then given the
// mode, so it is never more open than that. False when it cannot, also when
// the name exists already in any case; error, when given, receives the
// system's error number (EEXIST for a name that exists).
bool createDirectory(const char* path, unsigned mode, int* error = nullptr);
// Removes an empty directory; true when it no longer exists.
bool removeDirectory(const char* path);
// Puts the program at target under the new name at: a symbolic link on
// POSIX, so that the site follows updates of the installed program; a copy
// on Windows. The program reads the configuration beside the name it is
// called by, so either serves. Fails when the name exists.
bool placeProgram(const char* target, const char* at, int* error = nullptr);
// Creates a new file for writing, as openFile with Access::CreateNew would,
// failing when the name exists in any case, with the mode.
// The file is created readable and writable by its owner alone and given
// the mode before anything is written, so no other user can open it in
// between, whatever the umask. Null on failure, with error as above.
std::FILE* createFile(const char* path, Form form, unsigned mode, int* error = nullptr);
// A user of the host, found by name. False when there is none, and always
// on Windows, which has no such owners for files.
struct UserIds {
  unsigned long uid = 0;
  unsigned long gid = 0;  // the user's own group
};
bool findUser(const char* name, UserIds& ids);
// Gives a file, a directory or a link itself (not what it points to) to
// the user and the user's group.
bool giveToUser(const char* path, const UserIds& ids, int* error = nullptr);

// ---- Checking a site as its user (quaymark-tool check) --------------------

// The name of the user with id uid, or of the group with id gid; false when
// it has none, and always on Windows.
bool userName(unsigned long uid, std::string& name);
bool groupName(unsigned long gid, std::string& name);
// The user whose rights this process has (its effective ids); false on
// Windows, where files have no such owners.
bool currentUser(UserIds& ids);
// Who owns what a path names (resolved as for openFile; a symbolic link
// counts as what it points to), and its permission bits (0640). False when
// that cannot be told, and always on Windows.
struct Ownership {
  UserIds owner;      // the owning user and group
  unsigned mode = 0;  // the permission bits, 07777 at most
};
bool ownership(const char* path, Ownership& found);
// True when this process may open the file at path (resolved as for
// openFile) for reading, or for writing, as the system judges an open:
// modes, groups, access lists, a read-only file system. Nothing is read
// or changed (POSIX asks the system's access test; Windows opens the file
// and closes it again). Otherwise false, and error, when given, receives
// the system's error number.
bool mayOpen(const char* path, bool forWriting, int* error = nullptr);
// Runs body in a child process that has the rights of the user ids names,
// and of no one else: its user and group and, with name, the supplementary
// groups that the host gives that user (without name, none). What is
// buffered for standard output and error is written first. Returns the
// body's result as the child's exit code (128 + the signal that ended it),
// or -1 when the child could not be started or could not become that user,
// with error, when given, receiving the system's error number. Windows has
// no such users: always -1, with ENOSYS.
int runAsUser(const UserIds& ids, const char* name, const std::function<int()>& body, int* error = nullptr);
// ---- Telling the sysop, and whom a new file belongs to ---------------------

// The system log, for what a program that a daemon runs must not keep to
// itself: one line of priority "error" in the mail facility, with ident (the
// program's name) and the process id, in the form and at the place where
// syslog(3) puts it (the datagram socket /dev/log, or socketPath, where a
// test listens). Unlike syslog(3) it never waits: a line that the log daemon
// cannot take at once is dropped. True when the line was handed over. On
// Windows there is no such log: nothing is written, false.
bool systemLog(const char* ident, const char* message, const char* socketPath = nullptr);

// Every name in the directory at dirPrefix (a prefix as tempName takes),
// dot names included but "." and "..", in directory order; none when it
// cannot be read.
std::vector<std::string> directoryNames(const std::string& dirPrefix);

// A lock among the processes of this host that take it on the same
// directory, taken without waiting and given back by the destructor or
// when the process ends, however it ends; it keeps nobody from the files.
// POSIX: flock(2) of the directory. Windows: a file ".quaymark-lock" in it,
// open without sharing and deleted when closed.
class DirectoryLock {
 public:
  DirectoryLock() = default;
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  // False when another process holds it, or it cannot be had.
  bool tryLock(const std::string& dirPrefix);

 private:
  std::intptr_t handle_ = -1;
};

// Run as root (POSIX), a file or directory that the program creates, with
// openFile, makeDirectory, createDirectory or createFile, belongs to the
// owner and group of the directory it is created in, so that a root run on
// a site owned by another user leaves nothing that the site's user cannot
// write later. A file is given away before its name appears; one that
// exists keeps its owner. Windows has no such owners.

}  // namespace platform
