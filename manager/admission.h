// Admitting or refusing the calling node.
#pragma once

// Arguments 3 and 4 of the command line. True when admitted; on refusal the
// lines are written and the streams named by the design closed.
bool admitCaller(const char* address, const char* password);
