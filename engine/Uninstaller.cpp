/*
 * Runs the product's removal on the worker thread as a fixed table of steps, each a member
 * function that RunSteps calls in order. Run first reads the main program's version and the
 * partner id. DoUninstall then checks the installation directory and picks either the full table
 * or the short refused one. Start, progress and end reach the screens through CUIThreadWindow by
 * small bind objects. The bulk deletion feeds per-file progress back through OnFileDeleted. The
 * last notification, NotifyRealEnd, is called on the worker under the lock that DetachCallback
 * also takes.
 */
#include "engine/Uninstaller.h"

#include <windows.h>
#include <shlobj.h>

#include <cwctype>

#include "base/ProductFacts.h"
#include "base/SmartLogger.h"
#include "base/PathUtil.h"
#include "base/Registry.h"
#include "base/WinHandle.h"
#include "config/SetupConfig.h"
#include "engine/CompanionPrograms.h"
#include "engine/DriverControl.h"
#include "engine/HomePageHelper.h"
#include "engine/Autorun.h"
#include "engine/ProductRegistry.h"
#include "engine/Shortcuts.h"
#include "engine/ProcessShutdown.h"
#include "engine/PathSafety.h"
#include "engine/RemovalTally.h"
#include "engine/RunOnceBatch.h"
#include "base/UIThreadWindow.h"
#include "net/UninstallReport.h"
#include "sysinfo/SystemChecks.h"

namespace {

constexpr int kCountFailedTotal = 200;

// A notification for the user-interface thread: a member function of the engine
// without or with one int argument, invoked there through CUIThreadWindow.
template <typename T>
class mf_bind_t final : public ISimpleBind {
public:
    // Only the object and member pointers are kept. Each bind is a local on the worker's stack, so
    // InvokeSync must be finished with it before the calling step returns.
    mf_bind_t(T* object, void (T::*method)()) : object_(object), method_(method) {}
    void Invoke() override { (object_->*method_)(); }

private:
    T* object_;
    void (T::*method_)();
};

template <typename T>
class mf_bind_t_1 final : public ISimpleBind {
public:
    // The argument is stored by value, so the percent sent is the one fixed when the bind was
    // built.
    mf_bind_t_1(T* object, void (T::*method)(int), int argument)
        : object_(object), method_(method), argument_(argument) {}
    void Invoke() override { (object_->*method_)(argument_); }

private:
    T* object_;
    void (T::*method_)(int);
    int argument_;
};

// Returns empty when the shell call fails. Each caller tests for empty before deleting, so a
// relative path built from an empty root is never removed.
std::wstring RoamingAppData() {
    wchar_t buffer[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer))) return std::wstring();
    return buffer;
}

}  // namespace

// One row of a step table: a name for the observer, an optional progress value and the member to
// call.
struct CUninstaller::Step {
    const wchar_t* name;  // what the step does, for the reader of the table
    int progress;  // reported before the action; 0 for none
    // Called through this by RunSteps, so each action works on the engine's own fields.
    void (CUninstaller::*action)();
};

// The removal, in its fixed order. Each step is best-effort: it logs what it
// could not do and the next one follows. What a second run needs to finish an
// interrupted one stays until the files are gone: the product's registry keys
// (the installation directory, the entry in the list of installed programs)
// and the uninstaller with the 7-Zip library it copies for its run.
const CUninstaller::Step CUninstaller::kSteps[] = {
    {L"notify start", 0, &CUninstaller::NotifyStart},
    {L"start call program", 1, &CUninstaller::StartCallPrograms},
    {L"uninstall programs", 0, &CUninstaller::CallUninstallPrograms},
    {L"rundll unregistrations", 0, &CUninstaller::CallRundllUnregistrations},
    {L"game centre", 0, &CUninstaller::UninstallGameCenter},
    {L"plug-in task", 0, &CUninstaller::StartPluginTask},
    {L"run_list companions", 0, &CUninstaller::RunRegistryRunList},
    {L"file_pe companions", 0, &CUninstaller::RunRegistryFilePe},
    {L"start close all processes", 4, &CUninstaller::StartCloseProcesses},
    {L"close and kill processes", 0, &CUninstaller::CloseProcesses},
    {L"processes closed", 5, &CUninstaller::NoAction},
    {L"wallpaper helper Uninst", 0, &CUninstaller::CallWallpaperHelperUninst},
    {L"desktop shortcuts", 0, &CUninstaller::RemoveDesktopShortcuts},
    {L"start menu shortcuts", 6, &CUninstaller::RemoveStartMenuShortcuts},
    {L"cef cache", 0, &CUninstaller::RemoveCefCache},
    {L"application data", 0, &CUninstaller::RemoveAppData},
    {L"files by registry", 7, &CUninstaller::RemoveFilesByRegistryLists},
    {L"autorun", 8, &CUninstaller::RemoveAutorun},
    {L"registry keys follow the files", 9, &CUninstaller::NoAction},
    {L"home-page helper", 0, &CUninstaller::UninstallHomePageHelper},
    {L"protection drivers", 0, &CUninstaller::RemoveProtectionDrivers},
    {L"delete all files", 0, &CUninstaller::DeleteAllFiles},
    {L"second uninstaller", 0, &CUninstaller::RemoveSecondUninstallerCopy},
    {L"dynamic-wallpaper driver", 0, &CUninstaller::RemoveDynamicWallpaperDriver},
    {L"temporary files", 0, &CUninstaller::DeleteTemporaryFiles},
    {L"product registry", 0, &CUninstaller::RemoveRegistry},
    {L"uninstall registry", 0, &CUninstaller::DeleteUninstallRegistry},
    {L"uninstaller files", 0, &CUninstaller::RemoveUninstallerFiles},
    {L"runonce batch", 98, &CUninstaller::CreateRunOnce},
    {L"removal summary", 0, &CUninstaller::LogRemovalSummary},
    {L"complete", 100, &CUninstaller::NoAction},
    {L"notify end", 0, &CUninstaller::NotifyEnd},
    {L"uninstall report", 0, &CUninstaller::ReportUninstall},
    {L"notify real end", 0, &CUninstaller::NotifyRealEnd},
};

