// The removal engine end to end: a real run on the worker thread over a fixture
// installation, observed through a recording callback on this (user-interface)
// thread, which pumps messages while the run lasts.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ProductFacts.h"
#include "base/SmartLogger.h"
#include "base/PathUtil.h"
#include "base/WinHandle.h"
#include "engine/CompanionHost.h"
#include "engine/ProgressTrace.h"
#include "config/SevenZipLibrary.h"
#include "base/UIThreadWindow.h"
#include "engine/UninstallTask.h"
#include "base/Registry.h"
#include "support/Canary.h"
#include "support/TestSupport.h"

using testing_support::ReadFileBytes;
using testing_support::ScopedTempDir;
using testing_support::WriteFileBytes;

namespace {

std::string Narrow(const std::wstring& wide) { return text::ToUtf8(wide); }

// Companion library calls run in a helper process: this test program plays
// the uninstaller's part in it.
int CompanionCallRole(int argc, wchar_t** argv) {
    return RunCompanionCall(std::vector<std::wstring>(argv, argv + argc));
}
testing_support::ChildRoleRegistrar g_companionCallRole(L"companion-call", &CompanionCallRole);
const CompanionHost g_testCompanionHost{path::ModulePath(), L"--role companion-call"};
const CompanionHost* g_uninstallerCompanionHost = SetCompanionHost(&g_testCompanionHost);

const wchar_t kPendingKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";

// Records every notification with the thread it arrived on.
class RecordingCallback : public IUninstallCallback {
public:
    RecordingCallback() : realEnd_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

    void OnUninstallStart() override { Record(L"start"); }
    void OnUninstallProgress(int percent) override {
        Record(L"progress");
        progress.push_back(percent);
        if (detachAtProgress != 0 && percent == detachAtProgress) task->DetachCallback();
    }
    void OnUninstallEnd() override { Record(L"end"); }
    void OnRealUninstallEnd() override {
        realEndThread = ::GetCurrentThreadId();
        events.push_back(L"real end");
        ::SetEvent(realEnd_.get());
    }

    HANDLE RealEndEvent() const { return realEnd_.get(); }

    std::vector<std::wstring> events;
    std::vector<int> progress;
    std::vector<DWORD> threads;
    DWORD realEndThread = 0;
    int detachAtProgress = 0;
    CUninstallTask* task = nullptr;

private:
    void Record(const wchar_t* what) {
        events.push_back(what);
        threads.push_back(::GetCurrentThreadId());
    }
    win::UniqueHandle realEnd_;
};

// Pumps this thread's messages until `done` is signalled or the time is up.
bool PumpUntil(HANDLE done, DWORD timeoutMs) {
    DWORD start = ::GetTickCount();
    for (;;) {
        DWORD elapsed = ::GetTickCount() - start;
        if (elapsed >= timeoutMs) return false;
        DWORD which = ::MsgWaitForMultipleObjects(1, &done, FALSE, timeoutMs - elapsed, QS_ALLINPUT);
        if (which == WAIT_OBJECT_0) return true;
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
}

// Keeps the restart-deletion list of the prefix as it was before the test. The
// list is the real one: the system writes it by absolute path, and the
// uninstaller runs as a child process; no registry override reaches either.
class PendingRenamesGuard {
public:
    PendingRenamesGuard() {
        ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPendingKey, 0, KEY_ALL_ACCESS, key_.put());
        DWORD size = 0, type = 0;
        had_ = ::RegQueryValueExW(key_.get(), L"PendingFileRenameOperations", nullptr, &type, nullptr, &size) ==
               ERROR_SUCCESS;
        if (had_) {
            saved_.resize(size);
            ::RegQueryValueExW(key_.get(), L"PendingFileRenameOperations", nullptr, &type, saved_.data(), &size);
        }
    }
    ~PendingRenamesGuard() {
        if (had_)
            ::RegSetValueExW(key_.get(), L"PendingFileRenameOperations", 0, REG_MULTI_SZ, saved_.data(),
                             static_cast<DWORD>(saved_.size()));
        else
            ::RegDeleteValueW(key_.get(), L"PendingFileRenameOperations");
    }

private:
    win::UniqueRegKey key_;
    bool had_ = false;
    std::vector<BYTE> saved_;
};

class Engine : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(CUIThreadWindow::Create());
        ASSERT_EQ(LoadSevenZipBesideProgram(), 0);
    }

    void SetUp() override {
        CSmartLogger::Process().SetLogPath(logDir_.Join(L"tapis_uninst.log"));
        std::wstring program = path::Join(testing_support::BuildDir(), L"Uninstall.exe");
        resources_.reset(::LoadLibraryExW(program.c_str(), nullptr,
                                          LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
        ASSERT_TRUE(resources_.valid());
        ASSERT_TRUE(task_.InitConfig(resources_.get(), product::kSetupConfigResourceId, product::kSetupConfigResourceType,
                                    product::kSetupProjectFile)) << Log();
        installDir_ = install_.Join(L"Lumora");
        ::CreateDirectoryW(installDir_.c_str(), nullptr);
        task_.SetInstallDir(installDir_.c_str());
        callback_.task = &task_;
    }

    // The process log holds its file open: let go of it before the folder goes.
    void TearDown() override { CSmartLogger::Process().SetLogPath(std::wstring()); }

    void RunToEnd(IUninstallCallback* callback) {
        task_.StartUninstall(callback);
        ASSERT_TRUE(PumpUntil(callback_.RealEndEvent(), 120000)) << "the run did not end";
    }

    std::string Log() const { return ReadFileBytes(logDir_.Join(L"tapis_uninst.log")); }

    PendingRenamesGuard pendingGuard_;
    ScopedTempDir logDir_;
    ScopedTempDir install_;
    win::UniqueModule resources_;
    CUninstallTask task_;
    RecordingCallback callback_;
    std::wstring installDir_;
};

}  // namespace

