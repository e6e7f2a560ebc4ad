#pragma once

#include <string>

// Forgets any earlier error, so that DescribeWriteError names the write's own.
void ClearWriteError();

// Why the last write to standard output failed, in the system's own words.
// Call it right after the failed call, before anything else can change the
// error it reads.
std::string DescribeWriteError();
