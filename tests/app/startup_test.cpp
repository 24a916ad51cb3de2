// The built Uninstall.exe, run for real in each of its modes, with a private
// temporary directory (so a private log) and the product's App Paths value set
// by the test.
#include <windows.h>
#include <aclapi.h>
#include <tlhelp32.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "app/CommandParser.h"
#include "app/HandOverToken.h"
#include "app/Relaunch.h"
#include "app/StartUp.h"
#include "base/InstanceMutex.h"
#include "base/ProtectedFolder.h"
#include "base/SmartLogger.h"
#include "support/LogCapture.h"
#include "base/PathUtil.h"
#include "net/TextCodec.h"
#include "base/WinHandle.h"
#include "support/TestSupport.h"
#include "support/WindowDriver.h"
#include "netlib/TestService.h"

using testing_support::Child;
using testing_support::ScopedTempDir;
using testing_support::StartChild;

namespace {

const wchar_t kAppPaths[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Kelwpapp.exe";
const wchar_t kDialogClass[] = L"#32770";
const wchar_t kMainClass[] = L"KelWallPaperSetupMainWnd";
constexpr DWORD kWaitMs = 20000;

std::wstring Uninstaller() { return path::Join(testing_support::BuildDir(), L"Uninstall.exe"); }

// How many statistics reports of an action the web service has received.
size_t ReportsOf(const std::string& action) {
    size_t count = 0;
    for (const std::string& request : testing_support::TestService::Requests("/tapis"))
        if (request.find("\"" + action + "\"") != std::string::npos) ++count;
    return count;
}

// Sets (or removes) the product's installation-directory value for one test and
// puts the previous state back afterwards. On the real key: the uninstaller
// runs as a child process, which no registry override (RegistryOverride.h) reaches.
class InstallPathValue {
public:
    InstallPathValue() {
        Open();
        wchar_t buffer[1024] = {};
        DWORD size = sizeof(buffer) - sizeof(wchar_t), type = 0;
        hadValue_ = ::RegQueryValueExW(key_.get(), L"path", nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                                       &size) == ERROR_SUCCESS;
        previous_ = buffer;
    }
    ~InstallPathValue() {
        if (hadValue_) Set(previous_);
        else Remove();
    }
    void Set(const std::wstring& value) {
        Open();  // an uninstall run may have deleted the key
        ::RegSetValueExW(key_.get(), L"path", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    void Remove() {
        Open();
        ::RegDeleteValueW(key_.get(), L"path");
    }
    std::wstring Get() const {
        wchar_t buffer[1024] = {};
        DWORD size = sizeof(buffer) - sizeof(wchar_t), type = 0;
        if (::RegQueryValueExW(key_.get(), L"path", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
                ERROR_SUCCESS ||
            type != REG_SZ)
            return std::wstring();
        return buffer;
    }

private:
    void Open() {
        ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kAppPaths, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr,
                          key_.put(), nullptr);
    }

    win::UniqueRegKey key_;
    bool hadValue_ = false;
    std::wstring previous_;
};

class StartUp : public ::testing::Test {
protected:
    Child Launch(const std::wstring& arguments) {
        return StartChild(Uninstaller(), arguments, {{L"TEMP", temp_.path()}, {L"TMP", temp_.path()}});
    }
    std::string Log() const { return testing_support::ReadFileBytes(temp_.Join(L"tapis_uninst.log")); }
    static bool Contains(const std::string& log, const char* text) { return log.find(text) != std::string::npos; }
    static size_t Count(const std::string& log, const std::string& text) {
        size_t count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
        return count;
    }

    // Waits for the child's message box, checks its text and presses a button.
    void Answer(const Child& child, const wchar_t* expectedText, int button) {
        HWND dialog = window_driver::WaitForWindow(kDialogClass, child.id, kWaitMs);
        ASSERT_NE(dialog, nullptr) << "no message box appeared";
        EXPECT_EQ(window_driver::DialogText(dialog), expectedText);
        window_driver::PressButton(dialog, button);
    }

    ScopedTempDir temp_;
    ScopedTempDir install_;
    InstallPathValue installPath_;
};

}  // namespace

TEST_F(StartUp, CopyWithoutAnInstallationDirectoryShowsTheDamagedMessage) {
    for (bool exists : {false, true}) {
        if (exists) installPath_.Set(install_.Join(L"missing"));
        else installPath_.Remove();
        Child child = Launch(L"/READYUNINSTALL");
        Answer(child, L"卸载程序已被破坏，请重新下载安装后再进行卸载", IDOK);
        EXPECT_EQ(child.Wait(kWaitMs), 0);
    }
}

TEST_F(StartUp, SecondInstanceIsRefusedAndRaisesTheRunningWindow) {
    installPath_.Set(install_.path());
    Child first = Launch(L"/readyuninstall");  // switches match regardless of case
    HWND mainWindow = window_driver::WaitForWindow(kMainClass, first.id, kWaitMs);
    ASSERT_NE(mainWindow, nullptr);

    Child second = Launch(L"/READYUNINSTALL");
    Answer(second, L"安装或卸载程序已经在运行,点击“确定”退出", IDOK);
    EXPECT_EQ(second.Wait(kWaitMs), 0);
    EXPECT_TRUE(Contains(Log(), "CheckSingleInstance failed, exit"));
    EXPECT_TRUE(Contains(Log(), "main window: raised by another instance"));

    ::PostMessageW(mainWindow, WM_CLOSE, 0, 0);
    EXPECT_EQ(first.Wait(kWaitMs), 0);
    std::string log = Log();
    EXPECT_TRUE(Contains(log, "CMainWnd::OnClose finish"));

    // The mutex was released with the window: a new run starts normally.
    Child third = Launch(L"/READYUNINSTALL");
    HWND again = window_driver::WaitForWindow(kMainClass, third.id, kWaitMs);
    ASSERT_NE(again, nullptr);
    ::PostMessageW(again, WM_CLOSE, 0, 0);
    EXPECT_EQ(third.Wait(kWaitMs), 0);
}

TEST_F(StartUp, RestoreRunLoadsNeitherNetworkLibraryNorSetupProject) {
    installPath_.Set(install_.path());
    ASSERT_FALSE(testing_support::TestService::BaseUrl().empty()) << "LUMORA_TEST_SERVICE is not set";
    size_t reportsBefore = ReportsOf("uninstall_1");
    Child child = Launch(L"/READYUNINSTALL /K");
    EXPECT_EQ(child.Wait(kWaitMs), 0);
    std::string log = Log();
    EXPECT_TRUE(Contains(log, "restore: ")) << log;
    EXPECT_FALSE(Contains(log, "network library"));
    EXPECT_FALSE(Contains(log, "setup project"));
    EXPECT_EQ(ReportsOf("uninstall_1"), reportsBefore) << "a restore run reports nothing";
}

// A restore writes the product's switch into "config.set" and registers its
// autostart: never into a place that must not be changed.
TEST_F(StartUp, RestoreIntoAProtectedPlaceIsRefused) {
    wchar_t windows[MAX_PATH + 1] = {};
    ::GetWindowsDirectoryW(windows, MAX_PATH + 1);
    std::wstring config = path::Join(windows, L"config.set");
    ASSERT_FALSE(path::Exists(config));
    installPath_.Set(windows);
    Child child = Launch(L"/READYUNINSTALL /K");
    EXPECT_EQ(child.Wait(kWaitMs), 0);
    std::string log = Log();
    EXPECT_TRUE(Contains(log, "refuse to restore into ")) << log;
    EXPECT_FALSE(path::Exists(config)) << "nothing written there";
    ::DeleteFileW(config.c_str());
}

TEST_F(StartUp, SilentRunsWithoutAuthorisationAreRefusedBeforeAnythingElse) {
    installPath_.Set(install_.path());
    const std::wstring valid = MakeHandOverToken();
    ASSERT_FALSE(valid.empty());
    const std::wstring otherMachine = MakeHandOverToken(L"0123456789abcdef0123456789abcdef");
    struct Case {
        std::wstring arguments;
        const char* expectedLine;
    } cases[] = {
        // First launch: this test program is not signed by a trusted publisher.
        {L"/S", "parent process = "},
        {L"/s", "parent process = "},
        // Copy without a hand-over token, with a forged one, one made on
        // another machine, or a valid one overridden by a later forged one.
        {L"/S /READYUNINSTALL", "illegal call"},
        {L"/S /READYUNINSTALL /CHK=", "illegal call"},
        {L"/S /READYUNINSTALL /CHK=Zm9yZ2VkdG9rZW4=", "illegal call"},
        {L"/S /READYUNINSTALL /CHK=" + otherMachine, "illegal call"},
        {L"/s /readyuninstall /chk=" + valid + L" /CHK=Zm9yZ2VkdG9rZW4=", "illegal call"},
    };
    for (const Case& c : cases) {
        ::DeleteFileW(temp_.Join(L"tapis_uninst.log").c_str());
        Child child = Launch(c.arguments);
        EXPECT_EQ(child.Wait(kWaitMs), 0) << c.arguments;
        std::string log = Log();
        EXPECT_TRUE(Contains(log, c.expectedLine)) << log;
        EXPECT_TRUE(Contains(log, "illegal call")) << log;
        EXPECT_FALSE(Contains(log, "CheckSingleInstance")) << log;
    }
}

TEST_F(StartUp, SilentCopyWithThisMachinesTokenRunsWithoutAsking) {
    const std::wstring valid = MakeHandOverToken();
    // Switches in any case; a repeated switch counts with its last value.
    for (const std::wstring& arguments : {L"/S /READYUNINSTALL /CHK=" + valid,
                                          L"/s /S /readyuninstall /chk=Zm9yZ2VkdG9rZW4= /Chk=" + valid}) {
        // The run before removed the (empty) installation directory and the product's key.
        ::CreateDirectoryW(install_.path().c_str(), nullptr);
        installPath_.Set(install_.path());
        ::DeleteFileW(temp_.Join(L"tapis_uninst.log").c_str());
        Child child = Launch(arguments);
        EXPECT_EQ(child.Wait(kWaitMs), 0) << arguments;
        std::string log = Log();
        EXPECT_FALSE(Contains(log, "illegal call")) << log;
        EXPECT_TRUE(Contains(log, "CMainWnd::OnClose finish")) << log;
        EXPECT_FALSE(Contains(log, text::ToUtf8(valid).c_str())) << "the token is never logged";
    }
}

// The whole run through the real program: the main window starts the removal,
// which deletes what the root-directory list names and keeps the user's file.
TEST_F(StartUp, UninstallRunRemovesListedEntriesAndKeepsUserFiles) {
    std::wstring product = install_.Join(L"Lumora");
    ::CreateDirectoryW(product.c_str(), nullptr);
    ::CreateDirectoryW(path::Join(product, L"Utils").c_str(), nullptr);
    ASSERT_TRUE(testing_support::WriteFileBytes(path::Join(product, L"config.set"), "[auto_run]\r\nopen=1\r\n"));
    ASSERT_TRUE(testing_support::WriteFileBytes(path::Join(product, L"Utils\\helper.dll"), "MZ"));
    ASSERT_TRUE(testing_support::WriteFileBytes(path::Join(product, L"my notes.txt"), "keep me"));
    installPath_.Set(product);
    size_t reportsBefore = ReportsOf("uninstall_1");

    Child child = Launch(L"/READYUNINSTALL");
    using window_driver::Screen;
    HWND window = window_driver::WaitForScreen(child.id, Screen::kMain, kWaitMs);
    ASSERT_NE(window, nullptr);
    // "继续卸载", then "卸载", then "完成" on the end page.
    window_driver::ClickAt(window, RECT{320, 418, 416, 453});
    HWND question = window_driver::WaitForScreen(child.id, Screen::kQuestionnaire, kWaitMs);
    ASSERT_NE(question, nullptr);
    window_driver::ClickAt(question, RECT{416, 307, 512, 339});
    HWND progress = window_driver::WaitForScreen(child.id, Screen::kProgress, kWaitMs);
    ASSERT_NE(progress, nullptr);
    ASSERT_TRUE(window_driver::WaitUntil([&] { return Contains(Log(), "uninstall end callback"); }, kWaitMs));
    window_driver::ClickAt(progress, RECT{123, 170, 419, 211});
    EXPECT_EQ(child.Wait(kWaitMs), 0);

    std::string log = Log();
    EXPECT_TRUE(Contains(log, "setup config loaded")) << log;
    EXPECT_TRUE(Contains(log, "start delete all files in ")) << log;
    EXPECT_TRUE(Contains(log, "File NOT exists in xml: MY NOTES.TXT")) << log;
    EXPECT_TRUE(Contains(log, "re unistinfo ret=")) << log;
    EXPECT_FALSE(path::Exists(path::Join(product, L"config.set")));
    EXPECT_FALSE(path::Exists(path::Join(product, L"Utils")));
    EXPECT_TRUE(path::Exists(path::Join(product, L"my notes.txt")));
    EXPECT_EQ(ReportsOf("uninstall_1"), reportsBefore + 1);
}

// Only the relaunch's copy folder is ever deleted as "the program's own folder".
TEST(TemporaryCopy, FolderIsRecognisedOnlyByItsPlaceAndShape) {
    std::wstring temp = path::TempDirectory();
    struct Case {
        std::wstring directory;
        bool isCopy;
    } cases[] = {
        {temp + L"{5A1F0C2E-7B3D-4e8e-A521-86DD34FF011F}.tmp", true},
        {temp + L"{5a1f0c2e-7b3d-4e8e-a521-86dd34ff011f}.TMP", false},
        {temp + L"{5A1F0C2E-7B3D-4e8e-A521-86DD34FF011F}.tmp\\Utils", false},
        {temp + L"{5A1F0C2E7B3D-4e8e-A521-86DD34FF011F-}.tmp", false},
        {temp + L"{5A1F0C2E-7B3D-4e8e-A521-86DD34FF011G}.tmp", false},
        {temp + L"Lumora", false},
        {L"C:\\Program Files (x86)\\Lumora", false},
        {L"C:\\{5A1F0C2E-7B3D-4e8e-A521-86DD34FF011F}.tmp", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsTemporaryCopyFolder(c.directory), c.isCopy) << c.directory;
}

TEST(HandOverToken, OnlyTheSameKeyOpensIt) {
    std::wstring token = MakeHandOverToken(L"0123456789abcdef0123456789abcdef");
    EXPECT_FALSE(token.empty());
    EXPECT_TRUE(VerifyHandOverToken(token, L"0123456789abcdef0123456789abcdef"));
    EXPECT_FALSE(VerifyHandOverToken(token, L"fedcba9876543210fedcba9876543210")) << "another machine";
    EXPECT_FALSE(VerifyHandOverToken(L"", L"0123456789abcdef0123456789abcdef"));
    EXPECT_FALSE(VerifyHandOverToken(L"not base64!", L"0123456789abcdef0123456789abcdef"));
    // The decrypted text is compared without regard to case.
    EXPECT_TRUE(VerifyHandOverToken(EncryptTextW(L"HushNow", L"k"), L"k"));
}

// The program imports only libraries that the loader takes from the system's
// known DLLs; a DLL planted beside it in a temporary folder is never loaded.
TEST(Hardening, ImportsOnlyKnownSystemLibraries) {
    std::string image = testing_support::ReadFileBytes(Uninstaller());
    ASSERT_GT(image.size(), 0x400u);
    auto u32 = [&](size_t at) { return *reinterpret_cast<const uint32_t*>(image.data() + at); };
    auto u16 = [&](size_t at) { return *reinterpret_cast<const uint16_t*>(image.data() + at); };
    size_t pe = u32(0x3C);
    size_t sections = pe + 24 + u16(pe + 20);
    int sectionCount = u16(pe + 6);
    uint32_t importRva = u32(pe + 24 + 104);  // data directory 1 of a PE32 optional header
    auto fileOffset = [&](uint32_t rva) -> size_t {
        for (int i = 0; i < sectionCount; ++i) {
            size_t s = sections + i * 40;
            uint32_t va = u32(s + 12), size = u32(s + 8), raw = u32(s + 20);
            if (rva >= va && rva < va + size) return raw + (rva - va);
        }
        return 0;
    };
    const std::string known[] = {"kernel32.dll", "user32.dll",  "gdi32.dll",  "advapi32.dll", "shell32.dll",
                                 "shlwapi.dll",  "ole32.dll",   "oleaut32.dll", "msvcrt.dll", "ws2_32.dll"};
    int imported = 0;
    for (size_t entry = fileOffset(importRva); u32(entry + 12) != 0; entry += 20) {
        std::string name = image.c_str() + fileOffset(u32(entry + 12));
        for (char& c : name) c = static_cast<char>(tolower(c));
        EXPECT_NE(std::find(std::begin(known), std::end(known), name), std::end(known)) << name;
        ++imported;
    }
    EXPECT_GT(imported, 3);
}

// --- The relaunch: a launch from the installation directory makes the
// temporary copy and starts it.

namespace {

constexpr DWORD kChainWaitMs = 90000;

std::wstring StartUpTestData(const wchar_t* name) {
    return path::Join(path::Join(testing_support::BuildDir(), L"testdata\\startup"), name);
}

bool CopyFileTo(const std::wstring& source, const std::wstring& target) {
    ::CreateDirectoryW(path::Parent(target).c_str(), nullptr);
    return ::CopyFileW(source.c_str(), target.c_str(), FALSE) != FALSE;
}

// A Lumora installation in a scratch folder, as the installer lays it out: the
// uninstaller, the libraries the copy takes along, two entries the setup
// project lists, and a file of the user's own.
class Installation {
public:
    explicit Installation(const std::wstring& uninstaller = Uninstaller()) : dir_(root_.Join(L"Lumora")) {
        const std::wstring build = testing_support::BuildDir();
        ::CreateDirectoryW(dir_.c_str(), nullptr);
        ok_ = CopyFileTo(uninstaller, Join(L"Uninstall.exe")) &&
              CopyFileTo(path::Join(build, L"7z.dll"), Join(L"Utils\\7z.dll")) &&
              CopyFileTo(path::Join(build, L"DarIR.dll"), Join(L"wallpaperhelper\\DarIR.dll")) &&
              testing_support::WriteFileBytes(Join(L"Utils\\NOXBasic.dll"), "MZ support library") &&
              testing_support::WriteFileBytes(Join(L"Utils\\helper.dll"), "MZ") &&
              testing_support::WriteFileBytes(Join(L"config.set"), "[auto_run]\r\nopen=1\r\n") &&
              testing_support::WriteFileBytes(Join(L"my notes.txt"), "keep me");
    }
    bool ok() const { return ok_; }
    const std::wstring& dir() const { return dir_; }
    std::wstring Join(const std::wstring& name) const { return path::Join(dir_, name); }

private:
    ScopedTempDir root_;
    std::wstring dir_;
    bool ok_ = false;
};

// Waits up to `timeoutMs` for the process with the id to end; true when it
// has (or is gone already).
bool WaitForProcessEnd(DWORD processId, DWORD timeoutMs) {
    win::UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, processId));
    return !process || ::WaitForSingleObject(process.get(), timeoutMs) == WAIT_OBJECT_0;
}

// The running process of the copy in `folder`, if any: the first launch has
// started it by the time it ends, so a copy that is not found has ended.
DWORD RunningCopy(const std::wstring& folder) {
    win::UniqueFile snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = snapshot && ::Process32FirstW(snapshot.get(), &entry); more;
         more = ::Process32NextW(snapshot.get(), &entry)) {
        win::UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        wchar_t image[1024] = {};
        DWORD length = 1024;
        if (process && ::QueryFullProcessImageNameW(process.get(), 0, image, &length) &&
            text::EqualsNoCase(image, path::Join(folder, L"Uninstall.exe")))
            return entry.th32ProcessID;
    }
    return 0;
}

// Ends a copy that a failed test left running (a message box would hold it).
void EndRunningCopy(const std::wstring& folder) {
    if (DWORD id = folder.empty() ? 0 : RunningCopy(folder)) {
        win::UniqueHandle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
        if (process && ::TerminateProcess(process.get(), 1)) ::WaitForSingleObject(process.get(), kWaitMs);
    }
}

// The relaunch's copy folders in `temp`: GUID-named folders with an
// uninstaller inside (the copy unpacks its setup project into others).
std::vector<std::wstring> CopyFolders(const std::wstring& temp) {
    std::vector<std::wstring> folders;
    WIN32_FIND_DATAW data;
    win::UniqueFind find(::FindFirstFileW(path::Join(temp, L"{*}.tmp").c_str(), &data));
    if (!find) return folders;
    do {
        std::wstring folder = path::Join(temp, data.cFileName);
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            path::IsExistingFile(path::Join(folder, L"Uninstall.exe")))
            folders.push_back(folder);
    } while (::FindNextFileW(find.get(), &data));
    return folders;
}

// Every file and folder below `root`, relative to it.
std::set<std::wstring> ListTree(const std::wstring& root, const std::wstring& prefix = std::wstring()) {
    std::set<std::wstring> entries;
    WIN32_FIND_DATAW data;
    win::UniqueFind find(::FindFirstFileW(path::Join(root, L"*").c_str(), &data));
    if (!find) return entries;
    do {
        std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        entries.insert(prefix + name);
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            for (const std::wstring& inner : ListTree(path::Join(root, name), prefix + name + L"\\"))
                entries.insert(inner);
    } while (::FindNextFileW(find.get(), &data));
    return entries;
}

// The system's list of deletions and renames at the next restart: pairs of
// paths, each pair one entry.
class PendingRenames {
public:
    PendingRenames() {
        ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                        KEY_QUERY_VALUE | KEY_SET_VALUE, key_.put());
        std::vector<wchar_t> buffer(1 << 17);
        DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t)) - 2 * sizeof(wchar_t), type = 0;
        if (!key_ || ::RegQueryValueExW(key_.get(), kValue, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                                        &size) != ERROR_SUCCESS)
            return;
        const wchar_t* end = buffer.data() + size / sizeof(wchar_t);
        for (const wchar_t* entry = buffer.data(); entry < end; entry += wcslen(entry) + 1) strings_.push_back(entry);
    }
    bool Names(const std::wstring& folder) const {
        for (const std::wstring& text : strings_)
            if (!text.empty() && text.find(path::FileName(folder)) != std::wstring::npos) return true;
        return false;
    }
    // Takes out the pairs whose source lies in `folder` (test clean-up).
    void Forget(const std::wstring& folder) {
        if (!Names(folder)) return;
        std::vector<wchar_t> kept;
        for (size_t i = 0; i + 1 < strings_.size(); i += 2) {
            if (strings_[i].find(path::FileName(folder)) != std::wstring::npos) continue;
            for (size_t j : {i, i + 1}) {
                kept.insert(kept.end(), strings_[j].begin(), strings_[j].end());
                kept.push_back(L'\0');
            }
        }
        if (kept.empty()) {
            ::RegDeleteValueW(key_.get(), kValue);
        } else {
            kept.push_back(L'\0');
            ::RegSetValueExW(key_.get(), kValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(kept.data()),
                             static_cast<DWORD>(kept.size() * sizeof(wchar_t)));
        }
    }