// A refused installation directory: nothing is closed, written or deleted;
// the screens are told the run started and ended and learn the refusal from
// the task.
const CUninstaller::Step CUninstaller::kRefusedSteps[] = {
    {L"notify start", 0, &CUninstaller::NotifyStart},
    {L"complete", 100, &CUninstaller::NoAction},
    {L"notify end", 0, &CUninstaller::NotifyEnd},
    {L"notify real end", 0, &CUninstaller::NotifyRealEnd},
};

namespace {
// One observer for the whole process, not for each engine. It is a plain pointer read by the
// worker without a lock, so it is set before a run starts.
CUninstaller::StepObserver g_stepObserver = nullptr;
}  // namespace

// Hands back the old observer so a test can put it back when it is done.
CUninstaller::StepObserver CUninstaller::SetStepObserver(StepObserver observer) {
    StepObserver previous = g_stepObserver;
    g_stepObserver = observer;
    return previous;
}

// config_ may be null. Steps that dereference it test it first; the others pass the pointer on as
// it is.
CUninstaller::CUninstaller(CSetupConfig* config) : config_(config) {}

// callback_ is replaced even when Start does nothing because a run is in progress, so that run
// reports to the new callback.
void CUninstaller::StartUninstall(IUninstallCallback* callback) {
    callback_ = callback;
    worker_.Start(nullptr, this);
}

// The lock keeps this from clearing the pointer in the middle of NotifyRealEnd, the one
// notification that reads it on the worker.
void CUninstaller::DetachCallback() {
    _BaseModule::CAutoLocker hold(lock_);
    callback_ = nullptr;
}

// Honoured only when the vendor flag is exactly 1. Otherwise the value stays as it was (0 by
// default), and the game-centre step passes false.
void CUninstaller::SetUninstallGameCenter(int uninstall) {
    if (gameCenterVendor_ == 1) uninstallGameCenter_ = uninstall;
}

// The argument is unused. version_ and pid_ are gathered here because ReportUninstall sends them
// after the files and registry keys are gone.
int CUninstaller::Run(void*) {
    std::wstring version;
    // An unreadable version leaves version_ empty rather than keeping a previous run's text.
    version_ = GetFileVersionText(path::Join(installDir_, product::kMainExecutable).c_str(), version) ? version : L"";
    std::wstring pid = registry::ReadString(HKEY_CURRENT_USER, product::kProductUserKey, product::kPartnerIdValue,
                                            MAX_PATH - 1, 0, true);
    // An empty registry value leaves pid_ unchanged.
    if (!pid.empty()) pid_ = text::Trim(pid);
    DoUninstall();
    return 0;
}

void CUninstaller::DoUninstall() {
    // An empty reason means the directory may be emptied. refusal_ is assigned in both cases, so a
    // completed run clears an earlier reason.
    std::wstring why = WhyProtectedDirectory(installDir_);
    refusal_ = why;
    if (!why.empty()) {
        WriteLog(L"refuse to uninstall from %s: %s", installDir_.c_str(), why.c_str());
        outcome_ = Outcome::Refused;
        // The element count comes from the array size: 4 rows here.
        RunSteps(kRefusedSteps, sizeof(kRefusedSteps) / sizeof(kRefusedSteps[0]));
        return;
    }
    outcome_ = Outcome::Completed;
    // The tally is reset only for a full run, so LogRemovalSummary counts this run alone.
    removal_tally::Reset();
    RunSteps(kSteps, sizeof(kSteps) / sizeof(kSteps[0]));
}

