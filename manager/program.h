// The command-line program that the host runs once per service request:
// "{s|c|h} @f @a @j [@s]", the command letter, the answer file, the
// caller's address and password and, for send and cancel, the request.
#pragma once

#include "manager/admission.h"
#include "manager/console.h"
#include "manager/request.h"
#include "manager/site.h"

// Runs one request from the command line to the exit code, 0 or 1: the
// arguments (the usage text on the console when they do not fit), the
// configuration beside the program, the log header, the answer file, the
// two required settings, the admission and one command. The site and the
// request are its own; nothing is left open when it returns.
int runProgram(int argc, char** argv, Console& console);

// The command line's address and password as the admission's ask: one
// address, as the host passed it, and the password it presented.
AdmissionAsk commandLineAsk(const char* address, const char* password);

// The admission of the command line's caller (arguments 3 and 4): decided,
// told, and when admitted the request made the caller's and "+ Node %s"
// logged with the address as the host passed it.
Admission admitCommandLine(const Site& site, Request& request, const char* address, const char* password);
