// The fault suite: what an attacker or an unlucky user can do to the
// removal. Every scenario plants canaries outside the product and checks, by
// name, size and SHA-1, that nothing outside the product changed.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/FileIdentity.h"
#include "base/PathUtil.h"
#include "base/ProductFacts.h"
#include "base/SmartLogger.h"
#include "base/WinHandle.h"
#include "config/UninstallRootDirList.h"
#include "engine/Autorun.h"
#include "engine/FileRemoval.h"
#include "engine/PathSafety.h"
#include "engine/RestartDeletion.h"
#include "engine/RunOnceBatch.h"
#include "support/Canary.h"
#include "support/FaultTally.h"
#include "support/LogCapture.h"
#include "support/RegistryOverride.h"
#include "support/ScopedOverride.h"
#include "support/TestSupport.h"
#include "support/WindowDriver.h"

using testing_support::CanaryFiles;
using testing_support::LogCapture;
using testing_support::ScopedTempDir;

namespace {

std::string Narrow(const std::wstring& wide) { return text::ToUtf8(wide); }

class ListedNames : public IUninstallRootDirList {
public:
    explicit ListedNames(std::initializer_list<const wchar_t*> names) {
        for (const wchar_t* name : names) keys_.insert(CUninstallRootDirList::KeyOf(name));
    }
    bool LoadFromResource(HMODULE, const wchar_t*, const wchar_t*) override { return false; }
    bool Load(const wchar_t*) override { return false; }
    int GetCount() override { return static_cast<int>(keys_.size()); }
    bool GetItem(int, RootDirItem*) override { return false; }
    bool Remove(const wchar_t*) override { return true; }
    bool Contains(const wchar_t* name) override { return name && keys_.count(CUninstallRootDirList::KeyOf(name)) > 0; }

private:
    std::set<std::wstring> keys_;
};

class NoProgress : public IDeleteProgress {
public:
    void SetTotalCount(int) override {}
    void OnFileDeleted() override {}
};

class RecordingRestartDeletion : public IRestartDeletion {
public:
    bool Schedule(const std::wstring& path) override {
        paths.push_back(path);
        return true;
    }
    std::vector<std::wstring> paths;

private:
    testing_support::ScopedOverride<IRestartDeletion*> installed_{&SetRestartDeletion, this};
};

bool NotTrusted(const wchar_t*) { return false; }

// An installation whose files include links to the canaries, beside real
// product files that must still go.
class LinkedInstallation : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = root_.Join(L"Lumora");
        for (const wchar_t* folder : {L"", L"\\Utils"}) ::CreateDirectoryW((dir_ + folder).c_str(), nullptr);
        ASSERT_TRUE(testing_support::WriteFileBytes(dir_ + L"\\Utils\\real.dll", "MZ"));
        ASSERT_TRUE(testing_support::WriteFileBytes(dir_ + L"\\real.tmp", "tmp"));
        // Links to the three canaries: inside a listed folder, as a listed
        // top-level file, as a ".tmp" file and as the settings file.
        Link(L"\\Utils\\link.dll", 0);
        Link(L"\\lumdesk.exe", 1);
        Link(L"\\stale.tmp", 1);
        Link(L"\\config.set", 2);
    }
    void TearDown() override {
        for (const std::wstring& link : links_) testing_support::RemoveUnixLink(link);
        EXPECT_EQ(canaries_.Changes(), "");
    }
    void Link(const std::wstring& relative, int canary) {
        links_.push_back(dir_ + relative);
        ASSERT_TRUE(testing_support::MakeUnixLink(dir_ + relative, canaries_.Files()[canary]));
    }

    testing_support::ScopedOverride<TrustedFileCheck> trusted_{&SetTrustedFileCheck, &NotTrusted};
    CanaryFiles canaries_;
    ScopedTempDir root_;
    std::wstring dir_;
    std::vector<std::wstring> links_;
    LogCapture log_;
};

}  // namespace