private:
    static constexpr const wchar_t* kValue = L"PendingFileRenameOperations";
    win::UniqueRegKey key_;
    std::vector<std::wstring> strings_;
};

// True when the copy folder is gone or waits in the list of deletions at the
// next restart; either way it is then removed, and forgotten by that list.
bool GoneOrScheduled(const std::wstring& folder) {
    PendingRenames pending;
    bool result = !path::Exists(folder) || pending.Names(folder);
    pending.Forget(folder);
    testing_support::RemoveTree(folder);
    return result;
}

// The statistics reports of "uninstall_from" whose query holds `extra`.
size_t LaunchReportsWith(const std::string& extra) {
    size_t count = 0;
    for (const std::string& request : testing_support::TestService::Requests("/tapis"))
        if (request.find("\"uninstall_from\"") != std::string::npos && request.find(extra) != std::string::npos)
            ++count;
    return count;
}

// Wine keeps no DACLs on files: it maps the one given at creation onto the
// Unix mode (only the owner, the program's own user, keeps any access) and
// makes up a DACL from the mode when asked.
bool RunningUnderWine() {
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

std::vector<BYTE> OwnUserSid() {
    win::UniqueHandle token;
    std::vector<BYTE> sid;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return sid;
    std::vector<BYTE> buffer(512);
    DWORD size = 0;
    if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size))
        return sid;
    PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    sid.assign(static_cast<BYTE*>(user), static_cast<BYTE*>(user) + ::GetLengthSid(user));
    return sid;
}

