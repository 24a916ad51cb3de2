// What a removal did to the file system, for the one summary line at its end:
// files and folders removed, paths registered for deletion at restart, entries
// of the installation directory kept because they are not the product's, and
// the bytes the removed files held. Counted by the file operations as they go.
#pragma once

#include <windows.h>

#include <string>

struct RemovalTally {
    long files = 0;
    long folders = 0;
    long scheduled = 0;
    long kept = 0;
    ULONGLONG bytes = 0;
};

namespace removal_tally {

// Starts a new count (the removal's first step).
void Reset();
void FileRemoved(ULONGLONG bytes);
void FolderRemoved();
void Kept();
RemovalTally Snapshot();

// "removal summary: files removed %ld, folders removed %ld, scheduled for
// restart %ld, kept as not the product's %ld, bytes freed %I64u"
std::wstring SummaryLine(const RemovalTally& tally);

}  // namespace removal_tally
