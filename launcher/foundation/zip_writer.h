#pragma once
// Writing zip files (the game-log upload collects log files into one archive). Entries are
// deflated at zlib's default level, with no date, attributes, extra field, comment or password.
#include <cstddef>
#include <string>
#include <vector>

#include <minizip/zip.h>

// Zips the files under their base names into a new archive at zipPath (ANSI paths). 0 on
// success, 1 on any failure (reported on the error stream; a partial archive stays). An empty
// file becomes an empty entry.
int ZipFiles(const char* zipPath, const std::vector<std::string>& files);

// Zips the files that can be read under their base names (in the ANSI code page), each streamed
// in chunks, into a new archive at zipPath. A file that cannot be opened (gone, locked by its
// writer) is left out and the rest are zipped; a file still being written is read shared. Returns
// how many files the archive holds. 0 when none could be added or the archive could not be
// written: no archive is left at zipPath then.
size_t ZipReadableFiles(const std::wstring& zipPath, const std::vector<std::wstring>& files);

// Adds one entry: the file's bytes, or a folder entry ("name/") when path is null. Returns
// minizip's result of closing the entry.
int AddFileToZip(zipFile zip, const char* name, const wchar_t* path);
// Creates the archive (and its folder) at a wide path; null on failure.
zipFile OpenZipForWriting(const std::wstring& path);
// Finishes an archive opened for writing; nothing for null.
void CloseZip(zipFile zip);
