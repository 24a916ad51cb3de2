// The removal of a generated installation of 20,000 files in 2,000 folders,
// each run timed from outside as a whole, in paired and interleaved rounds:
//   (a) ours:  "Uninstall.exe /S" started from this signed program, as an
//              installer starts it: the first launch copies itself to a
//              temporary folder and the copy removes the product;
//   (b) NSIS:  an NSIS uninstaller ("uninst.exe /S") whose uninstall section
//              is RMDir /r of its installation directory; it too re-runs
//              itself from a temporary copy;
//   (c) bare:  a process of its own that walks the tree with
//              FindFirstFileW / DeleteFileW / RemoveDirectoryW.
// A run lasts until every process it started has ended (followed by parent
// process ids). Prints the medians, the ratios a/b and a/c, and each round.
// Each round also starts "Uninstall.exe" without switches (as the program list
// does) and measures the temporary copy's start-up: from the copy process's
// creation to its main window on screen; the window is then closed.
//   bench_peer_uninstall [rounds [files]]   (files: 20,000 unless given; a multiple of 100)
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "GeneratedTree.h"
#include "base/PathUtil.h"
#include "base/ProductFacts.h"
#include "base/WinHandle.h"

namespace {

// Ten of the product's listed folders, each with 199 sub-folders: 2,000
// folders of 10 files each.
constexpr const wchar_t* kTopFolders[] = {L"Utils",  L"wallpaperhelper", L"skin", L"fonts",  L"plugins",
                                          L"widget", L"x64",             L"cache", L"thumbs", L"logs"};
constexpr int kFilesPerFolder = 10;
constexpr int kDefaultFiles = 20000;
constexpr int kDefaultRounds = 5;
constexpr DWORD kRunLimitMs = 10 * 60 * 1000;
constexpr wchar_t kBareWalkRole[] = L"--bare-walk";

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    return double(to.QuadPart - from.QuadPart) / double(frequency.QuadPart);
}

bool CopyInto(const std::wstring& from, const std::wstring& to) {
    ::CreateDirectoryW(path::Parent(to).c_str(), nullptr);
    return ::CopyFileW(from.c_str(), to.c_str(), FALSE) != FALSE;
}

int g_subFolders = kDefaultFiles / kFilesPerFolder / 10 - 1;  // below each top folder

void MakeTree(const std::wstring& root) {
    bench::MakeGeneratedTree(root, std::vector<std::wstring>(std::begin(kTopFolders), std::end(kTopFolders)),
                             g_subFolders, kFilesPerFolder);
}

// Waits for `root` and then for every process that it, or a process it
// started, started in turn: each run re-launches itself from a temporary
// copy (through the shell, which under Wine leaves any job object), so the
// tree is followed by parent process ids. False when the limit passed.
bool WaitForProcessTree(HANDLE root, DWORD rootId, DWORD limitMs) {
    DWORD started = ::GetTickCount();
    std::set<DWORD> known = {rootId};
    std::vector<win::UniqueHandle> running;
    running.emplace_back(root);
    for (;;) {
        for (win::UniqueHandle& process : running) {
            DWORD elapsed = ::GetTickCount() - started;
            if (elapsed >= limitMs || ::WaitForSingleObject(process.get(), limitMs - elapsed) != WAIT_OBJECT_0)
                return false;
        }
        running.clear();
        win::UniqueFile snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
        if (!snapshot) return true;
        bool grew = true;
        while (grew) {  // a child that already ended may have children of its own
            grew = false;
            PROCESSENTRY32W entry = {};
            entry.dwSize = sizeof(entry);
            for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
                 more = ::Process32NextW(snapshot.get(), &entry)) {
                if (known.count(entry.th32ParentProcessID) == 0 || known.count(entry.th32ProcessID) != 0) continue;
                known.insert(entry.th32ProcessID);
                grew = true;
                // Wine starts its desktop process with a program's first window;
                // it is the system's, and it lingers a second after the last one.
                if (_wcsicmp(entry.szExeFile, L"explorer.exe") == 0) continue;
                if (HANDLE child = ::OpenProcess(SYNCHRONIZE, FALSE, entry.th32ProcessID))
                    running.emplace_back(child);
            }
        }
        if (running.empty()) return true;
    }
}