std::vector<BYTE> WellKnownSid(WELL_KNOWN_SID_TYPE type) {
    std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
    DWORD size = static_cast<DWORD>(sid.size());
    if (!::CreateWellKnownSid(type, nullptr, sid.data(), &size)) return {};
    sid.resize(size);
    return sid;
}

// A folder's or file's DACL, read back from the file system.
struct AccessRules {
    bool readable = false;
    bool protectedFromParent = false;
    std::wstring sddl;
    int privilegedFullControl = 0;  // allow entries with full control for a privileged trustee
    int entriesForOthers = 0;       // entries of any kind for anyone else
    int changeRightsForOthers = 0;  // of those, allow entries that let them change the object
};

AccessRules ReadAccessRules(const std::wstring& target) {
    AccessRules rules;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(target.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                nullptr, &descriptor) != ERROR_SUCCESS)
        return rules;
    win::UniqueLocal owner(descriptor);
    rules.readable = dacl != nullptr;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(descriptor, &control, &revision);
    rules.protectedFromParent = (control & SE_DACL_PROTECTED) != 0;
    LPWSTR text = nullptr;
    if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                               &text, nullptr)) {
        rules.sddl = text;
        ::LocalFree(text);
    }
    std::vector<std::vector<BYTE>> privileged = {WellKnownSid(WinLocalSystemSid),
                                                 WellKnownSid(WinBuiltinAdministratorsSid)};
    if (RunningUnderWine()) privileged.push_back(OwnUserSid());
    const DWORD changeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                               FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(dacl, i, &ace)) continue;
        auto* entry = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        bool allow = entry->Header.AceType == ACCESS_ALLOWED_ACE_TYPE;
        bool isPrivileged = false;
        for (std::vector<BYTE>& sid : privileged)
            if (!sid.empty() && ::EqualSid(&entry->SidStart, sid.data())) isPrivileged = true;
        if (isPrivileged) {
            if (allow && (entry->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS) ++rules.privilegedFullControl;
            continue;
        }
        ++rules.entriesForOthers;
        if (allow && (entry->Mask & changeRights)) ++rules.changeRightsForOthers;
    }
    return rules;
}

