/*
 * Batches repeated progress values into one writer call of up to 4000 characters, and writes each
 * new value at once after whatever was waiting.
 */
#include "engine/ProgressTrace.h"

#include <windows.h>

#include <cwchar>

CProgressTrace::CProgressTrace(Writer writer) : writer_(writer ? writer : &::OutputDebugStringW) {}

void CProgressTrace::Trace(int percent) {
    wchar_t line[32];
    _snwprintf(line, 32, L"nProgress=%d\n", percent);
    line[31] = L'\0';
    bool repeat = percent == lastValue_;
    lastValue_ = percent;
    if (repeat && pending_.size() + wcslen(line) <= kMaxPendingChars) {
        pending_ += line;
        return;
    }
    Flush();
    pending_ = line;
    // A repeat that overflowed the batch starts a new batch instead.
    if (!repeat) Flush();
}

void CProgressTrace::Flush() {
    if (pending_.empty()) return;
    writer_(pending_.c_str());
    pending_.clear();
}
