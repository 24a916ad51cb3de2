/*
 * Runs the uninstaller process from start to end. Run sets up COM, the locale and the module,
 * parses the command line and stops early for a caller that CheckCaller refuses. It then checks
 * the single-instance mutex and takes one of three paths. If another instance holds the mutex, it
 * shows a message. Without the copy switch it calls FirstLaunch, which relaunches from a temporary
 * copy. With the copy switch it calls UninstallOrRestore. The copy path reads the installation
 * directory, runs the restore (/K) or the uninstall UI, then deletes its own temporary folder.
 * Every path past the caller check ends in Teardown.
 */
#include "app/StartUp.h"

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <cwctype>
#include <locale.h>

#include "base/ProductFacts.h"
#include "ui/toolkit/AppModule.h"
#include "app/CallerCheck.h"
#include "app/CommandParser.h"
#include "app/HandOverToken.h"
#include "app/Relaunch.h"
#include "base/InstanceMutex.h"
#include "base/RunMode.h"
#include "base/SmartLogger.h"
#include "base/PathUtil.h"
#include "base/Registry.h"
#include "base/SystemLibrary.h"
#include "base/WebAddress.h"
#include "base/WinHandle.h"
#include "engine/FileRemoval.h"
#include "engine/PathSafety.h"
#include "engine/ProductRestore.h"
#include "engine/UninstallTask.h"
#include "net/NetLibrary.h"
#include "net/Statistic.h"
#include "net/UninstallFeedbackConfig.h"
#include "net/UpLoadMgr.h"
#include "ui/screens/MainWnd.h"
#include "ui/screens/MessageBox.h"
#include "ui/toolkit/FontChooser.h"
#include "ui/toolkit/ResInitializer.h"


namespace {

// The longest the end of a run waits for reports still on their way.
constexpr DWORD kFailurePauseMs = 3000;

using InitCommonControlsExFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);

}  // namespace

// Any other code gives an empty string.
std::wstring StartUpMessageText(int code) {
    switch (code) {
        case 2: return L"卸载程序已被破坏，请重新下载安装后再进行卸载";
        case 3: return L"7z.dll文件破坏，请重新下载安装后进行卸载";
        default: return std::wstring();
    }
}

std::wstring ReadInstallDirectory() {
    // Read into a 260-character buffer: at most 259 characters and the terminator.
    return registry::ReadString(HKEY_LOCAL_MACHINE, product::kAppPathsKey, product::kInstallDirValue, MAX_PATH - 1, KEY_WOW64_32KEY);
}

int CStartUp::Run(HINSTANCE instance, const wchar_t* commandLine) {
    InitializeProcess(instance);

    std::wstring logPath = path::TempDirectory();
    if (!logPath.empty()) CSmartLogger::Process().SetLogPath(path::Join(logPath, product::kLogFileName));

    std::wstring line = commandLine ? commandLine : L"";
    CCommandParser* parser = CCommandParser::Instance();
    // Without the parser no switch can be read, so the process ends at once with exit code 1.
    if (!parser) ::ExitProcess(1);
    parser->Parse(line);
    // The token is masked, so the log never holds the value that authorises a silent run.
    WriteLog(L"uninstaller started, cmd[%s]", MaskHandOverToken(line).c_str());

    // A refused caller returns before GDI+, resources or the mutex are touched, so Teardown is
    // skipped.
    if (!CheckCaller()) {
        WriteLog(L"illegal call");
        return 0;
    }

    gdiplus_.Start();
    if (CFontChooser* fonts = CFontChooser::Instance()) fonts->ChooseFace();
    // Static, so it is built once and lives for the whole process. Teardown frees its resources
    // through resources_.
    static ResInitializer skinResources(instance);
    resources_ = &skinResources;
    SetSilentRun(parser->IsSilent());

    if (!CInstanceMutex::Process().Check()) {
        WriteLog(L"CheckSingleInstance failed, exit");
        ShowMessageBox(L"安装或卸载程序已经在运行,点击“确定”退出", kMessageOk);
    } else if (!parser->HasSwitch(product::kCopySwitch)) {
        FirstLaunch(line);
    } else {
        UninstallOrRestore(instance);
    }
    Teardown();
    return 0;
}