// The copy folder: full control for SYSTEM and Administrators, no entry for
// anyone else, nothing inherited from the temporary directory.
void ExpectAdminOnlyFolder(const std::wstring& folder) {
    AccessRules rules = ReadAccessRules(folder);
    SCOPED_TRACE(testing::Message() << "DACL of " << text::ToUtf8(folder) << ": " << text::ToUtf8(rules.sddl));
    ASSERT_TRUE(rules.readable);
    EXPECT_EQ(rules.entriesForOthers, 0);
    EXPECT_EQ(rules.privilegedFullControl, 2);
    // Wine reports no inheritance flags of its own.
    if (!RunningUnderWine()) {
        EXPECT_TRUE(rules.protectedFromParent);
    }
}

// A file made inside it: nobody but SYSTEM and Administrators may change it.
void ExpectOnlyAdminsMayChange(const std::wstring& file) {
    AccessRules rules = ReadAccessRules(file);
    SCOPED_TRACE(testing::Message() << "DACL of " << text::ToUtf8(file) << ": " << text::ToUtf8(rules.sddl));
    ASSERT_TRUE(rules.readable);
    EXPECT_EQ(rules.changeRightsForOthers, 0);
}

class Relaunch : public StartUp {
protected:
    Child LaunchFrom(const std::wstring& program, const std::wstring& arguments) {
        return StartChild(program, arguments, {{L"TEMP", temp_.path()}, {L"TMP", temp_.path()}});
    }
    // Silently, as the product's installer starts an uninstaller: from a signed program.
    Child LaunchSilentlyFrom(const std::wstring& program, const std::wstring& arguments) {
        return StartChild(StartUpTestData(L"installer_stand_in.exe"), L"\"" + program + L"\" " + arguments,
                          {{L"TEMP", temp_.path()}, {L"TMP", temp_.path()}});
    }
    // The position of `text` in the log, or npos.
    size_t LogPosition(const std::string& text, size_t from = 0) const { return Log().find(text, from); }
};

}  // namespace