// For each row the observer sees the name first, then any progress is sent, then the action runs.
// For example, "start close all processes" shows 4 before its log line.
void CUninstaller::RunSteps(const Step* steps, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const Step& step = steps[i];
        if (g_stepObserver) g_stepObserver(step.name);
        // The outcome is known to the screens by the time the end is sent.
        if (step.progress != 0) ReportProgress(step.progress);
        (this->*step.action)();
    }
}

// The trace keeps the raw value, but the screen is capped at 99. The "complete" row's 100 appears
// as 99, so only the end notification tells the screens the run is over.
void CUninstaller::ReportProgress(int percent) {
    trace_.Trace(percent);
    mf_bind_t_1<CUninstaller> call(this, &CUninstaller::SendProgress, percent < 100 ? percent : 99);
    CUIThreadWindow::InvokeSync(call);
}

// Maps bulk deletion onto 10..98 as share*88+10, truncated. For example, 100 of 400 entries gives
// 0.25*88+10 = 32. With a total of 0 the share is 1, giving 98.
void CUninstaller::OnFileDeleted() {
    ++deletedCount_;
    // The clamp keeps extra callbacks past the announced total from going above 98.
    if (deletedCount_ > totalCount_) deletedCount_ = totalCount_;
    float share = totalCount_ > 0 ? static_cast<float>(deletedCount_) / static_cast<float>(totalCount_) : 1.0f;
    int percent = static_cast<int>(share * 88.0f + 10.0f);
    // A value the screen already shows is not sent again: a large installation
    // would otherwise cost one cross-thread send per file.
    if (percent == lastFilePercent_) {
        // Repeated values are still traced, so the trace holds every callback.
        trace_.Trace(percent);
        return;
    }
    lastFilePercent_ = percent;
    ReportProgress(percent);
}

// The sent notifications run on the user-interface thread, as DetachCallback
// does, so they read the callback pointer without the lock.
void CUninstaller::SendStart() {
    // A detached callback is null here, and the notification is dropped.
    if (callback_) callback_->OnUninstallStart();
}
void CUninstaller::SendProgress(int percent) {
    if (callback_) callback_->OnUninstallProgress(percent);
}
void CUninstaller::SendEnd() {
    if (callback_) callback_->OnUninstallEnd();
}

// The worker waits until the screens have handled the start before the first step runs.
void CUninstaller::NotifyStart() {
    mf_bind_t<CUninstaller> call(this, &CUninstaller::SendStart);
    CUIThreadWindow::InvokeSync(call);
}

// Only logs; its table row carries progress 1.
void CUninstaller::StartCallPrograms() { WriteLog(L"start call program"); }
void CUninstaller::CallUninstallPrograms() { CallProgramOnUninst(config_, installDir_); }
void CUninstaller::CallRundllUnregistrations() {
    // Guarded because the config is dereferenced here.
    if (config_) RundllUnRegisterOnUnInst(*config_, installDir_);
}
// The :: prefix selects the free function; without it the call would name this member and recurse.
// The same holds for the other ::-qualified calls below.
void CUninstaller::UninstallGameCenter() { ::UninstallGameCenter(installDir_, uninstallGameCenter_ == 1); }
void CUninstaller::StartPluginTask() { pluginTask_.StartTask(installDir_); }
void CUninstaller::RunRegistryRunList() { CallRunListCompanions(installDir_); }
void CUninstaller::RunRegistryFilePe() { CallFilePeCompanions(installDir_); }
// Only logs; its table row reports 4 before the close that follows.
void CUninstaller::StartCloseProcesses() { WriteLog(L"start close all processes"); }
void CUninstaller::CloseProcesses() { CloseAllPrograms(config_, installDir_); }
void CUninstaller::CallWallpaperHelperUninst() { ::CallWallpaperHelperUninst(installDir_); }

void CUninstaller::RemoveDesktopShortcuts() {
    WriteLog(L"remove desktop shortcuts");
    ::RemoveDesktopShortcuts();
}

void CUninstaller::RemoveStartMenuShortcuts() {
    WriteLog(L"remove start menu shortcuts");
    ::RemoveStartMenuShortcuts();
}

// Runs whether or not application data is to be removed, and logs even when no cache existed.
void CUninstaller::RemoveCefCache() {
    std::wstring roaming = RoamingAppData();
    std::wstring cache = path::Join(path::Join(roaming, product::kUserDataFolder), L"cef_cache");
    if (!roaming.empty() && path::DirectoryExists(cache)) DeleteDirectoryTree(cache);
    WriteLog(L"remove cef cache");
}