TEST_F(Engine, EmptyInstallationReportsTheFixedProgressSequenceOnTheRightThreads) {
    RunToEnd(&callback_);

    EXPECT_EQ(callback_.progress, (std::vector<int>{1, 4, 5, 6, 7, 8, 9, 97, 98, 99}));
    ASSERT_GE(callback_.events.size(), 3u);
    EXPECT_EQ(callback_.events.front(), L"start");
    EXPECT_EQ(callback_.events[callback_.events.size() - 2], L"end");
    EXPECT_EQ(callback_.events.back(), L"real end");
    for (DWORD thread : callback_.threads) EXPECT_EQ(thread, ::GetCurrentThreadId());
    EXPECT_NE(callback_.realEndThread, ::GetCurrentThreadId());
    EXPECT_FALSE(path::Exists(installDir_)) << "the emptied installation directory is removed";
}

TEST_F(Engine, StepsLogInTheirOrderWithTheirBeforeAndAfterMarks) {
    RunToEnd(&callback_);
    std::string log = Log();
    const char* ordered[] = {"start call program",
                             "start close all processes",
                             "enter KillProcessesInInstallPath",
                             "remove desktop shortcuts",
                             "remove start menu shortcuts",
                             "remove cef cache",
                             "remove file by registry",
                             "remove autorun",
                             "start delete all files in ",
                             "end delete all files in ",
                             "start uninstall RivirezirezoDO.",
                             // Removed after the files, so an interrupted run can be run again.
                             "remove registry",
                             "Delete uninstall registry",
                             "start create runonce bat",
                             "re unistinfo ret="};
    size_t at = 0;
    for (const char* line : ordered) {
        size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << log;
        at = found;
    }
    EXPECT_EQ(log.find("remove appdata"), std::string::npos) << "application data is kept unless chosen";
}

TEST_F(Engine, FourListedFilesMoveTheBarFromTenToNinetyEight) {
    std::wstring utils = path::Join(installDir_, L"Utils");
    ::CreateDirectoryW(utils.c_str(), nullptr);
    for (const wchar_t* name : {L"a.dll", L"b.dll", L"c.dll", L"d.dll"})
        ASSERT_TRUE(WriteFileBytes(path::Join(utils, name), "x"));

    RunToEnd(&callback_);
    EXPECT_EQ(callback_.progress, (std::vector<int>{1, 4, 5, 6, 7, 8, 9, 32, 54, 76, 98, 97, 98, 99}));
    EXPECT_FALSE(path::Exists(utils));
}

