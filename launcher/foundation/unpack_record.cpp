/*
 * Brings archive names to one spelling, so that names differing in letter case or slash share one
 * entry. Canonical splits a name into steps and rebuilds it folder by folder, noting new folders;
 * AddFile then looks the result up by its lower-case form. Entries are never removed, so an index
 * from AddFile stays good.
 */
#include "foundation/unpack_record.h"

#include "foundation/string_util.h"

namespace {

std::wstring Lower(std::wstring text) {
    ToLowerW(text);
    return text;
}

// The names of rel's steps; "." and empty steps name no folder of their own.
std::vector<std::wstring> Steps(const std::wstring& rel) {
    std::vector<std::wstring> parts;
    size_t start = 0;
    // An empty last step is let through and dropped below; without a further slash, start becomes
    // size + 1 and the loop ends.
    while (start <= rel.size()) {
        size_t end = rel.find_first_of(L"\\/", start);
        if (end == std::wstring::npos) end = rel.size();
        std::wstring part = rel.substr(start, end - start);
        if (!part.empty() && part != L".") parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

}  // namespace

std::wstring UnpackRecord::Key(const std::wstring& rel) {
    std::wstring key;
    for (const std::wstring& part : Steps(rel)) key += (key.empty() ? std::wstring() : std::wstring(L"\\")) + part;
    return Lower(key);
}

bool UnpackRecord::Holds(const std::wstring& rel) const { return fileIndex_.count(Key(rel)) > 0; }

// After "Data\a.txt", the name "DATA/b.txt" comes back as "Data\b.txt".
std::wstring UnpackRecord::Canonical(const std::wstring& rel, bool lastIsFolder) {
    const std::vector<std::wstring> parts = Steps(rel);
    std::wstring path;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::wstring next = path.empty() ? parts[i] : path + L"\\" + parts[i];
        if (i + 1 == parts.size() && !lastIsFolder) return next;
        // A folder keeps the spelling it was first written in: what follows goes into it.
        auto known = folderSpelling_.emplace(Lower(next), next);
        if (known.second) folders_.push_back(next);
        path = known.first->second;
    }
    return path;
}

std::wstring UnpackRecord::AddFolder(const std::wstring& rel) { return Canonical(rel, true); }

size_t UnpackRecord::AddFile(const std::wstring& rel, uint64_t bytes) {
    const std::wstring name = Canonical(rel, false);
    auto known = fileIndex_.emplace(Lower(name), files_.size());
    if (known.second) {
        files_.push_back({name, bytes, false});
    } else {
        // The later write replaces the contents, so an earlier flush no longer counts.
        files_[known.first->second].bytes = bytes;
        files_[known.first->second].flushed = false;
    }
    return known.first->second;
}