void CStartUp::InitializeProcess(HINSTANCE instance) {
    com_.emplace(COINIT_APARTMENTTHREADED);
    ::DefWindowProcW(nullptr, 0, 0, 0);
    // Resolved at run time. When comctl32 does not export it, the common controls are not
    // initialised and start-up goes on.
    if (auto init = win::SystemFunction<InitCommonControlsExFn>(L"comctl32.dll", "InitCommonControlsEx")) {
        INITCOMMONCONTROLSEX controls = {sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
        init(&controls);
    }
    // Set before Parse runs, because the parser's upper-casing with _wcsupr depends on the current
    // locale.
    _wsetlocale(LC_ALL, L"chs");
    CAppModule::Process().Init(instance);
}

void CStartUp::SetUpStatistics() {
    if (CStatistic* statistic = CStatistic::Instance()) statistic->SetUpProduct();
}

void CStartUp::SendAction(const wchar_t* action, const std::wstring& extra) {
    if (CStatistic* statistic = CStatistic::Instance())
        statistic->SendAction(action, extra.empty() ? nullptr : extra.c_str(), false);
}

void CStartUp::FirstLaunch(const std::wstring& commandLine) {
    SetUpStatistics();
    // A result of 0, whatever the cause, offers the re-download.
    if (Relaunch(commandLine) == 0) OfferRedownload();
}

void CStartUp::OfferRedownload() {
    // Only a Yes answer opens the download address.
    if (ShowMessageBox(StartUpMessageText(2), kMessageYesNo) == kMessageResultYes)
        web::OpenWebAddress(product::kInstallerDownloadUrl);
}

void CStartUp::PauseAfterFailure() {
    // The failure report runs on a thread of its own: it gets its time to
    // leave before the process ends, and no more.
    CStatistic::WaitForPendingReports(kFailurePauseMs);
}

void CStartUp::UninstallOrRestore(HINSTANCE instance) {
    installDir_ = ReadInstallDirectory();
    // A missing value gives an empty path, so this check also catches an unreadable registry value
    // and stops with the damaged-uninstaller message.
    if (!path::DirectoryExists(installDir_)) {
        ShowMessageBox(StartUpMessageText(2), kMessageOk);
        return;
    }
    UninstallTask().SetInstallDir(installDir_.c_str());
    if (CStatistic* statistic = CStatistic::Instance())
        statistic->SetVer(path::Join(installDir_, product::kMainExecutable).c_str());
    std::wstring ownDirectory = path::ModuleDirectory();
    ::SetCurrentDirectoryW(ownDirectory.c_str());

    if (CCommandParser::Instance()->HasSwitch(L"/K")) {
        // The restore writes into the installation directory: never into a
        // place that must not be changed (the removal refuses those itself).
        std::wstring why = WhyProtectedDirectory(installDir_);
        // An empty reason means the directory is not protected.
        if (why.empty()) RunRestore(installDir_);
        else WriteLog(L"refuse to restore into %s: %s", installDir_.c_str(), why.c_str());
    } else {
        RunUninstall(instance);
    }

    if (UninstallFeedbackConfig* options = UninstallFeedbackConfig::Instance()) options->Release();
    // Runs after both the restore and the uninstall, and after the feedback options are released,
    // so the folder is removed last.
    DeleteOwnTemporaryCopy(ownDirectory);
}

namespace {
std::wstring LongForm(const std::wstring& path) {
    wchar_t buffer[1024] = {};
    DWORD length = ::GetLongPathNameW(path.c_str(), buffer, 1024);
    // Falls back to the input when the call fails or the long form needs 1024 characters or more.
    // In that case the call returns the required size, which is not less than 1024.
    return length > 0 && length < 1024 ? std::wstring(buffer, length) : path;
}
}  // namespace

bool IsTemporaryCopyFolder(const std::wstring& directory) {
    // "<temp>\{XXXXXXXX-XXXX-xxxx-XXXX-XXXXXXXXXXXX}.tmp", as the relaunch makes it.
    std::wstring temp = path::TempDirectory();
    if (temp.empty() ||
        !text::EqualsNoCase(LongForm(path::Parent(directory)), LongForm(path::Parent(temp + L"x"))))
        return false;
    std::wstring name = path::FileName(directory);
    // 42 characters = "{" + 36 GUID characters + "}.tmp". Indices 1 to 36 hold the GUID, and the
    // dashes of its 8-4-4-4-12 form fall at 9, 14, 19 and 24.
    if (name.size() != 42 || name.front() != L'{' || name.compare(37, 5, L"}.tmp") != 0) return false;
    for (size_t i = 1; i < 37; ++i) {
        bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? name[i] != L'-' : !iswxdigit(name[i])) return false;
    }
    return true;
}

