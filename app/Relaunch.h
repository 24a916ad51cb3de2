// The first launch's whole job. An uninstaller cannot delete the folder it runs
// from, so a launch from the installation directory copies the uninstaller and
// the libraries it needs into a fresh folder under the temporary directory,
// reports where it was started from, and starts that copy with
// "/READYUNINSTALL"; the copy does the removal.
#pragma once

#include <string>

#include "base/WinHandle.h"
#include "config/TempName.h"

class CRelaunch {
public:
    // Where the relaunch looks and writes; OfThisProcess() for a real run.
    struct Places {
        std::wstring ownDirectory;   // the running uninstaller's folder
        std::wstring tempDirectory;  // where the copy folder is made
        GuidSource newGuid;          // names for the copy folder (CoCreateGuid when empty)
        static Places OfThisProcess();
    };

    explicit CRelaunch(Places places = Places::OfThisProcess());

    // Makes the copy and starts it with `commandLine` (this launch's own) plus
    // the copy's switches. Non-zero when the copy was started; 0 makes start-up
    // offer the re-download.
    int Run(const std::wstring& commandLine);

    // The installation directory from the product's "path" value. When the
    // value is missing and the product's main program lies beside the running
    // uninstaller, that folder is taken and the value is written again. Empty
    // when neither works.
    std::wstring InstallDirectory();

    // Makes the copy folder in the temporary directory, fills it from
    // `installDir` with the files the copy needs and reports "uninstall_from"
    // (synchronously). False when the folder cannot be made or a required file
    // cannot be copied (the folder then stays).
    bool PrepareCopy(const std::wstring& installDir);
    // The copy folder of the last PrepareCopy (empty before).
    const std::wstring& CopyFolder() const { return copyFolder_; }

private:
    bool MakeCopyFolder();
    void CopySupportLibrary(const std::wstring& installDir);
    void ReportLaunch();
    bool StartCopy(const std::wstring& commandLine);

    Places places_;
    std::wstring copyFolder_;
    win::UniqueFile pin_;  // keeps the copy folder in place until the copy runs
};

// Relaunch of this process; non-zero when the copy was started.
int Relaunch(const std::wstring& commandLine);

// The copy's command line: `commandLine` unchanged, two blanks and
// "/READYUNINSTALL", and for a silent launch two blanks and "/CHK=" with the
// token. When the received text leaves a quotation open (the added switches
// would become part of its last argument), the quotation is closed first.
// Empty when the switches still would not reach the copy as its own.
std::wstring CopyCommandLine(const std::wstring& commandLine, bool silent, const std::wstring& token);

// What "uninstall_from" reports as ex1: the parent's file name without its
// extension (the text between the last backslash and the last dot); empty when
// the path has no backslash or the name no dot.
std::wstring LaunchedFromName(const std::wstring& parentPath);
// What "uninstall_from" reports as ex2: the Windows version "major.minor";
// empty when the system does not tell it.
std::wstring WindowsVersionText();
