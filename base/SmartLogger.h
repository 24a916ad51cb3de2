// The process-wide log: one time-stamped line per WriteLog, appended to the log
// file before the call returns, in the runtime locale's code page.
#pragma once

#include <cstdarg>
#include <list>
#include <memory>
#include <string>

#include "base/CrossProcessLock.h"
#include "base/Locker.h"
#include "base/WinHandle.h"

class CSmartLogger {
public:
    CSmartLogger();
    virtual ~CSmartLogger();
    CSmartLogger(const CSmartLogger&) = delete;
    CSmartLogger& operator=(const CSmartLogger&) = delete;

    // Sets the file; an existing file larger than 1 GiB is deleted first (or,
    // while another process writes it, emptied under the append lock; when
    // neither can be done now, the check is repeated before later writes).
    // The file is never written or deleted through a link: a name that is a
    // link or has a second hard link is set aside, or, when that cannot be
    // done safely, the lines go to a fresh file beside it.
    void SetLogPath(const std::wstring& path);
    // No header for this process: a helper that writes a line or two on
    // behalf of the process that started it continues that process's share.
    void OmitHeader();
    // The file the lines go to (differs from the path set when that was refused).
    std::wstring CurrentFile() const;
    // Time-stamps the text and queues it; returns the number of queued lines.
    size_t AddLine(const std::wstring& text);
    // Appends every queued line to the file; 1 when the file was written.
    int Flush();
    // Formats (at most 511 characters; longer messages are dropped) and writes.
    void WriteV(const wchar_t* format, va_list args);

    // The process's logger, constructed before wWinMain.
    static CSmartLogger& Process();

    static constexpr unsigned long long kMaxFileSize = 1ull << 30;
    static constexpr int kMaxMessageChars = 511;
    static constexpr size_t kMaxPendingLines = 100;

    // How long one write waits for the append lock; after a wait ran out, the
    // shorter wait applies until the lock is taken again.
    static constexpr DWORD kAppendLockWaitMs = 5000;
    static constexpr DWORD kAppendLockRetryWaitMs = 100;

private:
    bool OpenFile();
    bool AppendToFile(const std::string& bytes);
    // True when the size rule is settled for the current file.
    bool ApplySizeRule();
    bool AcquireAppendLock();

    mutable _BaseModule::CCriticalSection lock_;
    std::list<std::wstring> pending_;
    std::wstring path_;
    // The file actually written: path_, or a fresh file beside a refused one.
    std::wstring filePath_;
    int headerPending_ = 1;
    bool sizeCheckPending_ = false;
    // Why the file at the path set was refused, written after the next header.
    std::wstring refusalNote_;
    // Kept open between writes; each batch of lines is appended in one write
    // under the append lock, so lines of two processes sharing the file never mix.
    win::UniqueFile file_;
    std::unique_ptr<CCrossProcessLock> appendLock_;
    bool lastLockWaitRanOut_ = false;
};

// Local time as "YYYY-MM-DD hh:mm:ss " (with the trailing blank).
std::wstring LogTimeStamp();

// printf-style wide logging into the process's log (runtime-library rules:
// "%s" takes a wide string).
void WriteLog(const wchar_t* format, ...);
