#pragma once
// Writing zip files (the game-log upload collects log files into one archive). Entries are
// deflated at zlib's default level, with no date, attributes, extra field, comment or password.
#include <string>
#include <vector>

#include <minizip/zip.h>

// Zips the files under their base names into a new archive at zipPath (ANSI paths). 0 on
// success, 1 on any failure (reported on the error stream; a partial archive stays). An empty
// file becomes an empty entry.
int ZipFiles(const char* zipPath, const std::vector<std::string>& files);

// Adds one entry: the file's bytes, or a folder entry ("name/") when path is null. Returns
// minizip's result of closing the entry.
int AddFileToZip(zipFile zip, const char* name, const wchar_t* path);
// Creates the archive (and its folder) at a wide path; null on failure.
zipFile OpenZipForWriting(const std::wstring& path);
// Finishes an archive opened for writing; nothing for null.
void CloseZip(zipFile zip);