// Starts `commandLine` and waits for it and every process it started.
// Returns the seconds taken, or a negative value when the start failed or the
// limit passed.
double RunToTheEnd(const std::wstring& program, const std::wstring& commandLine) {
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    LARGE_INTEGER start, end;
    ::QueryPerformanceCounter(&start);
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          path::Parent(program).c_str(), &startup, &info))
        return -1;
    win::UniqueHandle thread(info.hThread);
    if (!WaitForProcessTree(info.hProcess, info.dwProcessId, kRunLimitMs)) return -1;
    ::QueryPerformanceCounter(&end);
    return Seconds(start, end);
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Contender {
    explicit Contender(const char* name) : label(name) {}
    const char* label;
    std::vector<double> seconds;
    int failures = 0;
};

class Bench {
public:
    Bench() : build_(path::Parent(path::ModuleDirectory())), work_(path::Join(path::TempDirectory(), L"peer bench")) {}

    bool Prepare() {
        bench::BareDelete(work_);
        ::CreateDirectoryW(work_.c_str(), nullptr);
        for (const wchar_t* file : {L"Uninstall.exe", L"7z.dll", L"DarIR.dll", L"bench\\peer\\uninst.exe",
                                    L"testdata\\signing\\signed.exe"}) {
            if (!path::IsExistingFile(path::Join(build_, file))) {
                std::printf("missing %ls in the build folder\n", file);
                return false;
            }
        }
        return true;
    }

    // (a): a Lumora installation whose App Paths value names it.
    double Ours() {
        std::wstring root = path::Join(work_, L"Lumora");
        MakeTree(root);
        if (!InstallProduct(root)) return -1;
        double seconds = RunToTheEnd(path::Join(root, product::kUninstallerFile), L"\"Uninstall.exe\" /S");
        return Gone(root) ? seconds : -1;
    }

    // (b): the NSIS uninstaller inside the same tree.
    double Nsis() {
        std::wstring root = path::Join(work_, L"Peer");
        MakeTree(root);
        if (!CopyInto(path::Join(build_, L"bench\\peer\\uninst.exe"), path::Join(root, L"uninst.exe"))) return -1;
        double seconds = RunToTheEnd(path::Join(root, L"uninst.exe"), L"\"uninst.exe\" /S");
        return Gone(root) ? seconds : -1;
    }

    // (c): the bare walk in a process of its own.
    double Bare() {
        std::wstring root = path::Join(work_, L"Bare");
        MakeTree(root);
        double seconds =
            RunToTheEnd(path::ModulePath(), L"\"" + path::ModulePath() + L"\" " + kBareWalkRole + L" \"" + root + L"\"");
        return Gone(root) ? seconds : -1;
    }

    // The copy's start-up to its first window, in seconds; negative when no
    // window came. The installation is left for the next round's (a).
    double CopyStartUp() {
        std::wstring root = path::Join(work_, L"Lumora");
        ::CreateDirectoryW(root.c_str(), nullptr);
        if (!InstallProduct(root)) return -1;
        std::wstring program = path::Join(root, product::kUninstallerFile);
        std::wstring commandLine = L"\"Uninstall.exe\"";  // no switches, as the program list starts it
        std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
        line.push_back(L'\0');
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info = {};
        if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, root.c_str(), &startup,
                              &info))
            return -1;
        win::UniqueHandle thread(info.hThread);
        HANDLE first = info.hProcess;  // owned by the tree wait below
        double seconds = -1;
        const DWORD started = ::GetTickCount();
        while (::GetTickCount() - started < 60000) {
            HWND window = ::FindWindowW(product::kMainWindowClass, nullptr);
            if (window && ::IsWindowVisible(window)) {
                FILETIME shown, created, exited, kernel, user;
                ::GetSystemTimeAsFileTime(&shown);
                DWORD copyId = 0;
                ::GetWindowThreadProcessId(window, &copyId);
                win::UniqueHandle copy(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, copyId));
                if (copy && ::GetProcessTimes(copy.get(), &created, &exited, &kernel, &user)) {
                    ULARGE_INTEGER from{{created.dwLowDateTime, created.dwHighDateTime}};
                    ULARGE_INTEGER to{{shown.dwLowDateTime, shown.dwHighDateTime}};
                    seconds = double(to.QuadPart - from.QuadPart) / 1e7;
                }
                ::PostMessageW(window, WM_CLOSE, 0, 0);
                break;
            }
            ::Sleep(1);
        }
        if (!WaitForProcessTree(first, info.dwProcessId, kRunLimitMs)) return -1;
        return seconds;
    }

    void Finish() { bench::BareDelete(work_); }

