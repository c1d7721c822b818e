// The three commands. Each writes its answer and log lines, closes both
// files and returns the exit code of the run.
#pragma once

int sendFiles();
int cancelFiles();
int listHeldFiles();