TEST_F(Engine, TheRemovalEndsWithOneSummaryOfWhatItDid) {
    std::wstring utils = path::Join(installDir_, L"Utils");
    ::CreateDirectoryW(utils.c_str(), nullptr);
    ASSERT_TRUE(WriteFileBytes(path::Join(utils, L"a.dll"), "abc"));
    ASSERT_TRUE(WriteFileBytes(path::Join(utils, L"b.dll"), "defgh"));
    // Not listed and not signed: the user's own file stays, and so does its folder.
    ASSERT_TRUE(WriteFileBytes(path::Join(installDir_, L"\u6211\u7684\u58c1\u7eb8.jpg"), "1234567"));

    RunToEnd(&callback_);
    std::string log = Log();
    size_t batch = log.find("start create runonce bat");
    size_t summary = log.find("removal summary: files removed 2, folders removed 1, scheduled for restart ");
    size_t report = log.find("re unistinfo ret=");
    ASSERT_NE(summary, std::string::npos) << log;
    EXPECT_LT(batch, summary);
    EXPECT_LT(summary, report);
    EXPECT_NE(log.find(", kept as not the product's 1, bytes freed 8", summary), std::string::npos) << log;
    EXPECT_TRUE(path::Exists(path::Join(installDir_, L"\u6211\u7684\u58c1\u7eb8.jpg")));
}

TEST_F(Engine, DetachDuringTheRunDropsLaterNotificationsButTheRemovalGoesOn) {
    std::wstring file = path::Join(installDir_, L"config.set");
    ASSERT_TRUE(WriteFileBytes(file, "[auto_run]\r\nopen=1\r\n"));
    callback_.detachAtProgress = 5;
    task_.StartUninstall(&callback_);
    // No real end arrives after a detach: wait for the worker through the log instead.
    HANDLE never = callback_.RealEndEvent();
    // The run's last line: the worker is done reporting when it appears.
    for (int i = 0; i < 900 && Log().find("re unistinfo ret=") == std::string::npos; ++i) PumpUntil(never, 100);
    ASSERT_NE(Log().find("re unistinfo ret="), std::string::npos);

    EXPECT_EQ(callback_.progress, (std::vector<int>{1, 4, 5}));
    EXPECT_EQ(std::count(callback_.events.begin(), callback_.events.end(), L"end"), 0);
    EXPECT_EQ(callback_.realEndThread, 0u);
    EXPECT_FALSE(path::Exists(file)) << "the removal continued after the detach";
}

TEST_F(Engine, RunWithoutCallbackPerformsEveryStep) {
    std::wstring file = path::Join(installDir_, L"lumdesk.exe");
    ASSERT_TRUE(WriteFileBytes(file, "MZ"));
    task_.StartUninstall(nullptr);
    HANDLE never = callback_.RealEndEvent();
    for (int i = 0; i < 900 && Log().find("re unistinfo ret=") == std::string::npos; ++i) PumpUntil(never, 100);
    EXPECT_NE(Log().find("re unistinfo ret="), std::string::npos);
    EXPECT_FALSE(path::Exists(file));
}

TEST(UninstallTask, GameCentreFlagNeedsTheVendorAndInstallDirNeedsRoom) {
    CUninstallTask task;
    task.SetUninstallGameCenter(1);
    EXPECT_FALSE(task.Engine().UninstallsGameCenter()) << "no effect before the vendor check found tapis";
    task.Engine().SetGameCenterVendor(1);
    task.SetUninstallGameCenter(1);
    EXPECT_TRUE(task.Engine().UninstallsGameCenter());

    task.SetInstallDir(L"C:\\Lumora");
    wchar_t exact[9] = L"untouch";
    task.GetInstallDir(exact, 9);  // 9 characters need 10 with the terminator
    EXPECT_STREQ(exact, L"untouch");
    wchar_t room[10] = {};
    task.GetInstallDir(room, 10);
    EXPECT_STREQ(room, L"C:\\Lumora");
    EXPECT_TRUE(task.IsReady());
}

// ---------------------------------------------------------------------------
// A refused installation directory and an interrupted removal

namespace {

std::wstring WindowsDirectory() {
    wchar_t buffer[MAX_PATH + 1] = {};
    UINT length = ::GetWindowsDirectoryW(buffer, MAX_PATH + 1);
    return std::wstring(buffer, length);
}

}  // namespace

