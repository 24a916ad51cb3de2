// Companion library calls made in a helper process: the uninstaller itself,
// started with an internal switch. A library that hangs is ended after a
// bounded wait and one that crashes takes only the helper with it; either is
// logged and the removal goes on. The helper loads the library by the full
// path that the caller has already checked, so nothing else is loaded.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The internal switch that makes the uninstaller a helper for one library
// call. It is not one of the product's switches ("/..."), and the helper does
// nothing else: "--lumora-companion-call LOG KIND LIBRARY EXPORT ARGUMENT".
inline constexpr wchar_t kCompanionCallSwitch[] = L"--lumora-companion-call";

// How long one library call may take before its helper is ended.
constexpr DWORD kCompanionCallWaitMs = 60000;

enum class CompanionCallKind {
    Simple,     // one wide-string argument, result ignored
    Interface,  // argument, buffer, capacity; returns the text's length
};

struct CompanionCallResult {
    bool called = false;  // the export was found and returned
    std::wstring text;    // an interface export's text
};

// Loads `library` in a helper process and calls `exportName` there; waits at Logs a helper that hangs, crashes or cannot be started.
// most the companion call wait (kCompanionCallWaitMs unless changed).
CompanionCallResult CallInHelperProcess(CompanionCallKind kind, const std::wstring& library, const char* exportName,
                                        const std::wstring& argument);

// The companion call wait; tests shorten it. Returns the previous one.
DWORD SetCompanionCallWait(DWORD waitMs);

// The program started as the helper and the arguments put before the call's
// own: this executable with kCompanionCallSwitch by default. Tests, whose
// executable is not the uninstaller, name their own; returns the previous one.
struct CompanionHost {
    std::wstring program;
    std::wstring leadingArguments;
};
const CompanionHost* SetCompanionHost(const CompanionHost* host);

// True when the command line asks for a helper run.
bool IsCompanionCallCommandLine(const wchar_t* commandLine);

// The helper's side: `arguments` are those after the switch. Logs the call as
// the calling process would, writes an interface export's text to standard
// output, and returns 0 when the export was called, 1 when it was not.
int RunCompanionCall(const std::vector<std::wstring>& arguments);
// The same, given the whole command line of the helper process.
int RunCompanionCallCommandLine(const wchar_t* commandLine);
