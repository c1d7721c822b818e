// Admitting or refusing the calling node.
#pragma once

// Arguments 3 and 4 of the command line. True when admitted; on refusal the
// caller's and the log's lines are written and the streams closed: the log
// after an invalid address, the answer file and the log otherwise.
bool admitCaller(const char* address, const char* password);
