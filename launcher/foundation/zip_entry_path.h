#pragma once
// Where a zip entry lands below the folder it is unpacked into, as Windows makes its name, and the
// names the unpackers refuse. Both unpackers, the listing of an archive and the publisher's
// scripts/check-package judge names by these rules, so that one name gets one verdict whoever reads
// it.
//
// Windows drops a name's trailing dots and blanks ("ver.ini." is ver.ini), takes "\" as well as
// "/" between folders, skips "." steps, and ignores letter case in its own way (Ä.txt and ä.txt are
// one file): the entries it makes into one file are one file, the later entry's data in the first
// entry's spelling. A name it opens as a device, or that leads out of the folder, or that it cannot
// make at all, is refused.
#include <string>
#include <unordered_map>

// Why an entry's name is refused.
enum class ZipNameFault {
    None,
    LeadsOut,       // an absolute name, a drive or any ':', a ".." step (also ". ." or "...": Windows makes them "..")
    Device,         // a step that Windows opens as a device in any folder (CON, nul.txt, COM¹ ...)
    NotAllowed,     // a character Windows refuses in names: a control character (NUL too), < > " | ? *
    NotUtf8,        // marked UTF-8 (flag bit 11), but its bytes are not: the name cannot be read
    FileAndFolder,  // Windows makes it one name with another entry's, one a file and the other a folder
};

// A refused name leads out of the folder (LeadsOut, Device) or cannot be made (the others).
inline bool LeadsOutOfTheFolder(ZipNameFault fault) {
    return fault == ZipNameFault::LeadsOut || fault == ZipNameFault::Device;
}

// What the fault says of the entry, for a log line ("is a device name of Windows", ...).
const wchar_t* ZipNameFaultText(ZipNameFault fault);

// True for a name step that Windows opens as a device wherever it stands: CON, PRN, AUX, NUL,
// COM0-COM9, LPT0-LPT9, COM¹ COM² COM³ LPT¹ LPT² LPT³, CONIN$, CONOUT$ (and CLOCK$ of the old
// systems), in any letter case, with any extension, blanks before it or dots after it.
bool IsWindowsDeviceName(const std::wstring& step);
// True when the name stays inside the folder it is unpacked into (no LeadsOut or Device fault).
bool IsSafeZipEntryName(const std::wstring& name);
// True when the name holds no character that Windows refuses in file names (control characters,
// < > " | ? *).
bool IsCreatableZipEntryName(const std::wstring& name);

// Judges the entries of one archive in order and gives each the path it lands at.
class ZipEntryPaths {
public:
    // The text in the letter case Windows ignores in file names; two names are one file when their
    // folds agree.
    using Fold = std::wstring (*)(const std::wstring&);
    explicit ZipEntryPaths(Fold fold) : fold_(fold) {}

    struct Landing {
        // Below the folder, "\" between steps, in the spelling Windows keeps (the first entry's of
        // a name); empty for the folder itself. For a refused name, the name with "\" between steps.
        std::wstring path;
        // A folder entry: stored with the folder attribute alone (external attributes 0x10), or a
        // name that ends in "/" or "\" or a "." step, or an empty one.
        bool folder = false;
        // The first fault found: a fault of the name alone, then a clash with an earlier entry.
        ZipNameFault fault = ZipNameFault::None;
        // Another entry before it lands at the same file.
        bool again = false;
    };

    // The next entry: its name as read (zip_entry_name.h), whether its external attributes are
    // exactly 0x10, and whether its name could be read (false for a name marked UTF-8 that is not).
    Landing Add(const std::wstring& name, bool folderAttribute, bool readable = true);

private:
    struct Known {
        std::wstring spelling;
        bool folder = false;
    };
    Fold fold_;
    std::unordered_map<std::wstring, Known> known_;  // by the fold of the path
};
