// Cost of the bulk deletion of an installation directory (count, delete, log,
// progress) against a bare FindFirstFileW/DeleteFileW/RemoveDirectoryW walk of
// an identical tree.
#include <windows.h>

#include <cstdio>
#include <locale.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "GeneratedTree.h"
#include "base/SmartLogger.h"
#include "base/PathUtil.h"
#include "base/WinHandle.h"
#include "config/UninstallRootDirList.h"
#include "engine/FileRemoval.h"
#include "engine/ProgressTrace.h"

namespace {

constexpr int kTopFolders = 20;        // listed names directly below the installation directory
constexpr int kSubFolders = 99;        // below each listed folder
constexpr int kFilesPerFolder = 10;    // 20 * (1 + 99) folders, 20,000 files
constexpr int kRounds = 3;

// Converts counter ticks to seconds by dividing by the counter's frequency.
double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    return double(to.QuadPart - from.QuadPart) / double(frequency.QuadPart);
}

// Declared ahead so MakeInstallation, which is defined first, can use it.
std::wstring TopName(int index);

void MakeInstallation(const std::wstring& root) {
    std::vector<std::wstring> tops;
    for (int top = 0; top < kTopFolders; ++top) tops.push_back(TopName(top));
    bench::MakeGeneratedTree(root, tops, kSubFolders, kFilesPerFolder);
}

std::wstring TopName(int index) {
    wchar_t name[16];
    _snwprintf(name, 16, L"Pack%02d", index);
    name[15] = L'\0';
    return name;
}

// An IUninstallRootDirList whose Contains answers true exactly for the twenty top-level names,
// compared through CUninstallRootDirList::KeyOf; both loads fail and GetItem returns nothing.
class ListedNames : public IUninstallRootDirList {
public:
    ListedNames() {
        for (int top = 0; top < kTopFolders; ++top) keys_.insert(CUninstallRootDirList::KeyOf(TopName(top)));
    }
    bool LoadFromResource(HMODULE, const wchar_t*, const wchar_t*) override { return false; }
    bool Load(const wchar_t*) override { return false; }
    int GetCount() override { return static_cast<int>(keys_.size()); }
    bool GetItem(int, RootDirItem*) override { return false; }
    bool Remove(const wchar_t*) override { return true; }
    bool Contains(const wchar_t* name) override { return name && keys_.count(CUninstallRootDirList::KeyOf(name)); }

private:
    std::set<std::wstring> keys_;
};

// A user-interface thread with a window that receives the progress, as the
// engine's notifications reach the progress screen: one synchronous send each.
class UiThread {
public:
    // A manual-reset event makes the constructor wait until the thread has set window_ and
    // threadId_, so window() is never read before the window exists.
    UiThread() {
        HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = std::thread([this, ready] {
            // A message-only window of the predefined STATIC class: it receives sent messages but
            // is never shown.
            window_ = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
            threadId_ = ::GetCurrentThreadId();
            ::SetEvent(ready);
            MSG msg;
            while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
            ::DestroyWindow(window_);
        });
        ::WaitForSingleObject(ready, INFINITE);
        ::CloseHandle(ready);
    }
    // WM_QUIT ends the GetMessageW loop, the window is then destroyed on its own thread, and join
    // waits for that.
    ~UiThread() {
        ::PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }
    HWND window() const { return window_; }

private:
    std::thread thread_;
    HWND window_ = nullptr;
    DWORD threadId_ = 0;
};