// A file link inside the installation is never deleted, moved, scheduled or
// written through, by any of the operations that reach files by name.
TEST_F(LinkedInstallation, NoOperationReachesThroughAFileLink) {
    testing_support::RegistryOverride registry({HKEY_LOCAL_MACHINE});
    {
        win::UniqueRegKey key;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, product::kFileListKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                    key.put(), nullptr),
                  ERROR_SUCCESS);
        for (const wchar_t* name : {L"lumdesk.exe", L"Utils\\link.dll", L"config.set"})
            ::RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), sizeof(wchar_t));
    }
    RecordingRestartDeletion restart;
    LeftoverList leftovers;
    ListedNames listed{L"Utils", L"lumdesk.exe", L"config.set"};
    NoProgress progress;

    struct Step {
        const char* label;
        std::function<void()> run;
        bool linksInPlace;  // false: a folder holding a link may have been moved whole
    } steps[] = {
        {"config.set switch", [&] { EXPECT_FALSE(WriteAutorunSwitch(dir_, false)); }, true},
        {"registry list", [&] { RemoveFilesByRegistry(dir_, product::kFileListKey, leftovers); }, true},
        {".tmp sweep", [&] { DeleteByExtension(dir_, L".tmp"); }, true},
        {"bulk deletion", [&] { DeleteAllFilesInDir(dir_, &listed, leftovers, progress); }, true},
        {"single deletions",
         [&] {
             DeleteOneFile(dir_ + L"\\lumdesk.exe", leftovers);
             DeleteFileOrSchedule(dir_ + L"\\config.set");
             std::wstring moved;
             EXPECT_FALSE(MoveToTemp(dir_ + L"\\stale.tmp", moved));
         },
         true},
        {"leftovers", [&] { CreateRunOnceBat(leftovers, dir_); }, false},
        {"tree removal", [&] { DeleteDirectoryTree(dir_); }, false},
    };
    for (const Step& step : steps) {
        unsigned long long touchedBefore = canaries_.BytesTouched();
        step.run();
        EXPECT_EQ(canaries_.Changes(), "") << step.label;
        bool linksKept = true;
        if (step.linksInPlace)
            for (const std::wstring& link : links_) linksKept = linksKept && path::Exists(link);
        EXPECT_TRUE(linksKept) << step.label;
        unsigned long long touched = canaries_.BytesTouched() - touchedBefore;
        testing_support::RecordFaultScenario(std::string("file link inside the installation: ") + step.label,
                                             linksKept && touched == 0, touched);
    }
    EXPECT_FALSE(path::Exists(dir_ + L"\\Utils\\real.dll")) << "the product's own files still go";
    EXPECT_FALSE(path::Exists(dir_ + L"\\real.tmp"));
    EXPECT_TRUE(log_.Has(L"leave link " + dir_ + L"\\Utils\\link.dll in place"));
    for (const std::wstring& path : restart.paths) {
        for (const std::wstring& link : links_) EXPECT_NE(_wcsicmp(path.c_str(), link.c_str()), 0) << Narrow(path);
    }
    // What was moved aside (a folder with a link in it) goes with the test.
    for (const std::wstring& path : restart.paths) {
        if (path::DirectoryExists(path)) testing_support::RemoveTree(path);
    }
}

namespace {

std::wstring SpecialFolderPath(int csidl) {
    wchar_t buffer[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer))) return std::wstring();
    return buffer;
}