TEST(CopyCommandLine, AddsTheCopysSwitchesAsArgumentsOfTheirOwn) {
    struct Case {
        std::wstring received;
        bool silent;
        std::wstring expected;
    } cases[] = {
        {L"", false, L"  /READYUNINSTALL"},
        {L"/K /x=1", false, L"/K /x=1  /READYUNINSTALL"},
        {L"/S", true, L"/S  /READYUNINSTALL  /CHK=dG9rZW4="},
        {L"/s /S", true, L"/s /S  /READYUNINSTALL  /CHK=dG9rZW4="},
        // An open quotation is closed, or the copy would take itself for a first launch.
        {L"\"C:\\Program Files", false, L"\"C:\\Program Files\"  /READYUNINSTALL"},
        {L"/S /x=\"a b", true, L"/S /x=\"a b\"  /READYUNINSTALL  /CHK=dG9rZW4="},
        // One that no closing mark can end (the mark would be escaped): no copy.
        {L"/x \"a\\", false, L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CopyCommandLine(c.received, c.silent, c.silent ? L"dG9rZW4=" : L""), c.expected)
            << text::ToUtf8(c.received);
}

TEST(HandOverToken, IsNeverWrittenToTheLog) {
    struct Case {
        std::wstring line, logged;
    } cases[] = {
        {L"/S  /READYUNINSTALL  /CHK=q1+/w2==", L"/S  /READYUNINSTALL  /CHK=\u2026"},
        {L"/chk=abc /x", L"/chk=\u2026 /x"},
        {L"\"/CHK=a b\" /y", L"\"/CHK=\u2026 /y"},
        {L"/CHK=a /Chk=b", L"/CHK=\u2026 /Chk=\u2026"},
        {L"/x=/CHK=a /READYUNINSTALL", L"/x=/CHK=a /READYUNINSTALL"},
        {L"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(MaskHandOverToken(c.line), c.logged) << text::ToUtf8(c.line);
}

TEST(ParentReport, NamesTheParentWithoutItsExtension) {
    struct Case {
        std::wstring path, name;
    } cases[] = {
        {L"C:\\Windows\\explorer.exe", L"explorer"},
        {L"C:\\Setup\\lumora.setup.exe", L"lumora.setup"},
        {L"C:\\Tools\\launcher", L""},  // no dot in the name
        {L"explorer.exe", L""},         // no backslash
        {L"C:\\Dot.dir\\tool", L""},
        {L"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(LaunchedFromName(c.path), c.name) << text::ToUtf8(c.path);
}

// The copy folder is made by the relaunch itself, protected from its first
// moment, and held in place until the copy runs.
TEST(RelaunchCopyFolder, IsAdminOnlyFromItsCreationAndCannotBeMovedWhilePrepared) {
    testing_support::LogCapture log;
    Installation installation;
    ASSERT_TRUE(installation.ok());
    ScopedTempDir temp;
    std::wstring folder;
    {
        CRelaunch relaunch({installation.dir(), temp.path(), GuidSource()});
        ASSERT_TRUE(relaunch.PrepareCopy(installation.dir()));
        folder = relaunch.CopyFolder();
        ExpectAdminOnlyFolder(folder);
        ExpectOnlyAdminsMayChange(path::Join(folder, L"Uninstall.exe"));
        ExpectOnlyAdminsMayChange(path::Join(folder, L"Utils\\NOXBasic.dll"));
        EXPECT_FALSE(::MoveFileW(folder.c_str(), temp.Join(L"elsewhere").c_str()))
            << "the folder could be swapped before the copy starts";
    }
    EXPECT_TRUE(::MoveFileW(folder.c_str(), temp.Join(L"elsewhere").c_str())) << ::GetLastError();
    std::printf("copy folder DACL as read back: %s\n",
                text::ToUtf8(ReadAccessRules(temp.Join(L"elsewhere")).sddl).c_str());

    // The check tells: a folder made without the protection lets others in.
    std::wstring plain = temp.Join(L"plain");
    ASSERT_TRUE(::CreateDirectoryW(plain.c_str(), nullptr));
    EXPECT_GT(ReadAccessRules(plain).entriesForOthers, 0) << text::ToUtf8(ReadAccessRules(plain).sddl);
}

TEST(RelaunchCopyFolder, TakesOnlyAFolderItMadeItself) {
    testing_support::LogCapture log;
    Installation installation;
    ASSERT_TRUE(installation.ok());
    ScopedTempDir temp;
    const GUID taken = {0x5A1F0C2E, 0x7B3D, 0x4E8E, {0xA5, 0x21, 0x86, 0xDD, 0x34, 0xFF, 0x01, 0x1F}};
    std::wstring existing = temp.Join(FormatTempGuidName(taken));
    ASSERT_TRUE(::CreateDirectoryW(existing.c_str(), nullptr));
    int guidsAsked = 0;
    CRelaunch relaunch({installation.dir(), temp.path(), [&](GUID& guid) {
                            ++guidsAsked;
                            guid = taken;
                            return true;
                        }});
    EXPECT_FALSE(relaunch.PrepareCopy(installation.dir()));
    EXPECT_EQ(guidsAsked, 10);
    EXPECT_TRUE(log.Has(L"relaunch: no copy folder could be made in [")) << log.Text();
    EXPECT_TRUE(ListTree(existing).empty()) << "nothing is copied into a folder made by someone else";
}

// A launch from the installation directory: the copy folder holds exactly the
// copy's files, the launch is reported, the copy starts with the switches and
// the first launch ends. With the "path" value missing, the uninstaller's own
// folder is taken when the product's main program lies beside it, and the
// value is written again.
TEST_F(Relaunch, FirstLaunchMakesTheCopyReportsAndStartsIt) {
    for (bool valueMissing : {false, true}) {
        SCOPED_TRACE(valueMissing ? "path value missing" : "path value set");
        Installation installation;
        ASSERT_TRUE(installation.ok());
        if (valueMissing) {
            installPath_.Remove();
            ASSERT_TRUE(CopyFileTo(path::Join(testing_support::BuildDir(), L"testdata\\signing\\signed.exe"),
                                   installation.Join(L"lumdesk.exe")));
        } else {
            installPath_.Set(installation.dir());
        }
        ::DeleteFileW(temp_.Join(L"tapis_uninst.log").c_str());
        const std::string report = "&ex1=startup_tests&ex2=" + text::ToUtf8(WindowsVersionText());
        size_t reportsBefore = LaunchReportsWith(report);

        Child first = LaunchFrom(installation.Join(L"Uninstall.exe"), L"/extra=1");
        EXPECT_EQ(first.Wait(kWaitMs), 0);
        HWND copyWindow = window_driver::WaitForWindow(kMainClass, 0, kWaitMs);
        ASSERT_NE(copyWindow, nullptr) << Log();
        DWORD copyId = 0;
        ::GetWindowThreadProcessId(copyWindow, &copyId);

        std::vector<std::wstring> folders = CopyFolders(temp_.path());
        ASSERT_EQ(folders.size(), 1u);
        const std::wstring& folder = folders[0];
        EXPECT_EQ(ListTree(folder), (std::set<std::wstring>{L"Uninstall.exe", L"DarIR.dll", L"7z.dll", L"Utils",
                                                            L"Utils\\NOXBasic.dll"}));
        struct Copied {
            const wchar_t *inCopy, *inInstallation;
        } copied[] = {{L"Uninstall.exe", L"Uninstall.exe"},
                      {L"DarIR.dll", L"wallpaperhelper\\DarIR.dll"},
                      {L"7z.dll", L"Utils\\7z.dll"},
                      {L"Utils\\NOXBasic.dll", L"Utils\\NOXBasic.dll"}};
        for (const Copied& c : copied)
            EXPECT_EQ(testing_support::ReadFileBytes(path::Join(folder, c.inCopy)),
                      testing_support::ReadFileBytes(installation.Join(c.inInstallation)))
                << text::ToUtf8(c.inCopy);
        ExpectAdminOnlyFolder(folder);
        EXPECT_EQ(LaunchReportsWith(report), reportsBefore + 1) << "no uninstall_from with " << report;
        if (valueMissing) {
            EXPECT_EQ(installPath_.Get(), installation.dir());
        }

        std::string log = Log();
        EXPECT_TRUE(Contains(log, "uninstaller started, cmd[/extra=1]")) << log;
        EXPECT_TRUE(Contains(log, "parent process path= ")) << log;
        EXPECT_TRUE(Contains(log, "uninstaller started, cmd[/extra=1  /READYUNINSTALL]")) << log;
        EXPECT_FALSE(Contains(log, "CheckSingleInstance failed")) << log;

        ::PostMessageW(copyWindow, WM_CLOSE, 0, 0);
        EXPECT_TRUE(WaitForProcessEnd(copyId, kWaitMs));
        EXPECT_TRUE(GoneOrScheduled(folder));
        EXPECT_TRUE(path::Exists(installation.Join(L"my notes.txt"))) << "closing the first window removes nothing";
    }
}

// Sets an environment variable of this process (and so of the programs it
// starts) for the scope's lifetime.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
        wchar_t buffer[1024] = {};
        DWORD length = ::GetEnvironmentVariableW(name, buffer, 1024);
        had_ = length > 0 && length < 1024;
        previous_ = buffer;
        ::SetEnvironmentVariableW(name, value.c_str());
    }
    ~ScopedEnvironmentVariable() { ::SetEnvironmentVariableW(name_, had_ ? previous_.c_str() : nullptr); }
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    const wchar_t* name_;
    bool had_ = false;
    std::wstring previous_;
};

// The single-instance mutex is handed over: this test process plays the first
// launch, holds the mutex and stays alive while its copy starts; the copy must
// find the mutex free and show its window.
TEST_F(Relaunch, CopyStartedWhileTheFirstLaunchRunsFindsTheMutexFree) {
    Installation installation;
    ASSERT_TRUE(installation.ok());
    installPath_.Set(installation.dir());
    ScopedEnvironmentVariable temp(L"TEMP", temp_.path()), tmp(L"TMP", temp_.path());
    ASSERT_TRUE(CCommandParser::Instance()->Parse(L""));
    ASSERT_TRUE(CInstanceMutex::Process().Check());
    win::ScopeExit release([] { CInstanceMutex::Process().ReleaseAll(); });

    CRelaunch relaunch;
    win::ScopeExit endCopy([&] { EndRunningCopy(relaunch.CopyFolder()); });
    EXPECT_EQ(relaunch.Run(L""), 1);
    HWND window = window_driver::WaitForWindow(kMainClass, 0, kWaitMs);
    ASSERT_NE(window, nullptr) << Log();
    EXPECT_FALSE(Contains(Log(), "CheckSingleInstance failed")) << Log();
    DWORD copyId = 0;
    ::GetWindowThreadProcessId(window, &copyId);
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitForProcessEnd(copyId, kWaitMs));
    EXPECT_TRUE(GoneOrScheduled(relaunch.CopyFolder()));
}

// Every way the copy can fail to start ends in the re-download offer, which a
// silent launch suppresses; nothing is removed.
TEST_F(Relaunch, FailuresOfferTheRedownloadUnlessSilent) {
    struct Case {
        const char* name;
        std::wstring uninstaller;       // the program placed in the installation
        const wchar_t* missing;         // a file taken out of the installation
        bool valueSet;                  // the "path" value names the installation
        const char* logLine;
    } cases[] = {
        {"directory unknown", Uninstaller(), nullptr, false,
         "relaunch: installation directory unknown and no lumdesk.exe beside the uninstaller"},
        {"uninstaller missing", Uninstaller(), L"Uninstall.exe", true, "relaunch: copy of ["},
        {"7z.dll missing", Uninstaller(), L"Utils\\7z.dll", true, "Utils\\7z.dll] failed"},
        {"copy unsigned", StartUpTestData(L"Uninstall-unsigned.exe"), nullptr, true, "relaunch: copy not started"},
    };
    for (bool silent : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (silent ? ", silent" : ""));
            Installation installation(c.uninstaller);
            ASSERT_TRUE(installation.ok());
            // Started from a copy of the same program elsewhere when the
            // installation lacks its uninstaller.
            ScopedTempDir elsewhere;
            std::wstring program = installation.Join(L"Uninstall.exe");
            if (c.missing) {
                if (std::wstring(c.missing) == L"Uninstall.exe") {
                    program = elsewhere.Join(L"Uninstall.exe");
                    ASSERT_TRUE(CopyFileTo(installation.Join(L"Uninstall.exe"), program));
                }
                ASSERT_TRUE(::DeleteFileW(installation.Join(c.missing).c_str()));
            }
            if (c.valueSet) installPath_.Set(installation.dir());
            else installPath_.Remove();
            ::DeleteFileW(temp_.Join(L"tapis_uninst.log").c_str());

            if (silent) {
                Child launcher = LaunchSilentlyFrom(program, L"/S");
                // A message box would hold the launch until the wait ran out.
                EXPECT_EQ(launcher.Wait(kWaitMs), 0);
            } else {
                Child first = LaunchFrom(program, L"");
                Answer(first, L"卸载程序已被破坏，请重新下载安装后再进行卸载", IDNO);
                EXPECT_EQ(first.Wait(kWaitMs), 0);
            }
            std::string log = Log();
            EXPECT_TRUE(Contains(log, c.logLine)) << log;
            EXPECT_EQ(Count(log, "================== Start Log:"), 1u) << "no copy may start: " << log;
            EXPECT_FALSE(Contains(log, "setup project")) << "a first launch never loads the setup project";
            EXPECT_TRUE(path::Exists(installation.Join(L"config.set")));
            for (const std::wstring& folder : CopyFolders(temp_.path())) testing_support::RemoveTree(folder);
        }
    }
}