void CStartUp::DeleteOwnTemporaryCopy(const std::wstring& ownDirectory) {
    // Only the copy that the relaunch made in the temporary directory deletes
    // its folder; a run started elsewhere (the installation directory itself,
    // for a restore) never deletes the folder it runs from.
    if (!IsTemporaryCopyFolder(ownDirectory)) {
        WriteLog(L"not a temporary copy, [%s] kept", ownDirectory.c_str());
        return;
    }
    DeleteDirectoryTree(ownDirectory);
}

void CStartUp::RunUninstall(HINSTANCE instance) {
    LoadSharedNetLibrary();
    if (UninstallFeedbackConfig* options = UninstallFeedbackConfig::Instance()) options->RequestOptions(installDir_);
    SetUpStatistics();
    SendAction(L"uninstall_1", std::wstring());

    // A non-zero code names the failure. Only codes 2 and 3 have message texts.
    int check = UninstallTask().PreInitCheck();
    if (check != 0) {
        WriteLog(L"pre init check failed, ret = %d", check);
        ShowMessageBox(StartUpMessageText(check), kMessageOk);
        wchar_t extra[128];
        _snwprintf(extra, 128, L"&%s=PreInitCheck:%d", product::kStatisticsKey, check);
        // _snwprintf leaves no terminator when the text is truncated, so the last element is set
        // by hand.
        extra[127] = L'\0';
        SendAction(L"unist_init_fail", extra);
        // Waits at most kFailurePauseMs (3000 ms) for the failure report before the process ends.
        PauseAfterFailure();
        return;
    }

    if (!UninstallTask().InitConfig(instance, product::kSetupConfigResourceId, product::kSetupConfigResourceType,
                                   product::kSetupProjectFile)) {
        WriteLog(L"init config failed, exit");
        OfferRedownload();
        // Shown to the user first, then reported, and the report gets its bounded pause.
        SendAction(L"unist_init_fail", std::wstring(L"&") + product::kStatisticsKey + L"=InitConfigFaile");
        PauseAfterFailure();
        return;
    }
    RunUserInterface();
}

void CStartUp::RunUserInterface() {
    CAppModule& module = CAppModule::Process();
    CMessageLoop loop;
    module.AddMessageLoop(&loop);
    {
        CMainWnd mainWindow(UninstallTask());
        // A removal that the engine refused to start (a dangerous folder, no
        // product there) must not be reported or shown as done.
        mainWindow.Progress().SetRunOutcomeSource([] { return !UninstallTask().RunWasRefused(); });
        // The loop runs only when the window exists. Either way the loop is removed below, after
        // the window's scope has ended.
        if (mainWindow.Create(nullptr, nullptr, WS_POPUP, 0)) loop.Run();
        else WriteLog(L"main window could not be created, error %u", static_cast<unsigned>(::GetLastError()));
    }
    module.RemoveMessageLoop();
    CUpLoadMgr* uploads = CUpLoadMgr::Instance();
    // The last steps' reports and the questionnaire's answer may still be on
    // their way (the windows are gone already): they get a bounded time.
    const DWORD start = ::GetTickCount();
    // Polls every 20 ms until no upload is pending and the reports are done, for at most 3000 ms
    // from start. Unsigned tick subtraction keeps the elapsed time correct across a GetTickCount
    // wrap.
    while ((uploads && uploads->PendingUploads() > 0) || !CStatistic::WaitForPendingReports(0)) {
        if (::GetTickCount() - start >= kFailurePauseMs) break;
        ::Sleep(20);
    }
    // Shut down after the wait ends, whether the uploads finished or the time ran out.
    if (uploads) uploads->Shutdown();
}

void CStartUp::Teardown() {
    // The mutex is released first, so the next instance is not held back while the rest is torn
    // down.
    CInstanceMutex::Process().ReleaseAll();
    if (resources_) resources_->FreeAll();
    CAppModule::Process().Term();
    com_.reset();
    gdiplus_.Shutdown();
}
