#pragma once
// Which entries of a folder listing are links to another place. A walk that deletes or copies a
// tree treats a link as one entry of its own: it removes or refuses the link, never what it leads
// to (a junction to another drive, a linked screenshots folder).
#include <windows.h>

// A symbolic link or a mount point (junction), or another reparse point that names a second
// place (the name-surrogate bit of its tag). Reparse points that hold their own data, such as
// deduplicated files and cloud placeholders, are ordinary entries. A reparse point whose tag the
// listing does not give counts as a link: that is the side on which nothing outside is touched.
inline bool IsLinkReparseTag(DWORD attributes, DWORD tag) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
    return tag == 0 || tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT || (tag & 0x20000000) != 0;
}

// The listing gives the tag of a reparse point in dwReserved0.
inline bool IsLinkEntry(const WIN32_FIND_DATAW& entry) {
    return IsLinkReparseTag(entry.dwFileAttributes, entry.dwReserved0);
}
