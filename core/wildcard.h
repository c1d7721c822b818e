// The cancel command's own matcher: '*' and '?' over a path's file name,
// a dot is an ordinary character and a star never backtracks.
#pragma once

// True when the file name of name (drive and directory removed) fits pattern.
bool matchWildcard(const char* pattern, const char* name);