// The whole chain as a person starts it from the program list: the first
// launch starts the copy, the user confirms in the copy's window, the listed
// product goes, the user's own file stays, and the copy's folder goes with
// the copy. One log holds both processes' shares in order.
TEST_F(Relaunch, InteractiveUninstallFromTheInstallationDirectory) {
    Installation installation;
    ASSERT_TRUE(installation.ok());
    installPath_.Set(installation.dir());

    Child first = LaunchFrom(installation.Join(L"Uninstall.exe"), L"");
    EXPECT_EQ(first.Wait(kWaitMs), 0);
    HWND window = window_driver::WaitForWindow(kMainClass, 0, kWaitMs);
    ASSERT_NE(window, nullptr) << Log();
    DWORD copyId = 0;
    ::GetWindowThreadProcessId(window, &copyId);
    std::vector<std::wstring> folders = CopyFolders(temp_.path());
    ASSERT_EQ(folders.size(), 1u);
    // 继续卸载, then 卸载 on the questionnaire, then 完成 on the end page.
    int height = window_driver::ClientSize(window).cy;
    window_driver::ClickAt(window, RECT{320, height - 50, 416, height - 15});
    HWND question = window_driver::WaitForScreen(copyId, window_driver::Screen::kQuestionnaire, kWaitMs);
    ASSERT_NE(question, nullptr) << Log();
    window_driver::ClickAt(question, RECT{416, 307, 512, 339});
    HWND progress = window_driver::WaitForScreen(copyId, window_driver::Screen::kProgress, kWaitMs);
    ASSERT_NE(progress, nullptr) << Log();
    ASSERT_TRUE(window_driver::WaitUntil([&] { return Contains(Log(), "uninstall end callback"); }, kChainWaitMs));
    window_driver::ClickAt(progress, RECT{123, 170, 419, 211});
    EXPECT_TRUE(WaitForProcessEnd(copyId, kChainWaitMs));

    EXPECT_FALSE(path::Exists(installation.Join(L"config.set")));
    EXPECT_FALSE(path::Exists(installation.Join(L"Utils")));
    EXPECT_TRUE(path::Exists(installation.Join(L"my notes.txt")));
    EXPECT_TRUE(GoneOrScheduled(folders[0]));

    size_t firstHeader = LogPosition("================== Start Log:");
    size_t firstStart = LogPosition("uninstaller started, cmd[]");
    size_t copyHeader = LogPosition("================== Start Log:", firstStart);
    size_t copyStart = LogPosition("uninstaller started, cmd[/READYUNINSTALL]");
    ASSERT_NE(copyStart, std::string::npos) << Log();
    EXPECT_LT(firstHeader, firstStart);
    EXPECT_LT(firstStart, copyHeader);
    EXPECT_LT(copyHeader, copyStart);
    EXPECT_NE(LogPosition("uninstall end callback", copyStart), std::string::npos);
}