// The Windows directory, by any spelling, is not an installation to remove:
// the run is refused before its first step, so nothing is closed, written or
// deleted there, and the task tells the screens that the run was refused.
TEST_F(Engine, ADangerousInstallationDirectoryRefusesTheWholeRun) {
    std::wstring windows = WindowsDirectory();
    std::wstring config = path::Join(windows, L"config.set");
    std::wstring leftover = path::Join(windows, L"lumtest-canary.tmp");
    ASSERT_TRUE(WriteFileBytes(config, "[auto_run]\r\nopen=1\r\n"));
    ASSERT_TRUE(WriteFileBytes(leftover, "not the product's"));
    testing_support::CanaryFiles canaries(0);
    canaries.Watch(config);
    canaries.Watch(leftover);

    for (const std::wstring& spelling : {windows, L"\\\\?\\" + windows}) {
        // A task per run: the refusal comes before any step that needs the project.
        CUninstallTask task;
        RecordingCallback callback;
        callback.task = &task;
        task.SetInstallDir(spelling.c_str());
        task.StartUninstall(&callback);
        ASSERT_TRUE(PumpUntil(callback.RealEndEvent(), 120000)) << "the run did not end";
        EXPECT_TRUE(task.RunWasRefused());
        EXPECT_EQ(callback.events, (std::vector<std::wstring>{L"start", L"progress", L"end", L"real end"}));
        std::string log = Log();
        EXPECT_NE(log.find("refuse to uninstall from " + text::ToUtf8(spelling)), std::string::npos) << log;
        EXPECT_EQ(log.find("enter KillProcessesInInstallPath"), std::string::npos) << "nothing is closed or killed";
        EXPECT_EQ(log.find("start delete all files"), std::string::npos);
    }
    EXPECT_EQ(canaries.Changes(), "");
    ::DeleteFileW(config.c_str());
    ::DeleteFileW(leftover.c_str());

    // A sound directory runs as before.
    RunToEnd(&callback_);
    EXPECT_FALSE(task_.RunWasRefused());
}

namespace {

// Child role: engine-run INSTALLDIR STOPSTEP LOG. Runs the whole removal of
// INSTALLDIR and, when STOPSTEP names a step, ends the process the moment
// that step is reached, as a kill or a power cut would.
std::wstring g_stopAtStep;

void StopAtStep(const wchar_t* step) {
    if (g_stopAtStep == step) ::TerminateProcess(::GetCurrentProcess(), 9);
}

class RealEndEvent : public IUninstallCallback {
public:
    void OnUninstallStart() override {}
    void OnUninstallProgress(int) override {}
    void OnUninstallEnd() override {}
    void OnRealUninstallEnd() override { ::SetEvent(done.get()); }
    win::UniqueHandle done{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

int EngineRunRole(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    // As on the program's main thread: the project is read through COM.
    win::ComApartment com(COINIT_APARTMENTTHREADED);
    CSmartLogger::Process().SetLogPath(argv[2]);
    if (LoadSevenZipBesideProgram() != 0) return 3;
    std::wstring program = path::Join(testing_support::BuildDir(), L"Uninstall.exe");
    win::UniqueModule resources(
        ::LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    CUninstallTask task;
    if (!resources || !task.InitConfig(resources.get(), product::kSetupConfigResourceId,
                                       product::kSetupConfigResourceType, product::kSetupProjectFile)) {
        return 4;
    }
    task.SetInstallDir(argv[0]);
    g_stopAtStep = argv[1];
    CUninstaller::SetStepObserver(&StopAtStep);
    RealEndEvent end;
    task.StartUninstall(&end);
    return ::WaitForSingleObject(end.done.get(), 300000) == WAIT_OBJECT_0 ? 0 : 5;
}
testing_support::ChildRoleRegistrar g_engineRunRole(L"engine-run", &EngineRunRole);

// The product's keys that tell where it is and that list it among the
// installed programs; the removal run by a child process reads and deletes
// the real ones.
class ProductKeys {
public:
    explicit ProductKeys(const std::wstring& installDir) {
        win::UniqueRegKey appPaths, entry;
        ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, product::kAppPathsKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY,
                          nullptr, appPaths.put(), nullptr);
        ::RegSetValueExW(appPaths.get(), product::kInstallDirValue, 0, REG_SZ,
                         reinterpret_cast<const BYTE*>(installDir.c_str()),
                         static_cast<DWORD>((installDir.size() + 1) * sizeof(wchar_t)));
        std::wstring uninstaller = path::Join(installDir, product::kUninstallerFile);
        ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, product::kUninstallEntryKey, 0, nullptr, 0,
                          KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, entry.put(), nullptr);
        ::RegSetValueExW(entry.get(), L"UninstallString", 0, REG_SZ, reinterpret_cast<const BYTE*>(uninstaller.c_str()),
                         static_cast<DWORD>((uninstaller.size() + 1) * sizeof(wchar_t)));
    }
    ~ProductKeys() {
        ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, product::kAppPathsKey, KEY_WOW64_32KEY, 0);
        ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, product::kUninstallEntryKey, KEY_WOW64_32KEY, 0);
    }
    static bool InstallDirKnown() {
        return !registry::ReadString(HKEY_LOCAL_MACHINE, product::kAppPathsKey, product::kInstallDirValue, MAX_PATH,
                                     KEY_WOW64_32KEY).empty();
    }
    static bool Listed() {
        win::UniqueRegKey key;
        return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, product::kUninstallEntryKey, 0, KEY_READ | KEY_WOW64_32KEY,
                               key.put()) == ERROR_SUCCESS;
    }
};

}  // namespace

