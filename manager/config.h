// Reading the configuration file and its list files into a Site.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "manager/site.h"

// Opens the file of the first Log line; null when it cannot be opened, with
// platform::lastOpenError() telling why.
using LogOpenFn = std::function<std::FILE*(const char* path)>;

// The program's log opener: appends to the log and creates it when missing
// ("a+t"). A checker that may create nothing passes its own, one that only
// tells whether the log could be opened.
std::FILE* openLogForAppending(const char* path);

// One message of the reader, as a value: the program prints its text on
// standard output; a checker also shows where it arose and why.
struct ConfigMessage {
  int line = 0;       // the configuration's line, from 1; 0 for the file as a whole
  bool fatal = true;  // false for a note: the line is passed over, reading goes on
  std::string text;   // the program's text, its line end included
  int error = 0;      // the system's error number behind it (errno value); 0 for none
  // The text for standard error and the system log when it differs from
  // text (without a line end): a line that no keyword matches is shown
  // there by its first word only, since a mistyped line may hold a password.
  std::string reported;
};

// A line that the reader took and filled its setting from: its number, its
// keyword as the table spells it without the blank ("Node"), and its value
// as cut from the line ("2:463/68 Secret CP").
struct ConfigLine {
  int number = 0;
  std::string keyword;
  std::string value;
};

// How a configuration is read: as the program reads it, or as a checker
// does, hearing every message and every line.
struct ConfigReading {
  // Null: the log is not opened (a reader that writes no log, such as the
  // file list's tool), and a Log line is taken as it stands.
  LogOpenFn openLog = openLogForAppending;
  // Gets each message when it arises; without one, messages go nowhere.
  std::function<void(const ConfigMessage&)> onMessage;
  // Gets each line that filled its setting, right after it did.
  std::function<void(const ConfigLine&)> onLine;
  // Reads on past a fatal line to the end, so that every faulty line is
  // told; the program stops at the first. A faulty line changes nothing.
  bool readOn = false;
};

// Reads every line of the open configuration into site; false after a
// fatal line (or, reading on, when any line was fatal), whose message has
// been passed on. The first Log line's file is opened with how.openLog and
// handed back in log; log stays null without a Log line or when it failed.
bool readSite(std::FILE* config, const ConfigReading& how, Site& site, std::FILE*& log);

// A setting of the keyword table as a site holds it: every keyword that
// sets one value, in the table's order (not Node, Dir, SDir, LDir, Lock,
// Alias and Log, which add records or open a file).
struct ConfigSetting {
  std::string keyword;  // "Count", as the table spells it
  std::string value;    // "10", "2:463/1", "on", "Attach"; "none" when unset
};
std::vector<ConfigSetting> configSettings(const Site& site);

// The words of a Node line's value: the address up to the first blank,
// then the password and the flag word, each ended by white space.
// complete is false when either word is missing.
struct NodeWords {
  std::string address;
  std::string password;
  std::string flagWord;
  bool complete = false;
};
NodeWords splitNodeValue(const char* value);
// True for a letter of a flag word that sets a bit (P, C, K, L, H or D, in
// either case); every other character of the word is ignored.
bool isNodeFlagLetter(char c);

// A Dir, SDir, LDir or Alias line's password: a last word of the form
// !PASSWORD, after a blank, is cut off value (and the blanks before it),
// its text after the '!' in password. "/srv/beta !tester" => "/srv/beta",
// "tester"; "/srv/!beta" has none. False when value has no such word.
bool cutPasswordWord(char* value, std::string& password);

// Appends one AreaEntry of kind to areas for the first word of each line
// of the list file, with the line's second word as its password when that
// has the form !PASSWORD, else with password; a list file that cannot be
// opened adds nothing.
void readAreaList(const char* path, AreaKind kind, std::vector<AreaEntry>& areas,
                  const std::string& password = std::string());