// Deletes the whole user-data folder, the cache folder included, only when the user asked for it.
void CUninstaller::RemoveAppData() {
    if (!removeAppData_) return;
    WriteLog(L"remove appdata");
    std::wstring roaming = RoamingAppData();
    std::wstring data = path::Join(roaming, product::kUserDataFolder);
    if (!roaming.empty() && path::DirectoryExists(data)) DeleteDirectoryTree(data);
}

// Both registry lists share leftovers_, the list that CreateRunOnce later turns into its batch.
void CUninstaller::RemoveFilesByRegistryLists() {
    WriteLog(L"remove file by registry");
    RemoveFilesByRegistry(installDir_, product::kFileListKey, leftovers_);
    RemoveFilesByRegistry(installDir_, product::kFilePeKey, leftovers_);
}

void CUninstaller::RemoveRegistry() {
    WriteLog(L"remove registry");
    ::RemoveProductRegistry(config_);
}

void CUninstaller::RemoveAutorun() {
    WriteLog(L"remove autorun");
    ::RemoveAutorun(installDir_);
}

// Logs "Delete uninstall registry" after the removal itself.
void CUninstaller::DeleteUninstallRegistry() { ::DeleteUninstallRegistry(); }

void CUninstaller::UninstallHomePageHelper() { RunUninstallDesk(installDir_); }
void CUninstaller::RemoveProtectionDrivers() { ::RemoveProtectionDrivers(); }

// The uninstaller, its legacy name and the copied archive library. This list is handed to the bulk
// deletion, and the same paths are removed later in RemoveUninstallerFiles.
std::vector<std::wstring> CUninstaller::UninstallerFiles() const {
    std::vector<std::wstring> files;
    for (const wchar_t* name : {product::kUninstallerFile, product::kLegacyUninstallerFile,
                                product::kInstalledSevenZip}) {
        files.push_back(path::Join(installDir_, name));
    }
    return files;
}

// *this is passed as the progress sink, so SetTotalCount and OnFileDeleted drive the 10..98 range.
// Without a config the root list is null.
void CUninstaller::DeleteAllFiles() {
    WriteLog(L"start delete all files in %s", installDir_.c_str());
    DeleteAllFilesInDir(installDir_, config_ ? config_->GetRootDirList() : nullptr, leftovers_, *this,
                        UninstallerFiles());
    WriteLog(L"end delete all files in %s", installDir_.c_str());
}

// Runs after the registry keys are gone and before the batch is written, so whatever cannot be
// deleted here still reaches leftovers_.
void CUninstaller::RemoveUninstallerFiles() {
    for (const std::wstring& file : UninstallerFiles()) {
        DWORD attributes = ::GetFileAttributesW(file.c_str());
        // Skips paths that are missing or that name a directory.
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        // Logs only the deletions that succeeded.
        if (DeleteOneFile(file, leftovers_)) WriteLog(L"Delete File: %s", file.c_str());
    }
    // "Utils" was kept for the 7-Zip library alone.
    RemoveEmptyFolder(path::Parent(path::Join(installDir_, product::kInstalledSevenZip)));
}

void CUninstaller::RemoveSecondUninstallerCopy() { RemoveSecondUninstaller(); }

// Reports 97 on its own, apart from the table's progress column.
void CUninstaller::RemoveDynamicWallpaperDriver() {
    WriteLog(L"start uninstall RivirezirezoDO.");
    ReportProgress(97);
    ::RemoveDynamicWallpaperDriver();
}

void CUninstaller::DeleteTemporaryFiles() { DeleteByExtension(installDir_, L".tmp"); }

// Runs after every step that fills leftovers_, so the batch covers everything left behind.
void CUninstaller::CreateRunOnce() {
    WriteLog(L"start create runonce bat");
    CreateRunOnceBat(leftovers_, installDir_);
}

// Reads the tally that DoUninstall reset at the start of this run.
void CUninstaller::LogRemovalSummary() {
    WriteLog(L"%s", removal_tally::SummaryLine(removal_tally::Snapshot()).c_str());
}

// The trace is flushed before the screens react to the end.
void CUninstaller::NotifyEnd() {
    trace_.Flush();
    mf_bind_t<CUninstaller> call(this, &CUninstaller::SendEnd);
    CUIThreadWindow::InvokeSync(call);
}

// Runs after NotifyEnd, so the screens have the end before the report goes out. The result is
// logged as 0 or 1.
void CUninstaller::ReportUninstall() {
    bool reported = ::ReportUninstall("set", pid_.c_str(), version_.c_str());
    WriteLog(L"re unistinfo ret=%lu", static_cast<unsigned long>(reported));
}

// Runs on the worker, not through CUIThreadWindow, and so takes the lock that DetachCallback uses.
void CUninstaller::NotifyRealEnd() {
    _BaseModule::CAutoLocker hold(lock_);
    if (callback_) callback_->OnRealUninstallEnd();
}