// Killed at any of these points, the removal leaves what a second run needs:
// the installation directory in the registry, the entry in the list of
// installed programs, the uninstaller and the 7-Zip library it copies. The
// second run then finishes the job.
TEST_F(Engine, AnInterruptedRemovalIsFinishedByTheNextRun) {
    const wchar_t* stops[] = {L"close and kill processes", L"delete all files", L"second uninstaller",
                              L"product registry"};
    std::wstring self = path::ModulePath();
    for (const wchar_t* stop : stops) {
        std::wstring dir = install_.Join(std::wstring(L"Resume ") + stop);
        for (const wchar_t* folder : {L"", L"\\Utils", L"\\skin"}) ::CreateDirectoryW((dir + folder).c_str(), nullptr);
        for (const wchar_t* file : {L"\\Uninstall.exe", L"\\lumdesk.exe", L"\\Utils\\7z.dll", L"\\Utils\\helper.dll",
                                    L"\\skin\\bg.png"}) {
            ASSERT_TRUE(WriteFileBytes(dir + file, "MZ"));
        }
        ProductKeys keys(dir);
        std::wstring childLog = logDir_.Join(L"child.log");
        auto run = [&](const wchar_t* stopAt) {
            testing_support::Child child = testing_support::StartChild(
                self, L"--role engine-run \"" + dir + L"\" \"" + stopAt + L"\" \"" + childLog + L"\"");
            return child.process ? child.Wait(300000) : -2;
        };

        EXPECT_EQ(run(stop), 9) << Narrow(stop);
        EXPECT_TRUE(ProductKeys::InstallDirKnown()) << Narrow(stop);
        EXPECT_TRUE(ProductKeys::Listed()) << Narrow(stop);
        EXPECT_TRUE(path::Exists(dir + L"\\Uninstall.exe")) << Narrow(stop);
        EXPECT_TRUE(path::Exists(dir + L"\\Utils\\7z.dll")) << Narrow(stop);

        EXPECT_EQ(run(L"-"), 0) << Narrow(stop);
        EXPECT_FALSE(path::Exists(dir)) << Narrow(stop) << ReadFileBytes(childLog);
        EXPECT_FALSE(ProductKeys::InstallDirKnown()) << Narrow(stop);
        EXPECT_FALSE(ProductKeys::Listed()) << Narrow(stop);
    }
}

// The debugger trace: every report is one "nProgress=%d" line, and repeats of
// one value travel together; a new value is written at once.
namespace {
std::vector<std::wstring> g_traceWrites;
void __stdcall RecordTrace(const wchar_t* text) { g_traceWrites.push_back(text); }
}  // namespace

TEST(ProgressTrace, RepeatsTravelTogetherAndANewValueIsWrittenAtOnce) {
    g_traceWrites.clear();
    {
        CProgressTrace trace(&RecordTrace);
        trace.Trace(10);
        EXPECT_EQ(g_traceWrites, (std::vector<std::wstring>{L"nProgress=10\n"}));
        trace.Trace(10);
        trace.Trace(10);
        EXPECT_EQ(g_traceWrites.size(), 1u) << "repeats wait";
        trace.Trace(11);
        EXPECT_EQ(g_traceWrites, (std::vector<std::wstring>{L"nProgress=10\n", L"nProgress=10\nnProgress=10\n",
                                                            L"nProgress=11\n"}));
        for (int i = 0; i < 1000; ++i) trace.Trace(11);
    }
    // Every line arrives, none above the bound, the last ones when the trace ends.
    std::wstring all;
    for (size_t i = 3; i < g_traceWrites.size(); ++i) {
        EXPECT_LE(g_traceWrites[i].size(), CProgressTrace::kMaxPendingChars);
        all += g_traceWrites[i];
    }
    std::wstring expected;
    for (int i = 0; i < 1000; ++i) expected += L"nProgress=11\n";
    EXPECT_EQ(all, expected);
    EXPECT_GT(g_traceWrites.size(), 4u);
}