private:
    // The uninstaller, its libraries and the product's main program in `root`,
    // which the App Paths value then names.
    bool InstallProduct(const std::wstring& root) const {
        return CopyInto(path::Join(build_, L"Uninstall.exe"), path::Join(root, product::kUninstallerFile)) &&
               CopyInto(path::Join(build_, L"7z.dll"), path::Join(root, product::kInstalledSevenZip)) &&
               CopyInto(path::Join(build_, L"DarIR.dll"), path::Join(root, product::kInstalledNetLibrary)) &&
               CopyInto(path::Join(build_, L"testdata\\signing\\signed.exe"), path::Join(root, product::kMainExecutable)) &&
               SetInstallDir(root);
    }

    static bool SetInstallDir(const std::wstring& directory) {
        win::UniqueRegKey key;
        if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, product::kAppPathsKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY,
                              nullptr, key.put(), nullptr) != ERROR_SUCCESS)
            return false;
        return ::RegSetValueExW(key.get(), product::kInstallDirValue, 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(directory.c_str()),
                                static_cast<DWORD>((directory.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }

    // A run counts only when it removed its tree; what a run left is cleared
    // before the next one so that every round starts alike.
    static bool Gone(const std::wstring& root) {
        bool gone = !path::Exists(root);
        if (!gone) bench::BareDelete(root);
        return gone;
    }

    std::wstring build_;
    std::wstring work_;
};

void Record(Contender& contender, double seconds) {
    if (seconds < 0) ++contender.failures;
    else contender.seconds.push_back(seconds);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && wcscmp(argv[1], kBareWalkRole) == 0) {
        bench::BareDelete(argv[2]);
        return 0;
    }
    int rounds = argc > 1 ? _wtoi(argv[1]) : kDefaultRounds;
    if (rounds < 1) rounds = kDefaultRounds;
    int files = argc > 2 ? _wtoi(argv[2]) : kDefaultFiles;
    if (files < 100) files = kDefaultFiles;
    g_subFolders = files / kFilesPerFolder / 10 - 1;

    Bench bench;
    if (!bench.Prepare()) return 1;
    Contender ours("ours (Uninstall.exe /S)"), nsis("NSIS (RMDir /r)"), bare("bare walk");
    Contender copyWindow("copy start-up to window");
    int fileCount = static_cast<int>(sizeof(kTopFolders) / sizeof(kTopFolders[0])) * (g_subFolders + 1) * kFilesPerFolder;
    std::printf("peer uninstall: %d files in %d folders, %d rounds, order rotated each round\n", fileCount,
                fileCount / kFilesPerFolder, rounds);
    for (int round = 0; round < rounds; ++round) {
        // Rotating the order keeps any one contender from always running on a
        // warmer or colder system.
        double a = -1, b = -1, c = -1;
        for (int slot = 0; slot < 3; ++slot) {
            switch ((round + slot) % 3) {
                case 0: a = bench.Ours(); break;
                case 1: b = bench.Nsis(); break;
                default: c = bench.Bare(); break;
            }
        }
        Record(ours, a);
        Record(nsis, b);
        Record(bare, c);
        double w = bench.CopyStartUp();
        Record(copyWindow, w);
        std::printf("round %d: ours %.3f s, NSIS %.3f s, bare %.3f s, copy start-up to window %.3f s\n", round + 1, a, b,
                    c, w);
        std::fflush(stdout);
    }
    bench.Finish();

    for (const Contender* contender : {&ours, &nsis, &bare, &copyWindow}) {
        const auto& s = contender->seconds;
        if (s.empty()) {
            std::printf("%-24s no successful run (%d failed)\n", contender->label, contender->failures);
            continue;
        }
        std::printf("%-24s median %.3f s (min %.3f, max %.3f)%s\n", contender->label, Median(s),
                    *std::min_element(s.begin(), s.end()), *std::max_element(s.begin(), s.end()),
                    contender->failures ? " (some runs failed)" : "");
    }
    double a = Median(ours.seconds), b = Median(nsis.seconds), c = Median(bare.seconds);
    if (a > 0 && b > 0) std::printf("peer uninstall: ours/NSIS = %.2f (goal <= 1.0)\n", a / b);
    if (a > 0 && c > 0) std::printf("peer uninstall: ours/bare = %.2f (goal <= 1.5)\n", a / c);
    return ours.failures + nsis.failures + bare.failures + copyWindow.failures == 0 ? 0 : 1;
}