// The whole chain as the product's installer starts it: "/S" from a signed
// program; the copy runs with the hand-over token, asks nothing and ends.
TEST_F(Relaunch, SilentUninstallFromASignedInstaller) {
    Installation installation;
    ASSERT_TRUE(installation.ok());
    installPath_.Set(installation.dir());
    size_t reportsBefore = LaunchReportsWith("&ex1=installer_stand_in&ex2=");

    Child launcher = LaunchSilentlyFrom(installation.Join(L"Uninstall.exe"), L"/s /S");
    EXPECT_EQ(launcher.Wait(kWaitMs), 0);
    std::vector<std::wstring> folders = CopyFolders(temp_.path());
    ASSERT_EQ(folders.size(), 1u) << Log();
    EXPECT_TRUE(WaitForProcessEnd(RunningCopy(folders[0]), kChainWaitMs));

    EXPECT_FALSE(path::Exists(installation.Join(L"config.set")));
    EXPECT_FALSE(path::Exists(installation.Join(L"Utils")));
    EXPECT_TRUE(path::Exists(installation.Join(L"my notes.txt")));
    EXPECT_TRUE(GoneOrScheduled(folders[0]));
    EXPECT_EQ(LaunchReportsWith("&ex1=installer_stand_in&ex2="), reportsBefore + 1);

    std::string log = Log();
    EXPECT_FALSE(Contains(log, "illegal call")) << log;
    size_t firstStart = LogPosition("uninstaller started, cmd[/s /S]");
    size_t copyHeader = LogPosition("================== Start Log:", firstStart);
    // "…" in code page 936 stands where the token was.
    size_t copyStart = LogPosition("uninstaller started, cmd[/s /S  /READYUNINSTALL  /CHK=\xA1\xAD]");
    ASSERT_NE(firstStart, std::string::npos) << log;
    ASSERT_NE(copyStart, std::string::npos) << log;
    EXPECT_LT(firstStart, copyHeader);
    EXPECT_LT(copyHeader, copyStart);
    EXPECT_NE(LogPosition("CMainWnd::OnClose finish", copyStart), std::string::npos) << log;
}

