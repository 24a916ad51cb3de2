#include "engine/RemovalTally.h"

#include <cwchar>

#include "base/Locker.h"
#include "engine/RestartDeletion.h"

namespace removal_tally {

namespace {

// The removal runs on one worker thread, but helpers of the file operations
// may count from others: one lock keeps the counts whole.
struct Counts {
    _BaseModule::CCriticalSection lock;
    RemovalTally tally;
    long scheduledBefore = 0;  // registrations made before this removal began
};

Counts& State() {
    static Counts* counts = new Counts();  // outlives every caller
    return *counts;
}

}  // namespace

void Reset() {
    Counts& counts = State();
    _BaseModule::CAutoLocker hold(counts.lock);
    counts.tally = RemovalTally();
    counts.scheduledBefore = RestartRegistrationCount();
}

void FileRemoved(ULONGLONG bytes) {
    Counts& counts = State();
    _BaseModule::CAutoLocker hold(counts.lock);
    ++counts.tally.files;
    counts.tally.bytes += bytes;
}

void FolderRemoved() {
    Counts& counts = State();
    _BaseModule::CAutoLocker hold(counts.lock);
    ++counts.tally.folders;
}

void Kept() {
    Counts& counts = State();
    _BaseModule::CAutoLocker hold(counts.lock);
    ++counts.tally.kept;
}

RemovalTally Snapshot() {
    Counts& counts = State();
    _BaseModule::CAutoLocker hold(counts.lock);
    RemovalTally tally = counts.tally;
    tally.scheduled = RestartRegistrationCount() - counts.scheduledBefore;
    return tally;
}

std::wstring SummaryLine(const RemovalTally& tally) {
    wchar_t line[256];
    _snwprintf(line, 256,
               L"removal summary: files removed %ld, folders removed %ld, scheduled for restart %ld, "
               L"kept as not the product's %ld, bytes freed %I64u",
               tally.files, tally.folders, tally.scheduled, tally.kept, tally.bytes);
    line[255] = L'\0';
    return line;
}

}  // namespace removal_tally