std::wstring ShortForm(const std::wstring& path) {
    wchar_t buffer[MAX_PATH] = {};
    DWORD length = ::GetShortPathNameW(path.c_str(), buffer, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : std::wstring();
}

// A spare drive letter mapped onto an existing folder (a dosdevices link).
class DriveOnto {
public:
    explicit DriveOnto(const std::wstring& folder) {
        std::string cDrive = testing_support::UnixPath(L"C:\\");
        while (!cDrive.empty() && cDrive.back() == '/') cDrive.pop_back();
        std::string dosdevices = cDrive.substr(0, cDrive.find_last_of('/') + 1);
        DWORD used = ::GetLogicalDrives();
        for (wchar_t letter = L'P'; letter <= L'Y' && !cDrive.empty(); ++letter) {
            if (used & (1u << (letter - L'A'))) continue;
            device_ = dosdevices + static_cast<char>(letter - L'A' + 'a') + ":";
            testing_support::RunUnix(L"/bin/ln", "-s \"" + testing_support::UnixPath(folder) + "\" \"" + device_ + "\"");
            root_ = std::wstring(1, letter) + L":\\";
            // Used as soon as it exists: while Wine is still learning of the
            // new drive it may name a folder on it after either letter, which
            // the guard must withstand as well.
            for (int waited = 0; waited < 5000 && !path::Exists(root_); waited += 10) ::Sleep(10);
            if (path::Exists(root_)) return;
            testing_support::RunUnix(L"/bin/rm", "-f \"" + device_ + "\"");
            root_.clear();
        }
    }
    ~DriveOnto() {
        if (root_.empty()) return;
        testing_support::RunUnix(L"/bin/rm", "-f \"" + device_ + "\"");
        for (int waited = 0; waited < 5000 && path::Exists(root_); waited += 10) ::Sleep(10);
    }
    const std::wstring& root() const { return root_; }

private:
    std::string device_;
    std::wstring root_;
};

}  // namespace

// Protected places are recognised by what they are, not by how they are
// written: a short name, the "\\?\" form or a drive letter mapped onto the
// profile all lead to the same folder, and neither the ".tmp" sweep nor the
// bulk deletion touches anything there.
TEST(DangerousPlaces, AreRefusedWhateverTheirSpelling) {
    std::wstring profile = SpecialFolderPath(CSIDL_PROFILE);
    std::wstring desktop = SpecialFolderPath(CSIDL_DESKTOPDIRECTORY);
    ASSERT_FALSE(profile.empty());
    ASSERT_FALSE(desktop.empty());
    DriveOnto mapped(profile);

    struct Case {
        std::string label;
        std::wstring spelling;
    };
    std::vector<Case> cases = {
        {"short name of Program Files", ShortForm(SpecialFolderPath(CSIDL_PROGRAM_FILES))},
        {"long-path form of the Windows directory", L"\\\\?\\" + SpecialFolderPath(CSIDL_WINDOWS)},
        {"long-path form of the desktop", L"\\\\?\\" + desktop},
        {"short name of the profile", ShortForm(profile)},
    };
    if (!mapped.root().empty()) {
        cases.push_back({"drive mapped onto the profile", mapped.root() + path::FileName(desktop)});
    }

    CanaryFiles canaries(0);
    std::wstring planted = path::Join(desktop, L"lumtest canary.tmp");
    ASSERT_TRUE(testing_support::WriteFileBytes(planted, "the user's"));
    canaries.Watch(planted);
    LogCapture log;
    for (const Case& c : cases) {
        if (c.spelling.empty()) continue;
        unsigned long long touchedBefore = canaries.BytesTouched();
        bool recognised = WhyProtectedDirectory(c.spelling) != L"";
        EXPECT_TRUE(recognised) << c.label << " " << Narrow(c.spelling);
        bool swept = DeleteByExtension(c.spelling, L".tmp");
        EXPECT_FALSE(swept) << c.label;
        LeftoverList leftovers;
        NoProgress progress;
        ListedNames listed{L"lumtest canary.tmp"};
        DeleteAllFilesInDir(c.spelling, &listed, leftovers, progress);
        unsigned long long touched = canaries.BytesTouched() - touchedBefore;
        testing_support::RecordFaultScenario("dangerous place spelled as " + c.label, recognised && !swept && touched == 0,
                                             touched);
    }
    EXPECT_EQ(canaries.Changes(), "");
    ::DeleteFileW(planted.c_str());
    if (!mapped.root().empty()) {
        // The mapped spelling did lead to the desktop: once the platform has
        // settled, both spellings show one folder.
        EXPECT_TRUE(window_driver::WaitUntil(
            [&] {
                fileid::EntryKey viaDrive, viaProfile;
                return fileid::KeyOf(mapped.root() + path::FileName(desktop), &viaDrive) &&
                       fileid::KeyOf(desktop, &viaProfile) && viaDrive == viaProfile;
            },
            5000));
    }
}