// The removal's companion library calls run in the uninstaller itself,
// started with its internal switch: it calls the export, logs the call into
// the log it is given, and answers by its exit code.
TEST(CompanionHelper, TheUninstallerCallsOneExportAndEnds) {
    ScopedTempDir dir;
    std::wstring library = path::Join(testing_support::BuildDir(), L"testdata\\companions\\signed\\companion_simple.dll");
    std::wstring record = dir.Join(L"record.txt");
    std::wstring log = dir.Join(L"tapis_uninst.log");
    std::wstring program = path::Join(testing_support::BuildDir(), L"Uninstall.exe");
    struct Case {
        const wchar_t* exportName;
        int exitCode;
    } cases[] = {{L"Uninst", 0}, {L"NoSuchExport", 1}};
    for (const Case& c : cases) {
        Child helper = StartChild(program, L"--lumora-companion-call \"" + log + L"\" simple \"" + library + L"\" " +
                                               c.exportName + L" \"with \\\"quotes\\\" and \\\\\"",
                                  {{L"LUMORA_RECORD_FILE", record}});
        EXPECT_EQ(helper.Wait(kWaitMs), c.exitCode) << text::ToUtf8(c.exportName);
    }
    std::string recorded = testing_support::ReadFileBytes(record);
    EXPECT_NE(recorded.find("dll\t"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("\tUninst\twith \"quotes\" and \\\n"), std::string::npos) << recorded;
    std::string written = testing_support::ReadFileBytes(log);
    EXPECT_NE(written.find("call dll func start, path=[" + text::ToUtf8(library) + "]"), std::string::npos) << written;
    EXPECT_EQ(written.find("Start Log:"), std::string::npos) << "the helper continues its caller's share";
}
