// The start that every front end shares: the configuration read into a
// Site, with its messages on the console; the log's first line; the two
// settings without which no command can work.
#pragma once

#include <cstdio>
#include <string>

#include "manager/config.h"
#include "manager/console.h"
#include "manager/request.h"
#include "manager/site.h"

// How a program reads its configuration: each message's text on the
// console's standard output, and for a fatal one its reason reported as a
// failure, after the configuration's path when it is about one of its
// lines. The log is opened for appending.
ConfigReading programReading(Console& console, const std::string& configPath);

// Opens the configuration at configPath, reads it into site (its
// configPath set) with how, and closes it; the first Log line's file is
// handed back in log. False when it cannot be opened ("Can not open
// config %s\n", a message of the file as a whole, line 0, with the error
// number of the failed open) or holds a fatal line (its message passed on).
bool loadSite(const std::string& configPath, const ConfigReading& how, Site& site, std::FILE*& log);

// "Tue, 07 Mar 1995 09:05:41", in one buffer that the next call overwrites.
const char* logDateString();

// The first line of a run's log entry: "-------- Quaymark 1.1 " and the date.
void logRunHeader(Request& request);

// The log line for the first of the two settings that every command needs
// and the site lacks, NetMail tested before Address:
// "! Not defined NETMAIL\n" or "! Not defined ADDRESS\n"; null when both are set.
const char* missingSetting(const Site& site);
// When missingSetting names one: its line written to the request's log,
// and the failure reported on the console; true then.
bool logMissingSetting(const Site& site, Request& request);
