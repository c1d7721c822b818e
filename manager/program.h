// The program entry and the run from start to exit.
#pragma once

// Runs one request; returns the exit code, 0 or 1.
int runProgram(int argc, char** argv);

// Writes the usage text to standard output and ends the process with 1.
[[noreturn]] void usage();

// "Tue, 07 Mar 1995 09:05:41", in one buffer that the next call overwrites.
const char* logDateString();