// The engine's per-entry progress: clamped, 10..98, traced after every file and
// sent to the user-interface thread whenever the value moves.
class Progress : public IDeleteProgress {
public:
    explicit Progress(HWND ui) : ui_(ui) {}
    void SetTotalCount(int count) override { total_ = count; }
    void OnFileDeleted() override {
        // Calls past the announced total stay at the total, which keeps percent at most 98.
        if (++deleted_ > total_) deleted_ = total_;
        // Maps 0..total onto 10..98: with a total of 20,000, 10,000 deleted give 0.5 * 88 + 10 =
        // 54 and all deleted give 98; a zero total stays at 10.
        int percent = total_ > 0 ? static_cast<int>(float(deleted_) / float(total_) * 88.0f + 10.0f) : 10;
        trace_.Trace(percent);
        // Only a changed value is sent, so the UI thread gets at most 89 sends however many files
        // there are.
        if (percent == last_) return;
        last_ = percent;
        ::SendMessageW(ui_, WM_NULL, static_cast<WPARAM>(percent), 0);
    }
    int deleted() const { return deleted_; }

private:
    HWND ui_;
    int total_ = 0;
    int deleted_ = 0;
    int last_ = -1;
    CProgressTrace trace_;
};

}  // namespace

int main() {
    _wsetlocale(LC_ALL, L"chs");
    std::wstring work = path::Join(path::TempDirectory(), L"bench_bulk_delete");
    // Clears anything a previous run left, so the trees are built in empty folders.
    bench::BareDelete(work);
    ::CreateDirectoryW(work.c_str(), nullptr);
    std::wstring logFile = path::Join(work, L"tapis_uninst.log");
    // The log lives inside the work folder, so the final walk deletes it too.
    CSmartLogger::Process().SetLogPath(logFile);

    double bestEngine = 0, bestBare = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::wstring engineCopy = path::Join(work, L"engine\\Lumora");
        std::wstring bareCopy = path::Join(work, L"bare\\Lumora");
        ::CreateDirectoryW(path::Parent(engineCopy).c_str(), nullptr);
        ::CreateDirectoryW(path::Parent(bareCopy).c_str(), nullptr);
        // MakeGeneratedTree creates only the last level of root, so the parents made just above
        // must exist first.
        MakeInstallation(engineCopy);
        MakeInstallation(bareCopy);

        ListedNames list;
        // Made per round, so its thread is stopped and joined at the end of each round.
        UiThread ui;
        Progress progress(ui.window());
        LeftoverList leftovers;
        // Alternate the order so neither side always runs on a warmer system.
        LARGE_INTEGER t0, t1, t2, t3;
        ::QueryPerformanceCounter(&t0);
        // On odd rounds the bare walk runs before the engine, between t0 and t1; on even rounds it
        // runs after, between t2 and t3.
        if (round % 2) bench::BareDelete(bareCopy);
        ::QueryPerformanceCounter(&t1);
        DeleteAllFilesInDir(engineCopy, &list, leftovers, progress);
        ::QueryPerformanceCounter(&t2);
        if (round % 2 == 0) bench::BareDelete(bareCopy);
        ::QueryPerformanceCounter(&t3);

        // bare adds both spans; the span in which the walk did not run covers only two counter
        // reads.
        double engine = Seconds(t1, t2), bare = Seconds(t0, t1) + Seconds(t2, t3);
        std::printf("round %d: engine %.3f s (%d files, %u leftovers, %s), bare %.3f s\n", round + 1, engine,
                    progress.deleted(), static_cast<unsigned>(leftovers.size()),
                    path::Exists(engineCopy) ? "directory left" : "directory gone", bare);
        // Round 0 seeds each best time, and later rounds keep the smaller one.
        if (round == 0 || engine < bestEngine) bestEngine = engine;
        if (round == 0 || bare < bestBare) bestBare = bare;
    }
    // Cleared before the final walk, which deletes the folder holding the log file.
    CSmartLogger::Process().SetLogPath(std::wstring());
    bench::BareDelete(work);

    std::printf("bulk delete: %d files in %d folders\n", kTopFolders * (kSubFolders + 1) * kFilesPerFolder,
                kTopFolders * (kSubFolders + 1));
    std::printf("engine (count + delete + log + progress): %.3f s\n", bestEngine);
    std::printf("bare walk: %.3f s\n", bestBare);
    // The ratio falls back to 0 when the bare time is zero.
    std::printf("bulk delete: engine/bare = %.2f\n", bestBare > 0 ? bestEngine / bestBare : 0.0);
    return 0;
}
