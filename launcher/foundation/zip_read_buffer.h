#pragma once
// Reading a zip archive through a buffer of our own: the zip library reads each header field with
// a call of its own, and a call into the system per field cost more than the unpack of a small
// file (thousands of small entries took most of their time in these reads).
#include <minizip/ioapi.h>

// Fills io with read-only file functions (an archive opened for writing fails to open) whose
// open takes a wide name (wideNames) or one in the ANSI code page.
void FillBufferedZipReadFunctions(zlib_filefunc64_def* io, bool wideNames);
