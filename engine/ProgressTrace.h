// The removal's progress trace for a debugger: "nProgress=%d" and a line feed
// for every report. Repeats of one value (one per file during the bulk
// deletion) are handed over as one OutputDebugStringW call of many lines: a
// debugger receives the same text, and the removal no longer pays a system
// round trip per file (about a fifth of a file's deletion under Wine).
#pragma once

#include <string>

class CProgressTrace {
public:
    // Where the text goes: the debugger output unless a test listens.
    using Writer = void(__stdcall*)(const wchar_t* text);
    explicit CProgressTrace(Writer writer = nullptr);
    ~CProgressTrace() { Flush(); }
    CProgressTrace(const CProgressTrace&) = delete;
    CProgressTrace& operator=(const CProgressTrace&) = delete;

    // A repeat of the value traced last waits with the others; a new value
    // writes what waits and then itself, at once.
    void Trace(int percent);
    // Writes what waits.
    void Flush();

    // Lines waiting at most (a trace stays readable and bounded).
    static constexpr size_t kMaxPendingChars = 4000;

private:
    Writer writer_;
    std::wstring pending_;
    int lastValue_ = -1;
};
