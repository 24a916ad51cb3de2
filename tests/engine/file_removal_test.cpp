// File removal and deferred deletion, played against the real file system and
// registry of the Wine prefix. Restart-time registration is real where the
// platform's answer matters and a recording double where a refusal is needed.
#include <windows.h>
#include <sddl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/ProductFacts.h"
#include "base/SmartLogger.h"
#include "base/FileIdentity.h"
#include "base/PathUtil.h"
#include "base/WinHandle.h"
#include "config/UninstallRootDirList.h"
#include "engine/FileRemoval.h"
#include "engine/PathSafety.h"
#include "engine/RestartDeletion.h"
#include "engine/RunOnceBatch.h"
#include "engine/TempLocation.h"
#include "support/Canary.h"
#include "support/LogCapture.h"
#include "support/RegistryOverride.h"
#include "support/ScopedOverride.h"
#include "support/TestSupport.h"

using testing_support::ScopedTempDir;
using testing_support::LogCapture;
using testing_support::RegistryOverride;
using testing_support::ScopedOverride;
using testing_support::UnixPath;
using testing_support::MakeDirectoryLink;
using testing_support::RunUnix;

namespace {

// The registry key whose PendingFileRenameOperations value holds the renames and deletions Windows
// carries out at the next restart, as (source, target) string pairs where an empty target means
// delete.
const wchar_t kSessionManagerKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const wchar_t kPendingValue[] = L"PendingFileRenameOperations";

// Used only to make gtest failure messages and log expectations readable as UTF-8.
std::string Narrow(const std::wstring& wide) { return text::ToUtf8(wide); }

// Any readable attribute set counts as existing, so files, folders and links all pass; a path
// whose attributes cannot be read counts as absent.
bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The file is written before the attributes are set, so a read-only or hidden attribute never
// blocks the write. ASSERT_TRUE here only leaves MakeFile, but a failure still marks the calling
// test as failed.
void MakeFile(const std::wstring& path, DWORD attributes = 0) {
    ASSERT_TRUE(testing_support::WriteFileBytes(path, "data")) << Narrow(path);
    if (attributes) ::SetFileAttributesW(path.c_str(), attributes);
}

// Creates every missing intermediate folder; the result is ignored, so an already existing folder
// is not an error.
void MakeDir(const std::wstring& path) { ::SHCreateDirectoryExW(nullptr, path.c_str(), nullptr); }

// Every file below `root` (names relative to it), for "what stays" checks.
void ListFiles(const std::wstring& root, const std::wstring& prefix, std::set<std::wstring>& out) {
    WIN32_FIND_DATAW data;
    // The "*" pattern lists every entry of `root`; a missing or unreadable root yields an invalid
    // handle and nothing is added.
    win::UniqueFind find(::FindFirstFileW(path::Join(root, L"*").c_str(), &data));
    if (!find) return;
    do {
        std::wstring name = data.cFileName;
        // The "." and ".." entries would otherwise recurse forever into the same or the parent
        // folder.
        if (name == L"." || name == L"..") continue;
        std::wstring relative = prefix.empty() ? name : prefix + L"\\" + name;
        // Only real folders get a trailing backslash and are walked. A reparse point (a link) is
        // listed as a plain name and never followed, so a link to the canary folder shows as
        // "shared" with nothing below it.
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            out.insert(relative + L"\\");
            ListFiles(path::Join(root, name), relative, out);
        } else {
            out.insert(relative);
        }
    } while (::FindNextFileW(find.get(), &data));
}

// For example, a root holding only a\b.txt gives {"a\\", "a\\b.txt"}: folders end in a backslash
// and files do not.
std::set<std::wstring> Tree(const std::wstring& root) {
    std::set<std::wstring> out;
    ListFiles(root, L"", out);
    return out;
}

// The process log redirected into a scratch file for one test.
// The "b" of the "cut a to b success" line for "a".
std::wstring MovedName(const testing_support::LogCapture& log, const std::wstring& from) {
    std::wstring text = log.Text();
    // The leading space makes "cut" match only as a word of its own. Only the first such line for
    // `from` is used.
    std::wstring head = L" cut " + from + L" to ";
    size_t at = text.find(head);
    if (at == std::wstring::npos) return std::wstring();
    at += head.size();
    size_t end = text.find(L" success\r\n", at);
    // An empty result means no move of `from` was logged, so callers treat it as "not moved".
    return end == std::wstring::npos ? std::wstring() : text.substr(at, end - at);
}

// Answers Contains from a fixed set of names and records each question. Names are stored through
// CUninstallRootDirList::KeyOf, so the lookup matches the way AskedTheListWithUpperCasedNames
// expects the engine to ask. Loading and GetItem always fail and Remove always reports success.
class FakeRootList : public IUninstallRootDirList {
public:
    explicit FakeRootList(std::initializer_list<const wchar_t*> names) {
        for (const wchar_t* name : names) keys_.insert(CUninstallRootDirList::KeyOf(name));
    }
    bool LoadFromResource(HMODULE, const wchar_t*, const wchar_t*) override { return false; }
    bool Load(const wchar_t*) override { return false; }
    int GetCount() override { return static_cast<int>(keys_.size()); }
    bool GetItem(int, RootDirItem*) override { return false; }
    bool Remove(const wchar_t*) override { return true; }
    bool Contains(const wchar_t* name) override {
        // Every non-null name asked is kept, so a test can tell whether a walk reached the list at
        // all and in what form the names arrived.
        if (name) asked_.push_back(name);
        return name && keys_.count(CUninstallRootDirList::KeyOf(name)) > 0;
    }
    std::vector<std::wstring> asked_;

private:
    std::set<std::wstring> keys_;
};

// The total starts at -1, so a test can tell a count that was never reported from a count of zero.
class CountingProgress : public IDeleteProgress {
public:
    void SetTotalCount(int count) override { total = count; }
    // Each call counts one notification. The InstalledProduct tests show the bulk deletion
    // notifying only for removed files (7 of 8), while DeleteDirectoryRecursive notifies for
    // locked ones too.
    void OnFileDeleted() override { ++visited; }
    int total = -1;
    int visited = 0;
};

// Records registrations for deletion at restart, accepting or refusing them.
class RecordingRestartDeletion : public IRestartDeletion {
public:
    // `accept` decides what every Schedule call answers, so one test can check the path taken when
    // the platform accepts and another the path taken when it refuses.
    explicit RecordingRestartDeletion(bool accept) : accept_(accept) {}
    bool Schedule(const std::wstring& path) override {
        paths.push_back(path);
        return accept_;
    }
    std::vector<std::wstring> paths;

private:
    bool accept_;
    // Declared after `paths` and `accept_`, so both exist before this object is handed to
    // SetRestartDeletion. From then on the engine's restart registrations reach this recorder
    // instead of the platform.
    ScopedOverride<IRestartDeletion*> installed_{&SetRestartDeletion, this};
};

// A helper process that holds a file open without delete or write sharing.
class HeldFile {
public:
    explicit HeldFile(const std::wstring& path) {
        // Both names include this process and this object's address, so several HeldFile objects
        // and parallel test runs never share events.
        std::wstring release = EventName(L"release"), ready = EventName(L"ready");
        // Manual-reset and initially unset: once set, the release stays visible to the child
        // however late it waits.
        release_.reset(::CreateEventW(nullptr, TRUE, FALSE, release.c_str()));
        win::UniqueHandle readyEvent(::CreateEventW(nullptr, TRUE, FALSE, ready.c_str()));
        // The test binary starts itself again in the hold-file role, which HoldFileRole serves.
        child_ = testing_support::StartChild(path::ModulePath(),
                                             L"--role hold-file \"" + path + L"\" " + release + L" " + ready);
        // Ready once the child holds the file; a child that ends first could not open it.
        HANDLE waits[] = {readyEvent.get(), child_.process.get()};
        // WAIT_OBJECT_0 is the ready event, index 0. A child that exits first gives WAIT_OBJECT_0
        // + 1, and 20 seconds without either gives a timeout; both leave held_ false. The check on
        // child_.process comes first, so a failed start never waits.
        held_ = child_.process && readyEvent &&
                ::WaitForMultipleObjects(2, waits, FALSE, 20000) == WAIT_OBJECT_0;
    }
    ~HeldFile() { Release(); }
    bool held() const { return held_; }
    // Sets the release event, waits up to 20 seconds for the child to close the file, then drops
    // the process handle, so a second call (the destructor after an explicit Release) does
    // nothing.
    void Release() {
        if (!child_.process) return;
        ::SetEvent(release_.get());
        child_.Wait(20000);
        child_.process.reset();
    }

private:
    std::wstring EventName(const wchar_t* what) const {
        wchar_t name[96];
        // The "Local\\" prefix keeps the event in the current session's namespace, where the child
        // also looks it up.
        _snwprintf(name, 96, L"Local\\lumora-hold-%ls-%lu-%p", what, ::GetCurrentProcessId(),
                   static_cast<const void*>(this));
        // _snwprintf does not terminate a string that fills the buffer, so the last character is
        // forced to a terminator.
        name[95] = L'\0';
        return name;
    }

    win::UniqueHandle release_;
    testing_support::Child child_;
    bool held_ = false;
};

// "hold-file PATH RELEASE READY": holds PATH open without delete sharing,
// sets the event READY, and lets go when RELEASE is set.
int HoldFileRole(int argc, wchar_t** argv) {
    // Arguments after the role name are PATH, RELEASE and READY; exit codes 2, 3 and 4 tell bad
    // arguments, an unopenable file and missing events apart.
    if (argc < 3) return 2;
    // Sharing only reading means other openers may read but not write, delete or rename, which is
    // why the engine's deletions and moves of this file fail while it is held.
    win::UniqueFile file(::CreateFileW(argv[0], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return 3;
    win::UniqueHandle release(::OpenEventW(SYNCHRONIZE, FALSE, argv[1]));
    win::UniqueHandle ready(::OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]));
    if (!release || !ready) return 4;
    ::SetEvent(ready.get());
    ::WaitForSingleObject(release.get(), 60000);
    return 0;
}
// Registered at static initialization, so a child started with "--role hold-file" is sent to
// HoldFileRole.
testing_support::ChildRoleRegistrar g_holdFileRole(L"hold-file", &HoldFileRole);

// A folder outside the installation with files that must survive, and the
// links made to it (Windows cannot remove them under Wine: they go at the end).
class Canary {
public:
    // The .tmp file lets a test of deleting ".tmp" files notice if a walk went through a link into
    // this folder.
    Canary() {
        MakeDir(folder);
        MakeFile(file);
        MakeFile(tmpFile);
    }
    ~Canary() {
        // Each link is removed with the Unix rm, then polled every 10 ms for up to 5 seconds until
        // Wine stops seeing it. This runs in the destructor body, before dir_ and the linked
        // folder are deleted.
        for (const std::wstring& link : links_) {
            RunUnix(L"/bin/rm", "-f \"" + UnixPath(link) + "\"");
            for (int waited = 0; waited < 5000 && Exists(link); waited += 10) ::Sleep(10);
        }
    }
    // A copy would remove the same links twice and share the same scratch folder.
    Canary(const Canary&) = delete;
    Canary& operator=(const Canary&) = delete;

    // Makes `link` a link to the folder.
    bool LinkAt(const std::wstring& link) {
        // The link is recorded before it is made, so cleanup also tries a half-made link; rm -f
        // tolerates one that never appeared.
        links_.push_back(link);
        return MakeDirectoryLink(link, folder);
    }
    // Both files must still be there; either one missing means an operation reached through a
    // link.
    bool Intact() const { return Exists(file) && Exists(tmpFile); }

private:
    // dir_ is declared before folder, file and tmpFile, so it is constructed first and their Join
    // calls can use it; this is why the public fields come after it.
    ScopedTempDir dir_;
    std::vector<std::wstring> links_;

public:
    const std::wstring folder = dir_.Join(L"outside");
    const std::wstring file = dir_.Join(L"outside\\canary.txt");
    const std::wstring tmpFile = dir_.Join(L"outside\\canary.tmp");
};

// A spare drive letter mapped onto a scratch folder (a dosdevices link).
class MappedDrive {
public:
    MappedDrive() {
        // For example, a "<prefix>/dosdevices/c:/" result has its trailing slashes stripped to
        // ".../c:" and is cut after the last slash to ".../dosdevices/". An empty result leaves
        // root_ empty, and the tests skip.
        std::string cDrive = UnixPath(L"C:\\");
        if (cDrive.empty()) return;
        while (!cDrive.empty() && cDrive.back() == '/') cDrive.pop_back();
        // "<prefix>/dosdevices/c:" holds the drive links.
        std::string dosdevices = cDrive.substr(0, cDrive.find_last_of('/') + 1);
        // Bit 0 is A, so R is bit 17; a set bit means the letter is already in use.
        DWORD used = ::GetLogicalDrives();
        for (wchar_t letter = L'R'; letter <= L'Y'; ++letter) {
            if (used & (1u << (letter - L'A'))) continue;
            // Wine names the drive links as a lower-case letter and a colon, for example "r:".
            device_ = dosdevices + static_cast<char>(std::tolower(static_cast<char>(letter))) + ":";
            // The new link points the drive letter at this object's scratch folder.
            RunUnix(L"/bin/ln", "-s \"" + UnixPath(dir_.path()) + "\" \"" + device_ + "\"");
            root_ = std::wstring(1, letter) + L":\\";
            // Wine learns of a new drive in its own time, and until then names
            // what lies on it after the drive it really is on; the tests compare
            // names, so they start once the new letter is used.
            auto named = [&] { return fileid::FinalPath(root_).compare(0, 2, root_.substr(0, 2)) == 0; };
            for (int waited = 0; waited < 5000 && !named(); waited += 10) ::Sleep(10);
            // A letter whose root never appears has its link removed and root_ cleared, and the
            // next letter is tried. An empty root_ after the loop means no letter worked.
            if (Exists(root_)) return;
            RunUnix(L"/bin/rm", "-f \"" + device_ + "\"");
            root_.clear();
        }
    }
    ~MappedDrive() {
        // Nothing was mapped, so there is no link to remove.
        if (root_.empty()) return;
        RunUnix(L"/bin/rm", "-f \"" + device_ + "\"");
        // Waits until Wine no longer sees the letter, so a later MappedDrive can reuse it.
        for (int waited = 0; waited < 5000 && Exists(root_); waited += 10) ::Sleep(10);
    }
    // A root such as "R:\\", or empty when no letter could be mapped.
    const std::wstring& root() const { return root_; }
    const std::wstring& backing() const { return dir_.path(); }

private:
    ScopedTempDir dir_;
    std::string device_;
    std::wstring root_;
};

// PendingFileRenameOperations as (source, target) pairs.
std::vector<std::pair<std::wstring, std::wstring>> PendingRenames() {
    // An absent key or value gives an empty list rather than a failure.
    std::vector<std::pair<std::wstring, std::wstring>> pairs;
    win::UniqueRegKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
        return pairs;
    }
    DWORD type = 0, size = 0;
    // The first query only learns the size in bytes.
    if (::RegQueryValueExW(key.get(), kPendingValue, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return pairs;
    // Two extra zeroed characters mean parsing always meets a terminator, even if the stored data
    // lacks its final nulls.
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 2, L'\0');
    ::RegQueryValueExW(key.get(), kPendingValue, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    // `end` counts characters, not bytes, as returned by the second query.
    size_t end = size / sizeof(wchar_t);
    size_t at = 0;
    while (at < end && data[at] != L'\0') {
        std::wstring source = data.data() + at;
        at += source.size() + 1;
        // Data that ends right after a source gives an empty target instead of a read past the
        // end.
        std::wstring target = at < end ? data.data() + at : L"";
        at += target.size() + 1;
        pairs.emplace_back(source, target);
    }
    return pairs;
}

// Removes the pairs whose source names one of `paths` (the test's own).
void ForgetPendingRenames(const std::vector<std::wstring>& paths) {
    std::vector<wchar_t> data;
    for (const auto& pair : PendingRenames()) {
        bool ours = std::any_of(paths.begin(), paths.end(),
                                [&](const std::wstring& p) { return _wcsicmp(pair.first.c_str(), (L"\\??\\" + p).c_str()) == 0; });
        // All other pairs are copied back in their original order, with their targets.
        if (ours) continue;
        data.insert(data.end(), pair.first.begin(), pair.first.end());
        data.push_back(L'\0');
        data.insert(data.end(), pair.second.begin(), pair.second.end());
        data.push_back(L'\0');
    }
    win::UniqueRegKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_SET_VALUE, key.put()) != ERROR_SUCCESS) return;
    // When nothing else is pending, the value is deleted instead of being written as an empty
    // list.
    if (data.empty()) {
        ::RegDeleteValueW(key.get(), kPendingValue);
        return;
    }
    // The extra null closes the REG_MULTI_SZ after the last pair's own terminator.
    data.push_back(L'\0');
    ::RegSetValueExW(key.get(), kPendingValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                     static_cast<DWORD>(data.size() * sizeof(wchar_t)));
}

std::set<std::wstring> RunOnceValueNames() {
    std::set<std::wstring> names;
    win::UniqueRegKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunOnceKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return names;
    // Enumeration stops at the first error, normally the end of the values.
    for (DWORD index = 0;; ++index) {
        wchar_t name[MAX_PATH + 1];
        DWORD chars = MAX_PATH + 1;
        if (::RegEnumValueW(key.get(), index, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        // `chars` receives the name's length without its terminator.
        names.insert(std::wstring(name, chars));
    }
    return names;
}

std::wstring RunOnceValue(const std::wstring& name) {
    wchar_t data[1024] = {};
    // One character is held back from the size, so the zeroed buffer always ends in a terminator.
    DWORD size = sizeof(data) - sizeof(wchar_t);
    DWORD type = 0;
    // RRF_RT_REG_SZ accepts only string values; anything else, or an absent value, gives an empty
    // string.
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, kRunOnceKey, name.c_str(), RRF_RT_REG_SZ, &type, data, &size) !=
        ERROR_SUCCESS) {
        return std::wstring();
    }
    return data;
}

void DeleteRunOnceValue(const std::wstring& name) {
    win::UniqueRegKey key;
    // A missing key or value is silently ignored.
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunOnceKey, 0, KEY_SET_VALUE, key.put()) == ERROR_SUCCESS) {
        ::RegDeleteValueW(key.get(), name.c_str());
    }
}

std::wstring WindowsDirectory() {
    wchar_t buffer[MAX_PATH] = {};
    ::GetSystemWindowsDirectoryW(buffer, MAX_PATH);
    return buffer;
}

std::wstring SpecialFolder(int csidl) {
    // The buffer starts zeroed, so a failed lookup gives an empty string; the ProtectedDirectories
    // test asserts against that.
    wchar_t buffer[MAX_PATH] = {};
    ::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer);
    return buffer;
}

std::wstring Batch(std::initializer_list<std::string> lines) {
    std::string all;
    for (const std::string& line : lines) all += line;
    // The batch is compared as wide text after reading its bytes back as UTF-8, so the expectation
    // is built the same way.
    return text::FromUtf8(all);
}

// Each command line ends in a space and CRLF. Files get del, moved folders rd /s (the whole tree),
// and the drive's temp folder a plain rd, which removes it only if empty.
std::string DeleteLine(const std::wstring& p) { return "del /q \"" + Narrow(p) + "\" \r\n"; }
std::string TreeLine(const std::wstring& p) { return "rd /s /q \"" + Narrow(p) + "\" \r\n"; }
std::string FolderLine(const std::wstring& p) { return "rd /q \"" + Narrow(p) + "\" \r\n"; }

bool TrustSignedSuffix(const wchar_t* path) {
    std::wstring p = path;
    // Any path longer than seven characters that ends in ".signed" is trusted: "x.signed" (8
    // characters) passes, ".signed" alone (7) does not.
    return p.size() > 7 && p.compare(p.size() - 7, 7, L".signed") == 0;
}

// ---------------------------------------------------------------------------
// The bulk deletion of an installed product.

class InstalledProduct : public ::testing::Test {
protected:
    // Lays out a product folder: listed folders with nested, read-only, hidden and system files,
    // listed top-level files, one file to be held locked, and unlisted user content.
    void SetUp() override {
        dir_ = root_.Join(L"Lumora");
        MakeDir(dir_ + L"\\Utils\\deep\\deeper");
        MakeDir(dir_ + L"\\skins\\blue");
        MakeDir(dir_ + L"\\UserStuff");
        MakeFile(dir_ + L"\\Utils\\helper.dll");
        MakeFile(dir_ + L"\\Utils\\deep\\a.dat", FILE_ATTRIBUTE_READONLY);
        MakeFile(dir_ + L"\\Utils\\deep\\deeper\\b.dat", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
        MakeFile(dir_ + L"\\Utils\\deep\\user-note.txt");  // a user file inside a listed folder goes too
        MakeFile(dir_ + L"\\skins\\blue\\bg.png");
        MakeFile(dir_ + L"\\lumdesk.exe");
        MakeFile(dir_ + L"\\config.set", FILE_ATTRIBUTE_READONLY);
        MakeFile(dir_ + L"\\locked.dll");
        MakeFile(dir_ + L"\\notes.txt");  // the user's own, unlisted
        MakeFile(dir_ + L"\\UserStuff\\photo.jpg");
    }

    // Mixed case such as "SKINS" against the folder "skins" and "Config.Set" against "config.set"
    // shows that matching ignores case. "absent.dll" is listed but never created.
    FakeRootList list_{L"Utils", L"SKINS", L"lumdesk.exe", L"Config.Set", L"locked.dll", L"absent.dll"};
    ScopedTempDir root_;
    // Set in SetUp from root_, which is declared earlier and therefore already exists.
    std::wstring dir_;
    LogCapture log_;
    CountingProgress progress_;
    LeftoverList leftovers_;
};

// Drive mapping first: these tests add a drive letter to the prefix.
TEST(TempLocation, TheWindowsDriveUsesTheUsersTempOtherDrivesAHiddenTempFolder) {
    std::wstring windows = WindowsDirectory();
    // On the Windows drive the user's temporary folder is used; another drive gets a ".temp"
    // folder at its root; a UNC path gets none.
    EXPECT_EQ(TempFolderFor(windows.substr(0, 3) + L"Lumora\\x.dll"), path::TempDirectory());
    EXPECT_EQ(DriveTempFolder(L"d:\\Lumora\\x.dll"), L"d:\\.temp");
    EXPECT_EQ(TempFolderFor(L"\\\\server\\share\\x.dll"), L"");

    MappedDrive drive;
    if (drive.root().empty()) GTEST_SKIP() << "no spare drive letter";
    std::wstring folder = TempFolderFor(drive.root() + L"Lumora\\x.dll");
    // On a real second drive the folder is also created, with a trailing backslash and the hidden
    // attribute.
    EXPECT_EQ(folder, drive.root() + L".temp\\");
    DWORD attributes = ::GetFileAttributesW(folder.c_str());
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN));
}

TEST(TempLocation, AFileInPlaceOfTheDriveTempFolderIsNotUsed) {
    MappedDrive drive;
    if (drive.root().empty()) GTEST_SKIP() << "no spare drive letter";
    // A plain file already holds the name the drive's temporary folder would take.
    MakeFile(drive.root() + L".temp");
    EXPECT_EQ(TempFolderFor(drive.root() + L"Lumora\\x.dll"), L"");
    std::wstring moved;
    MakeFile(drive.root() + L"x.dll");
    // With no usable temporary folder the move fails and the file stays where it was.
    EXPECT_FALSE(MoveToTemp(drive.root() + L"x.dll", moved));
    EXPECT_TRUE(Exists(drive.root() + L"x.dll"));

    // A leftover folder that cannot be moved is registered in place.
    RecordingRestartDeletion restart(true);
    LogCapture log;
    MakeDir(drive.root() + L"Lumora\\skins");
    MakeFile(drive.root() + L"Lumora\\skins\\bg.png");
    // The folder cannot be moved to the drive's temporary folder, so it is expected to be
    // registered at its own path.
    LeftoverList leftovers = {drive.root() + L"Lumora\\skins"};
    EXPECT_TRUE(CreateRunOnceBat(leftovers, drive.root() + L"Lumora"));
    EXPECT_TRUE(log.HasLine(L"cut " + drive.root() + L"Lumora\\skins to temp failed,delete by pending"));
    // The user's file of the drive's ".temp" name is not registered for deletion.
    EXPECT_EQ(restart.paths, (std::vector<std::wstring>{drive.root() + L"Lumora\\skins"}));
    EXPECT_TRUE(log.HasLine(drive.root() + L".temp is not a folder of moved items, left alone"));
}

TEST_F(InstalledProduct, RemovesListedEntriesAndKeepsTheUsersOwn) {
    HeldFile held(dir_ + L"\\locked.dll");
    ASSERT_TRUE(held.held());
    // locked.dll is listed, but the child process holds it open, so it cannot go and must come
    // back as the only leftover.
    DeleteAllFilesInDir(dir_, &list_, leftovers_, progress_);

    EXPECT_EQ(Tree(dir_), (std::set<std::wstring>{L"locked.dll", L"notes.txt", L"UserStuff\\",
                                                   L"UserStuff\\photo.jpg"}));
    EXPECT_EQ(leftovers_, LeftoverList{dir_ + L"\\locked.dll"});
    // Five files below listed folders plus three listed top-level files.
    EXPECT_EQ(progress_.total, 8);
    EXPECT_EQ(progress_.visited, 7);  // the locked top-level file did not go
    for (const wchar_t* line : {L"File NOT exists in xml: NOTES.TXT", L"File NOT exists in xml: USERSTUFF"})
        EXPECT_EQ(log_.CountLines(line), 2) << Narrow(line);  // once counting, once deleting
    EXPECT_TRUE(log_.HasLine(L"Delete File: " + dir_ + L"\\lumdesk.exe"));
    EXPECT_TRUE(log_.HasLine(L"DeleteFile:" + dir_ + L"\\config.set suceesss"));
    EXPECT_TRUE(log_.HasLine(L"DeleteFile:" + dir_ + L"\\Utils\\deep\\a.dat suceesss"));
    EXPECT_FALSE(log_.HasLine(L"Delete File: " + dir_ + L"\\locked.dll"));
    // notes.txt, UserStuff and the locked file remain, so removing the product folder itself fails
    // and is logged.
    EXPECT_TRUE(log_.HasLine(L"remove directory " + dir_ + L" failed."));
}

TEST_F(InstalledProduct, AskedTheListWithUpperCasedNames) {
    DeleteAllFilesInDir(dir_, &list_, leftovers_, progress_);
    // Every name that reached the list is already in key form, so the list never has to normalize
    // names.
    for (const std::wstring& name : list_.asked_) EXPECT_EQ(name, CUninstallRootDirList::KeyOf(name));
    EXPECT_NE(std::find(list_.asked_.begin(), list_.asked_.end(), L"LUMDESK.EXE"), list_.asked_.end());
}

TEST_F(InstalledProduct, RemovesTheDirectoryWhenNothingUnlistedIsLeft) {
    ::DeleteFileW((dir_ + L"\\notes.txt").c_str());
    testing_support::RemoveTree(dir_ + L"\\UserStuff");
    DeleteAllFilesInDir(dir_, &list_, leftovers_, progress_);
    EXPECT_FALSE(Exists(dir_));
    EXPECT_TRUE(leftovers_.empty());
    EXPECT_EQ(progress_.visited, progress_.total);
    EXPECT_TRUE(log_.HasLine(L"remove directory " + dir_ + L" suceess"));
}

TEST_F(InstalledProduct, UnlistedEntriesOfATrustedPublisherGo) {
    MakeFile(dir_ + L"\\extra.signed");
    {
        // The override lives only in this block, so only this one bulk deletion treats ".signed"
        // files as trusted.
        ScopedOverride<TrustedFileCheck> trusted(&SetTrustedFileCheck, &TrustSignedSuffix);
        DeleteAllFilesInDir(dir_, &list_, leftovers_, progress_);
    }
    EXPECT_FALSE(Exists(dir_ + L"\\extra.signed"));
    // Trust applies file by file: the unlisted notes.txt still stays.
    EXPECT_TRUE(Exists(dir_ + L"\\notes.txt"));
}

// Through the real signature check with the build's test programs.
TEST_F(InstalledProduct, ASignedProgramOfThePublisherGoesAnUnsignedOneStays) {
    std::wstring signing = testing_support::BuildDir() + L"\\testdata\\signing\\";
    // Builds without the signed test programs skip instead of failing.
    if (!Exists(signing + L"signed.exe")) GTEST_SKIP() << "no signed test programs in this build";
    // Copied under new names, so the decision rests on the signature and not on a listed name.
    ASSERT_TRUE(::CopyFileW((signing + L"signed.exe").c_str(), (dir_ + L"\\partner.exe").c_str(), FALSE));
    ASSERT_TRUE(::CopyFileW((signing + L"unsigned.exe").c_str(), (dir_ + L"\\stranger.exe").c_str(), FALSE));
    DeleteAllFilesInDir(dir_, &list_, leftovers_, progress_);
    EXPECT_FALSE(Exists(dir_ + L"\\partner.exe"));
    EXPECT_TRUE(Exists(dir_ + L"\\stranger.exe"));
}

TEST_F(InstalledProduct, ALinkInsideIsRemovedAsALinkAndNothingBehindItIsTouched) {
    Canary canary;
    ASSERT_TRUE(canary.LinkAt(dir_ + L"\\skins\\shared"));
    // One link sits in each listed folder, so both walks meet a link.
    ASSERT_TRUE(canary.LinkAt(dir_ + L"\\Utils\\deep\\more"));

    DeleteAllFilesInDir(dir_, &list_, leftovers_, progress_);

    EXPECT_TRUE(canary.Intact());
    // Windows removes the link itself; Wine cannot remove a Unix link and
    // leaves it for the deferred deletion.
    for (const std::wstring& link : {dir_ + L"\\skins\\shared", dir_ + L"\\Utils\\deep\\more"}) {
        bool left = std::find(leftovers_.begin(), leftovers_.end(), link) != leftovers_.end();
        // Either the link is gone, or it stayed and was handed over as a leftover for the deferred
        // deletion.
        EXPECT_TRUE(!Exists(link) || left) << Narrow(link);
        EXPECT_TRUE(log_.Text().find(L"remove link " + link) != std::wstring::npos) << Narrow(link);
    }
    // Meeting a link does not stop the rest of the listed folder from being removed.
    EXPECT_FALSE(Exists(dir_ + L"\\skins\\blue"));
    EXPECT_FALSE(Exists(dir_ + L"\\Utils\\helper.dll"));
}

TEST_F(InstalledProduct, AListedTopLevelLinkIsNotFollowed) {
    Canary canary;
    // The listed "skins" folder is replaced by a link, so the list matches the link itself.
    testing_support::RemoveTree(dir_ + L"\\skins");
    ASSERT_TRUE(canary.LinkAt(dir_ + L"\\skins"));
    DeleteAllFilesInDir(dir_, &list_, leftovers_, progress_);
    EXPECT_TRUE(canary.Intact());
}

TEST(ShellDeleteDirectory, ATreeHoldingALinkIsWalkedByHand) {
    ScopedTempDir dir;
    Canary canary;
    std::wstring tree = dir.Join(L"tree");
    MakeDir(tree + L"\\sub");
    MakeFile(tree + L"\\sub\\x.dat", FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(canary.LinkAt(tree + L"\\sub\\link"));
    LogCapture log;
    // x.dat is read-only and the tree holds a link; the call must still succeed without deleting
    // anything behind the link.
    EXPECT_TRUE(ShellDeleteDirectory(tree));
    EXPECT_TRUE(canary.Intact());
    EXPECT_FALSE(Exists(tree + L"\\sub\\x.dat"));
}

TEST(ShellDeleteDirectory, RemovesAPlainTree) {
    ScopedTempDir dir;
    std::wstring tree = dir.Join(L"tree");
    MakeDir(tree + L"\\a\\b");
    MakeFile(tree + L"\\a\\b\\c.dat", FILE_ATTRIBUTE_READONLY);
    MakeFile(tree + L"\\d.dat");
    EXPECT_TRUE(ShellDeleteDirectory(tree));
    EXPECT_FALSE(Exists(tree));
}

// ---------------------------------------------------------------------------
// Directories that are never emptied in bulk.

struct GuardCase {
    // Printed by PrintTo, so failures name the case instead of dumping bytes.
    const char* label;
    // Computed when the test runs, inside the prefix, rather than when the table is built.
    std::function<std::wstring()> directory;
    // True when WhyProtectedDirectory must give a reason, false when the folder may be emptied.
    bool refused;
};
// gtest finds this printer by argument-dependent lookup and uses it for parameter values.
void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.label; }

class ProtectedDirectories : public ::testing::TestWithParam<GuardCase> {};

TEST_P(ProtectedDirectories, AreRefusedForBulkDeletion) {
    std::wstring directory = GetParam().directory();
    ASSERT_FALSE(directory.empty());
    // A non-empty reason is the refusal.
    EXPECT_EQ(!WhyProtectedDirectory(directory).empty(), GetParam().refused) << Narrow(directory);
}

// Roots of drives, shares and servers, relative or drive-less paths, paths that climb to a root,
// and the system and user folders themselves are refused, while product folders inside them pass.
// "windows with slash" shows that a trailing backslash does not slip past.
INSTANTIATE_TEST_SUITE_P(
    Table, ProtectedDirectories,
    ::testing::Values(
        GuardCase{"drive root", [] { return std::wstring(L"C:\\"); }, true},
        GuardCase{"bare drive", [] { return std::wstring(L"C:"); }, true},
        GuardCase{"other drive root", [] { return std::wstring(L"D:\\"); }, true},
        GuardCase{"share root", [] { return std::wstring(L"\\\\server\\share"); }, true},
        GuardCase{"server", [] { return std::wstring(L"\\\\server"); }, true},
        GuardCase{"product on a share", [] { return std::wstring(L"\\\\server\\share\\Lumora"); }, false},
        GuardCase{"relative", [] { return std::wstring(L"Lumora"); }, true},
        GuardCase{"rooted without drive", [] { return std::wstring(L"\\Lumora"); }, true},
        GuardCase{"climbing to a root", [] { return std::wstring(L"C:\\Lumora\\.."); }, true},
        GuardCase{"windows", [] { return WindowsDirectory(); }, true},
        GuardCase{"windows with slash", [] { return WindowsDirectory() + L"\\"; }, true},
        GuardCase{"system32", [] { return SpecialFolder(CSIDL_SYSTEM); }, true},
        GuardCase{"inside windows", [] { return WindowsDirectory() + L"\\Lumora"; }, true},
        GuardCase{"program files", [] { return SpecialFolder(CSIDL_PROGRAM_FILES); }, true},
        GuardCase{"program files x86", [] { return SpecialFolder(CSIDL_PROGRAM_FILESX86); }, true},
        GuardCase{"program files native", [] { return std::wstring(L"C:\\Program Files"); }, true},
        GuardCase{"profile", [] { return SpecialFolder(CSIDL_PROFILE); }, true},
        GuardCase{"profiles root", [] { return path::Parent(SpecialFolder(CSIDL_PROFILE)); }, true},
        GuardCase{"roaming app data", [] { return SpecialFolder(CSIDL_APPDATA); }, true},
        GuardCase{"documents", [] { return SpecialFolder(CSIDL_PERSONAL); }, true},
        GuardCase{"desktop", [] { return SpecialFolder(CSIDL_DESKTOPDIRECTORY); }, true},
        GuardCase{"program data", [] { return SpecialFolder(CSIDL_COMMON_APPDATA); }, true},
        GuardCase{"temp", [] { return path::TempDirectory(); }, true},
        GuardCase{"product on a drive", [] { return std::wstring(L"D:\\Lumora"); }, false},
        GuardCase{"product in program files",
                  [] { return SpecialFolder(CSIDL_PROGRAM_FILES) + L"\\Kel\\Lumora"; }, false},
        GuardCase{"product in app data", [] { return SpecialFolder(CSIDL_APPDATA) + L"\\Lumora"; }, false}));

TEST(ProtectedDirectories, ALinkAsInstallationDirectoryIsRefused) {
    ScopedTempDir dir;
    Canary canary;
    // The path is an ordinary scratch name, so only the link itself can cause the refusal.
    ASSERT_TRUE(canary.LinkAt(dir.Join(L"Lumora")));
    EXPECT_FALSE(WhyProtectedDirectory(dir.Join(L"Lumora")).empty());
}

TEST(ProtectedDirectories, BulkDeletionLogsTheRefusalAndTouchesNothing) {
    LogCapture log;
    // Nothing real is listed: a failing guard shows as the list being asked.
    FakeRootList list{L"NoSuchEntry"};
    CountingProgress progress;
    LeftoverList leftovers;
    std::wstring profile = SpecialFolder(CSIDL_PROFILE);
    DeleteAllFilesInDir(profile, &list, leftovers, progress);
    EXPECT_TRUE(Exists(profile));
    // The list was never asked, so the refusal came before any entry of the profile was looked at.
    EXPECT_TRUE(list.asked_.empty());
    // The refused call still reports a total, the same 200 the long-path test expects.
    EXPECT_EQ(progress.total, 200);
    // Either reason satisfies the test; it checks that the profile was refused and the refusal
    // logged, not which check fired.
    EXPECT_TRUE(log.HasLine(L"refuse to delete all files in " + profile + L": a special folder") ||
                log.HasLine(L"refuse to delete all files in " + profile + L": the user profile"));
}

TEST(ProtectedDirectories, DeletingTmpFilesIsRefusedAtARoot) {
    LogCapture log;
    // Deleting by extension at a drive root is refused outright and reports failure.
    EXPECT_FALSE(DeleteByExtension(L"C:\\", L".tmp"));
    EXPECT_TRUE(log.HasLine(L"refuse to delete .tmp files in C:\\: a drive root"));
}

// ---------------------------------------------------------------------------
// Paths of 260 characters or more are not walked.

TEST(LongPaths, EveryEnumeratingOperationRefusesAPathOf260Characters) {
    // "C:\\" plus 257 letters makes 260 characters, exactly MAX_PATH, the first length refused.
    std::wstring longDir = L"C:\\" + std::wstring(MAX_PATH - 3, L'a');
    ASSERT_EQ(longDir.size(), static_cast<size_t>(MAX_PATH));
    LeftoverList leftovers;
    int count = 0;
    EXPECT_FALSE(DeleteDirectoryRecursive(longDir, leftovers));
    EXPECT_FALSE(DeleteDirectoryTree(longDir));
    EXPECT_FALSE(DeleteByExtension(longDir, L".tmp"));
    EXPECT_FALSE(CountListedFiles(longDir, longDir, nullptr, count));
    // Empty paths are refused by the same operations.
    EXPECT_FALSE(DeleteDirectoryRecursive(L"", leftovers));
    EXPECT_FALSE(DeleteDirectoryTree(L""));
    EXPECT_TRUE(leftovers.empty());

    CountingProgress progress;
    // With a null list and an over-long path nothing is walked: the total is still reported and no
    // file is counted as deleted.
    DeleteAllFilesInDir(longDir, nullptr, leftovers, progress);
    EXPECT_EQ(progress.total, 200);
    EXPECT_EQ(progress.visited, 0);
}

// ---------------------------------------------------------------------------
// Files named by the product's registry lists.

class RegistryListed : public ::testing::Test {
protected:
    void SetUp() override {
        // registry_ is declared first, so the override is active before the key is created in the
        // scratch hive. KEY_WOW64_32KEY writes into the 32-bit view.
        ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath_.c_str(), 0, nullptr, 0,
                                    KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, key_.put(), nullptr),
                  ERROR_SUCCESS);
        dir_ = root_.Join(L"Lumora");
        MakeDir(dir_ + L"\\sub\\nested");
        MakeDir(dir_ + L"\\plugins\\x");
    }
    void List(const std::wstring& name) {
        ::RegSetValueExW(key_.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(L"1"), 4);
    }

    RegistryOverride registry_{HKEY_LOCAL_MACHINE};
    ScopedTempDir root_;
    std::wstring dir_;
    const std::wstring keyPath_ = product::kFileListKey;
    win::UniqueRegKey key_;
    LogCapture log_;
    LeftoverList leftovers_;
};

TEST_F(RegistryListed, FilesAndFoldersNamedRelativeToTheDirectoryGo) {
    MakeFile(dir_ + L"\\a.dll", FILE_ATTRIBUTE_READONLY);
    MakeFile(dir_ + L"\\sub\\nested\\b.exe");
    MakeFile(dir_ + L"\\plugins\\x\\c.dat");
    MakeFile(dir_ + L"\\keep.dat");
    // A read-only file, a nested file, a whole folder and a missing name: the missing one must
    // neither fail the call nor produce a leftover.
    for (const wchar_t* name : {L"a.dll", L"sub\\nested\\b.exe", L"plugins", L"missing.dll"}) List(name);

    RemoveFilesByRegistry(dir_, keyPath_, leftovers_);

    // Only the listed file was removed from sub\\nested, so its parent folders stay, while the
    // listed plugins folder goes with its contents.
    EXPECT_EQ(Tree(dir_), (std::set<std::wstring>{L"keep.dat", L"sub\\", L"sub\\nested\\"}));
    EXPECT_TRUE(leftovers_.empty());
    EXPECT_TRUE(log_.HasLine(L"DeleteFile:" + dir_ + L"\\a.dll suceesss"));
}

TEST_F(RegistryListed, NamesLeavingTheDirectoryAreRefusedAndLogged) {
    Canary canary;
    std::wstring outsideFile = root_.Join(L"outside.txt");
    MakeFile(outsideFile);
    MakeFile(dir_ + L"\\sub\\kept.dat");
    ASSERT_TRUE(canary.LinkAt(dir_ + L"\\shared"));
    const std::vector<std::pair<std::wstring, std::wstring>> refused = {
        {L"..\\outside.txt", L"leaves the directory"},
        {L"sub\\..\\..\\outside.txt", L"leaves the directory"},
        {L"sub\\ .. \\kept.dat", L"leaves the directory"},
        {outsideFile, L"drive or stream name"},
        {L"\\outside.txt", L"absolute path"},
        {L"sub\\kept.dat:stream", L"drive or stream name"},
        {L"sub\\*.dat", L"wildcard or reserved character"},
        {L"", L"empty name"},
        {L"shared\\canary.txt", L"passes through a link"},
    };
    for (const auto& item : refused) List(item.first);

    RemoveFilesByRegistry(dir_, keyPath_, leftovers_);

    EXPECT_TRUE(Exists(outsideFile));
    // kept.dat is reachable by several refused names, so it must survive them all.
    EXPECT_TRUE(Exists(dir_ + L"\\sub\\kept.dat"));
    EXPECT_TRUE(canary.Intact());
    // Refused names never lead to the product folder being removed.
    EXPECT_TRUE(Exists(dir_));
    for (const auto& item : refused) {
        std::wstring line = L"refuse listed name \"" + item.first + L"\" of " + keyPath_ + L": " + item.second;
        EXPECT_TRUE(log_.HasLine(line)) << Narrow(line);
    }
}

TEST_F(RegistryListed, AListedLinkIsRemovedAsALink) {
    Canary canary;
    ASSERT_TRUE(canary.LinkAt(dir_ + L"\\shared"));
    List(L"shared");
    RemoveFilesByRegistry(dir_, keyPath_, leftovers_);
    EXPECT_TRUE(canary.Intact());
    // Either the link was removed, or it is the only leftover, left for the deferred deletion.
    EXPECT_TRUE(!Exists(dir_ + L"\\shared") || leftovers_ == LeftoverList{dir_ + L"\\shared"});
}

TEST_F(RegistryListed, AMissingDirectoryOrKeyDoesNothing) {
    MakeFile(dir_ + L"\\a.dll");
    List(L"a.dll");
    // A missing directory and a missing key are each tried on their own; both must leave the
    // listed file and the leftovers untouched.
    RemoveFilesByRegistry(root_.Join(L"NoSuchDir"), keyPath_, leftovers_);
    RemoveFilesByRegistry(dir_, keyPath_ + L"-missing", leftovers_);
    EXPECT_TRUE(Exists(dir_ + L"\\a.dll"));
    EXPECT_TRUE(leftovers_.empty());
}

TEST_F(RegistryListed, ALockedFileIsCarriedAsALeftover) {
    MakeFile(dir_ + L"\\busy.dll");
    HeldFile held(dir_ + L"\\busy.dll");
    ASSERT_TRUE(held.held());
    List(L"busy.dll");
    RemoveFilesByRegistry(dir_, keyPath_, leftovers_);
    // The held file is reported as a leftover instead of failing the whole removal.
    EXPECT_EQ(leftovers_, LeftoverList{dir_ + L"\\busy.dll"});
}

// ---------------------------------------------------------------------------
// Single-file and tree operations.

TEST(DeleteOneFile, ReadOnlyFilesGoAndMissingOnesCountAsGone) {
    ScopedTempDir dir;
    LeftoverList leftovers;
    MakeFile(dir.Join(L"ro.dat"), FILE_ATTRIBUTE_READONLY);
    // A read-only file is removed, and a file that does not exist counts as already gone.
    EXPECT_TRUE(DeleteOneFile(dir.Join(L"ro.dat"), leftovers));
    EXPECT_TRUE(DeleteOneFile(dir.Join(L"never.dat"), leftovers));
    EXPECT_FALSE(Exists(dir.Join(L"ro.dat")));
    EXPECT_TRUE(leftovers.empty());
}

TEST(DeleteDirectoryRecursive, NotifiesAfterEveryFileDeletedOrNot) {
    ScopedTempDir dir;
    std::wstring tree = dir.Join(L"Kelwp");
    MakeDir(tree + L"\\cef_cache\\GPUCache");
    MakeFile(tree + L"\\a.dat");
    MakeFile(tree + L"\\cef_cache\\b.dat");
    MakeFile(tree + L"\\cef_cache\\GPUCache\\busy.dat");
    HeldFile held(tree + L"\\cef_cache\\GPUCache\\busy.dat");
    ASSERT_TRUE(held.held());
    LeftoverList leftovers;
    CountingProgress progress;

    // The held file does not make the call fail; it comes back as a leftover.
    EXPECT_TRUE(DeleteDirectoryRecursive(tree, leftovers, &progress));

    // Three notifications for a.dat, b.dat and the held busy.dat: locked files are counted too.
    EXPECT_EQ(progress.visited, 3);
    // Only busy.dat and the folders holding it remain.
    EXPECT_EQ(Tree(tree), (std::set<std::wstring>{L"cef_cache\\", L"cef_cache\\GPUCache\\",
                                                  L"cef_cache\\GPUCache\\busy.dat"}));
    // Innermost first, so the deferred deletion empties folders before removing them.
    EXPECT_EQ(leftovers, (LeftoverList{tree + L"\\cef_cache\\GPUCache\\busy.dat", tree + L"\\cef_cache\\GPUCache",
                                       tree + L"\\cef_cache", tree}));
}

TEST(DeleteDirectoryTree, SchedulesWhatIsLockedFilesBeforeTheirFolders) {
    RecordingRestartDeletion restart(true);
    ScopedTempDir dir;
    Canary canary;
    std::wstring tree = dir.Join(L"copy");
    MakeDir(tree + L"\\sub");
    ::SetFileAttributesW((tree + L"\\sub").c_str(), FILE_ATTRIBUTE_READONLY);
    MakeFile(tree + L"\\Uninstall.exe");
    MakeFile(tree + L"\\sub\\ro.dat", FILE_ATTRIBUTE_READONLY);
    MakeFile(tree + L"\\sub\\busy.dll");
    ASSERT_TRUE(canary.LinkAt(tree + L"\\link"));
    HeldFile held(tree + L"\\sub\\busy.dll");
    ASSERT_TRUE(held.held());

    EXPECT_TRUE(DeleteDirectoryTree(tree));

    EXPECT_TRUE(canary.Intact());
    EXPECT_FALSE(Exists(tree + L"\\Uninstall.exe"));
    EXPECT_FALSE(Exists(tree + L"\\sub\\ro.dat"));
    // At least three registrations; only the first two and the last are pinned down.
    ASSERT_GE(restart.paths.size(), 3u);
    // The held file comes first and its read-only folder second, so at restart the folder is
    // already empty when its turn comes; the tree root is last.
    EXPECT_EQ(restart.paths[0], tree + L"\\sub\\busy.dll");
    EXPECT_EQ(restart.paths[1], tree + L"\\sub");
    EXPECT_EQ(restart.paths.back(), tree);
}

TEST(DeleteFileOrSchedule, DeletesOrRegistersForRestart) {
    RecordingRestartDeletion restart(true);
    ScopedTempDir dir;
    MakeFile(dir.Join(L"ro.dat"), FILE_ATTRIBUTE_READONLY);
    MakeFile(dir.Join(L"busy.dat"));
    HeldFile held(dir.Join(L"busy.dat"));
    ASSERT_TRUE(held.held());
    // Deleting a read-only file, or meeting one that is absent, returns true.
    EXPECT_TRUE(DeleteFileOrSchedule(dir.Join(L"ro.dat")));
    EXPECT_TRUE(DeleteFileOrSchedule(dir.Join(L"never.dat")));
    // A held file is registered for restart and reports false even though the registration was
    // accepted, so callers learn it is still on disk.
    EXPECT_FALSE(DeleteFileOrSchedule(dir.Join(L"busy.dat")));
    EXPECT_EQ(restart.paths, std::vector<std::wstring>{dir.Join(L"busy.dat")});
}

TEST(RemoveNowIfPossible, FilesAndEmptyFoldersOnly) {
    ScopedTempDir dir;
    MakeFile(dir.Join(L"ro.dat"), FILE_ATTRIBUTE_READONLY);
    MakeDir(dir.Join(L"empty"));
    MakeDir(dir.Join(L"full"));
    MakeFile(dir.Join(L"full\\x.dat"));
    EXPECT_TRUE(RemoveNowIfPossible(dir.Join(L"ro.dat")));
    // An empty folder and a missing path count as removed.
    EXPECT_TRUE(RemoveNowIfPossible(dir.Join(L"empty")));
    EXPECT_TRUE(RemoveNowIfPossible(dir.Join(L"never")));
    // A folder with contents is refused, and its file is not touched.
    EXPECT_FALSE(RemoveNowIfPossible(dir.Join(L"full")));
    EXPECT_TRUE(Exists(dir.Join(L"full\\x.dat")));
}

// The real registration: Wine records it where Windows does.
TEST(RestartRegistration, WritesPendingFileRenameOperations) {
    ScopedTempDir dir;
    std::wstring file = dir.Join(L"at-restart.dat");
    MakeFile(file);
    // No recorder is installed, so this registration goes through the platform into the prefix's
    // real registry.
    ASSERT_TRUE(SystemRestartDeletion().Schedule(file));
    auto pairs = PendingRenames();
    // The test's own entry is removed before any assertion can end the test, so no restart
    // deletion is left behind in the prefix.
    ForgetPendingRenames({file});
    auto found = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == L"\\??\\" + file; });
    ASSERT_NE(found, pairs.end());
    EXPECT_EQ(found->second, L"");  // no target: a deletion
    // The cleanup itself worked: no entry for this file is left.
    for (const auto& pair : PendingRenames()) EXPECT_NE(pair.first, L"\\??\\" + file);
}

// ---------------------------------------------------------------------------
// Temporary places, ".tmp" files and the second uninstaller.

TEST(MoveToTemp, MovesFilesAndFoldersUnderAGuidName) {
    ScopedTempDir dir;
    MakeDir(dir.Join(L"folder\\sub"));
    MakeFile(dir.Join(L"folder\\sub\\x.dat"));
    MakeFile(dir.Join(L"file.dat"));
    // A file and a non-empty folder both move in one step.
    for (const wchar_t* name : {L"file.dat", L"folder"}) {
        std::wstring moved;
        ASSERT_TRUE(MoveToTemp(dir.Join(name), moved)) << Narrow(name);
        EXPECT_FALSE(Exists(dir.Join(name)));
        // TempDirectory ends in a backslash, so the moved item's parent plus one backslash must
        // equal it.
        EXPECT_EQ(path::Parent(moved) + L"\\", path::TempDirectory());
        std::wstring leaf = path::FileName(moved);
        // 42 characters: a braced GUID of 38 characters, then ".tmp".
        EXPECT_EQ(leaf.size(), 42u);
        EXPECT_EQ(leaf.front(), L'{');
        EXPECT_EQ(leaf.substr(38), L".tmp");
        // The moved item may be a folder or a file, so both removals are tried.
        testing_support::RemoveTree(moved);
        ::DeleteFileW(moved.c_str());
    }
    std::wstring untouched = L"unchanged";
    // On failure the out-parameter keeps its old value.
    EXPECT_FALSE(MoveToTemp(dir.Join(L"never.dat"), untouched));
    EXPECT_EQ(untouched, L"unchanged");
}

TEST(DeleteByExtension, DeletesOrSchedulesEveryMatchingFileBelow) {
    RecordingRestartDeletion restart(true);
    ScopedTempDir root;
    Canary canary;
    // The matching files cover upper-case ".TMP", read-only, nested folders and a held file;
    // "keep.tmp.txt" only contains ".tmp" and must stay.
    std::wstring dir = root.Join(L"Lumora");
    MakeDir(dir + L"\\sub\\deeper");
    MakeFile(dir + L"\\a.tmp");
    MakeFile(dir + L"\\sub\\b.TMP", FILE_ATTRIBUTE_READONLY);
    MakeFile(dir + L"\\sub\\deeper\\c.tmp");
    MakeFile(dir + L"\\sub\\keep.txt");
    MakeFile(dir + L"\\sub\\keep.tmp.txt");
    MakeFile(dir + L"\\busy.tmp");
    ASSERT_TRUE(canary.LinkAt(dir + L"\\shared"));
    HeldFile held(dir + L"\\busy.tmp");
    ASSERT_TRUE(held.held());
    LogCapture log;

    EXPECT_TRUE(DeleteByExtension(dir, L".tmp"));

    // The link's target holds canary.tmp, so an intact canary shows the link was not followed.
    EXPECT_TRUE(canary.Intact());
    // The held file stays and the link is listed as a plain entry; everything else ending in
    // ".tmp" is gone.
    EXPECT_EQ(Tree(dir), (std::set<std::wstring>{L"busy.tmp", L"shared", L"sub\\", L"sub\\deeper\\",
                                                 L"sub\\keep.txt", L"sub\\keep.tmp.txt"}));
    // Held without delete sharing it cannot be moved either: registered in place.
    EXPECT_EQ(restart.paths, std::vector<std::wstring>{dir + L"\\busy.tmp"});
    // The log line names the same path twice, once for the file and once for the place it was
    // registered at.
    EXPECT_TRUE(log.HasLine(L"delete file:" + dir + L"\\busy.tmp by pending:" + dir + L"\\busy.tmp"));
    // An empty extension is refused.
    EXPECT_FALSE(DeleteByExtension(dir, L""));
}

class SecondUninstaller : public ::testing::Test {
protected:
    void SetUp() override {
        // This uses the real Program Files folder of the prefix, not a scratch one.
        kel_ = SpecialFolder(CSIDL_PROGRAM_FILES) + L"\\Kel";
        // A folder that already exists is refused, so TearDown never deletes one it did not
        // create.
        ASSERT_FALSE(Exists(kel_)) << "a real Kel folder is in the way";
        // Set only after the assertion passes; a failed SetUp leaves it false and TearDown removes
        // nothing.
        created_ = true;
        MakeDir(kel_ + L"\\Keltapis");
        MakeFile(kel_ + L"\\Keltapis\\Uninstall.exe", FILE_ATTRIBUTE_READONLY);
    }
    void TearDown() override {
        if (created_) testing_support::RemoveTree(kel_);
    }
    std::wstring kel_;
    bool created_ = false;
};

TEST_F(SecondUninstaller, IsRemovedWithItsEmptyFolders) {
    RemoveSecondUninstaller();
    // The uninstaller goes, and the folders emptied by that go too, up to the outer one.
    EXPECT_FALSE(Exists(kel_));
}

TEST_F(SecondUninstaller, FoldersWithOtherContentStay) {
    MakeFile(kel_ + L"\\other.dat");
    RemoveSecondUninstaller();
    EXPECT_FALSE(Exists(kel_ + L"\\Keltapis"));
    // The outer folder still holds another file, so only the inner, emptied folder is removed.
    EXPECT_TRUE(Exists(kel_ + L"\\other.dat"));
}

// ---------------------------------------------------------------------------
// The deferred deletion of leftovers.

class DeferredDeletion : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = root_.Join(L"Lumora");
        MakeDir(dir_ + L"\\skins\\old");
        MakeFile(dir_ + L"\\skins\\old\\bg.png");
        MakeFile(dir_ + L"\\stale.dll", FILE_ATTRIBUTE_READONLY);
        // A read-only file, a folder and then its parent (inner before outer), and a name that
        // does not exist.
        leftovers_ = {dir_ + L"\\stale.dll", dir_ + L"\\skins\\old", dir_ + L"\\skins", dir_ + L"\\gone.dll"};
    }
    void TearDown() override {
        // The batch lies outside the scratch folders, so it is removed here.
        if (!LastRunOnceBatchPath().empty()) ::DeleteFileW(LastRunOnceBatchPath().c_str());
        for (const std::wstring& moved : moved_) {
            ::SetFileAttributesW(moved.c_str(), FILE_ATTRIBUTE_NORMAL);
            testing_support::RemoveTree(moved);
            ::DeleteFileW(moved.c_str());
        }
    }
    std::wstring Moved(const std::wstring& from) {
        // Recording each move lets TearDown clean the temporary folder even when a test fails
        // halfway.
        std::wstring to = MovedName(log_, from);
        if (!to.empty()) moved_.push_back(to);
        return to;
    }
    // For example "C:\\.temp" for a product folder on C:.
    std::wstring DriveTemp() const { return dir_.substr(0, 1) + L":\\.temp"; }

    // The RunOnce entries land in a scratch key. Restart registrations do not:
    // MoveFileEx writes them by absolute path, into the real registry.
    std::optional<RegistryOverride> registry_{std::in_place, {HKEY_LOCAL_MACHINE}};
    std::vector<std::wstring> moved_;
    ScopedTempDir root_;
    std::wstring dir_;
    LeftoverList leftovers_;
    LogCapture log_;
};

TEST_F(DeferredDeletion, WithRestartRegistrationNoBatchIsWritten) {
    RecordingRestartDeletion restart(true);
    // With every registration accepted, moved items are registered at their new place.
    EXPECT_TRUE(CreateRunOnceBat(leftovers_, dir_));

    std::wstring file = Moved(dir_ + L"\\stale.dll");
    std::wstring folder = Moved(dir_ + L"\\skins\\old");
    ASSERT_FALSE(file.empty());
    ASSERT_FALSE(folder.empty());
    // Nothing was moved to the drive's ".temp" folder (there is none): it is not registered.
    EXPECT_EQ(restart.paths, (std::vector<std::wstring>{file, folder}));
    EXPECT_TRUE(leftovers_.empty());
    // The moves empty the product folder, which can then be removed.
    EXPECT_FALSE(Exists(dir_));  // emptied by the moves, then removed
    EXPECT_EQ(LastRunOnceBatchPath(), L"");
    // Accepted registrations leave nothing for a batch or a RunOnce entry.
    EXPECT_TRUE(RunOnceValueNames().empty());
    EXPECT_TRUE(log_.HasLine(L"write " + file + L" to pending success"));
    EXPECT_FALSE(log_.Has(L"write " + DriveTemp()));
    EXPECT_TRUE(log_.HasLine(L"cut " + dir_ + L"\\gone.dll to temp failed, delete by pending"));
    EXPECT_FALSE(log_.HasLine(L"write runonce bat to registry"));
}

TEST_F(DeferredDeletion, AnEmptyListWritesNoBatchAndNoRunOnceValue) {
    RecordingRestartDeletion restart(true);
    LeftoverList none;
    EXPECT_TRUE(CreateRunOnceBat(none, dir_));
    EXPECT_TRUE(restart.paths.empty());
    EXPECT_EQ(LastRunOnceBatchPath(), L"");
    EXPECT_TRUE(RunOnceValueNames().empty());
    // An empty directory is refused even with nothing to delete.
    EXPECT_FALSE(CreateRunOnceBat(none, L""));
}

TEST_F(DeferredDeletion, RefusedRegistrationsGoIntoASelfDeletingRunOnceBatch) {
    // Every registration is refused, so each moved item must reach the batch instead.
    RecordingRestartDeletion restart(false);
    EXPECT_TRUE(CreateRunOnceBat(leftovers_, dir_));

    std::wstring file = Moved(dir_ + L"\\stale.dll");
    std::wstring folder = Moved(dir_ + L"\\skins\\old");
    std::wstring batch = LastRunOnceBatchPath();
    ASSERT_FALSE(batch.empty());
    EXPECT_EQ(text::FromUtf8(testing_support::ReadFileBytes(batch)),
              Batch({DeleteLine(file), TreeLine(folder), DeleteLine(batch)}));
    // The folder's contents are left for the batch, which removes the whole tree.
    EXPECT_TRUE(Exists(folder + L"\\bg.png"));  // left for the batch

    // In the system's temporary folder, "nox....bat", registered under its own name.
    EXPECT_EQ(_wcsicmp(path::Parent(batch).c_str(), (WindowsDirectory() + L"\\Temp").c_str()), 0);
    std::wstring name = path::FileName(batch);
    EXPECT_EQ(name.substr(0, 3), L"nox");
    EXPECT_EQ(name.substr(name.size() - 4), L".bat");
    // The RunOnce value is named after the batch file and holds its full path.
    EXPECT_EQ(RunOnceValue(name), batch);
    // The moves emptied the product folder, which was then removed.
    EXPECT_FALSE(Exists(dir_));
    for (const std::wstring& line : {L"cut " + dir_ + L"\\stale.dll to " + file + L" success",
                                     L"write to runonce bat: " + file, L"write to runonce bat: " + folder,
                                     L"write to runonce bat: " + batch,
                                     std::wstring(L"write runonce bat to registry")})
        EXPECT_TRUE(log_.HasLine(line)) << Narrow(line);
}

TEST_F(DeferredDeletion, ALockedLeftoverIsRegisteredInPlace) {
    RecordingRestartDeletion restart(false);
    MakeFile(dir_ + L"\\busy.dll");
    HeldFile held(dir_ + L"\\busy.dll");
    ASSERT_TRUE(held.held());
    LeftoverList leftovers = {dir_ + L"\\busy.dll"};

    // The held file cannot be moved, so it is registered at its own path.
    EXPECT_TRUE(CreateRunOnceBat(leftovers, dir_));

    // Registered in place (refused here); nothing reaches a batch.
    EXPECT_EQ(LastRunOnceBatchPath(), L"");
    ASSERT_FALSE(restart.paths.empty());
    EXPECT_EQ(restart.paths.front(), dir_ + L"\\busy.dll");
    EXPECT_TRUE(log_.HasLine(L"cut " + dir_ + L"\\busy.dll to temp failed, delete by pending"));
}

TEST_F(DeferredDeletion, RealRegistrationReachesThePrefixsRegistry) {
    // No recorder is installed here, so the registrations are real.
    EXPECT_TRUE(CreateRunOnceBat(leftovers_, dir_));
    std::wstring file = Moved(dir_ + L"\\stale.dll");
    std::wstring folder = Moved(dir_ + L"\\skins\\old");
    registry_.reset();  // the registrations are in the real registry: read them there
    auto pairs = PendingRenames();
    // The test's entries are removed before checking, so the prefix keeps no restart deletions
    // from this test.
    ForgetPendingRenames({file, folder});
    for (const std::wstring& registered : {file, folder}) {
        // Each moved item is registered by its temporary name with an empty target, meaning
        // delete.
        EXPECT_TRUE(std::any_of(pairs.begin(), pairs.end(),
                                [&](const auto& p) { return p.first == L"\\??\\" + registered && p.second.empty(); }))
            << Narrow(registered);
    }
    // Accepted registrations leave no batch.
    EXPECT_EQ(LastRunOnceBatchPath(), L"");
}

TEST_F(DeferredDeletion, ALeftoverOnAnotherDriveMovesIntoThatDrivesTempFolder) {
    MappedDrive drive;
    if (drive.root().empty()) GTEST_SKIP() << "no spare drive letter";
    // Refused, so the batch must clean up the drive's temporary folder too.
    RecordingRestartDeletion restart(false);
    std::wstring dir = drive.root() + L"Lumora";
    MakeDir(dir);
    MakeFile(dir + L"\\stale.dll");
    LeftoverList leftovers = {dir + L"\\stale.dll"};

    EXPECT_TRUE(CreateRunOnceBat(leftovers, dir));

    std::wstring moved = MovedName(log_, dir + L"\\stale.dll");
    // On a non-Windows drive the item moves into that drive's ".temp" folder, not into the user's
    // temporary folder.
    EXPECT_EQ(path::Parent(moved), drive.root() + L".temp");
    EXPECT_TRUE(Exists(moved));
    std::wstring batch = LastRunOnceBatchPath();
    EXPECT_EQ(text::FromUtf8(testing_support::ReadFileBytes(batch)),
              Batch({DeleteLine(moved), FolderLine(drive.root() + L".temp"), DeleteLine(batch)}));
}

// Moving a link could move what it points to (Wine renames the target of a
// Unix link), so a link that cannot be removed stays where it is.
TEST_F(DeferredDeletion, ALinkLeftoverIsRemovedAsALinkNeverMoved) {
    RecordingRestartDeletion restart(false);
    Canary canary;
    std::wstring link = dir_ + L"\\shared";
    ASSERT_TRUE(canary.LinkAt(link));
    // The only leftover is the link itself.
    LeftoverList leftovers = {link};

    EXPECT_TRUE(CreateRunOnceBat(leftovers, dir_));

    EXPECT_TRUE(canary.Intact());
    EXPECT_TRUE(Exists(canary.folder));
    // Neither moved, registered nor written into a batch.
    EXPECT_EQ(LastRunOnceBatchPath(), L"");
    EXPECT_TRUE(restart.paths.empty());
    std::wstring moved;
    if (Exists(link)) {
        // A link Wine left behind is refused by MoveToTemp directly as well.
        EXPECT_FALSE(MoveToTemp(link, moved));
    }
    // Checked again after the direct move attempt, since that attempt could also reach the target.
    EXPECT_TRUE(canary.Intact());
}

// The user's temporary folder is where moved items go on the Windows drive.
class ScopedTmp {
public:
    // The user's temporary folder is looked up through TMP first, so setting it redirects where
    // items on the Windows drive are moved.
    explicit ScopedTmp(const std::wstring& folder) {
        wchar_t old[MAX_PATH] = {};
        hadOld_ = ::GetEnvironmentVariableW(L"TMP", old, MAX_PATH) > 0;
        old_ = old;
        ::SetEnvironmentVariableW(L"TMP", folder.c_str());
    }
    // The old value is restored, or TMP is removed if it was unset before.
    ~ScopedTmp() { ::SetEnvironmentVariableW(L"TMP", hadOld_ ? old_.c_str() : nullptr); }

private:
    bool hadOld_ = false;
    std::wstring old_;
};

TEST_F(DeferredDeletion, BatchLinesNameExactlyTheirPathOrAreDropped) {
    RecordingRestartDeletion restart(false);
    ScopedTempDir tmp;
    // "%PATH%" would be expanded by cmd inside a batch, so the line must escape it.
    std::wstring percent = tmp.Join(L"a%PATH%b");
    std::wstring foreign = tmp.Join(L"\u0e01\u0e02");  // in no ANSI code page of the product's markets
    MakeDir(percent);
    MakeDir(foreign);
    std::wstring movedPercent;
    {
        // The redirect lasts only for this one deferred deletion.
        ScopedTmp redirect(percent + L"\\");
        LeftoverList leftovers = {dir_ + L"\\stale.dll"};
        EXPECT_TRUE(CreateRunOnceBat(leftovers, dir_));
        movedPercent = MovedName(log_, dir_ + L"\\stale.dll");
    }
    ASSERT_EQ(path::Parent(movedPercent), percent);
    std::string expected = "del /q \"" + Narrow(percent) + "\\" + Narrow(path::FileName(movedPercent)) + "\" \r\n";
    // Each percent sign is doubled, so cmd reads the name literally.
    expected.replace(expected.find("%PATH%"), 6, "%%PATH%%");
    std::string firstBatch = testing_support::ReadFileBytes(LastRunOnceBatchPath());
    // Only the first line, the deletion of the moved file, is compared.
    EXPECT_EQ(firstBatch.substr(0, expected.size()), expected);
    // The first batch and its RunOnce value are removed, so the second run starts with neither.
    DeleteRunOnceValue(path::FileName(LastRunOnceBatchPath()));
    ::DeleteFileW(LastRunOnceBatchPath().c_str());
    {
        ScopedTmp redirect(foreign + L"\\");
        LeftoverList leftovers = {dir_ + L"\\skins\\old\\bg.png"};
        EXPECT_TRUE(CreateRunOnceBat(leftovers, dir_));
    }
    // The log's own code page cannot spell the name either; the folder shows the move.
    std::set<std::wstring> moved = Tree(foreign);
    ASSERT_EQ(moved.size(), 1u);
    // The moved item carries the ".tmp" ending of a temporary name.
    EXPECT_EQ(moved.begin()->substr(moved.begin()->size() - 4), L".tmp");
    EXPECT_FALSE(Exists(dir_ + L"\\skins\\old\\bg.png"));
    // Its only line was dropped: no batch at all.
    EXPECT_EQ(LastRunOnceBatchPath(), L"");
    EXPECT_NE(log_.Text().find(L" has no ANSI spelling, line dropped\r\n"), std::wstring::npos);
}

TEST(RunOnceBatchSecurity, OnlyAdministratorsAndSystemMayChangeIt) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // Parses the engine's SDDL string into a binary descriptor.
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(RunOnceBatchSecurity(), SDDL_REVISION_1,
                                                                       &descriptor, nullptr));
    // The descriptor from this conversion is freed with LocalFree; the holder does that on every
    // exit, including a failed ASSERT.
    win::UniqueLocal owner(descriptor);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
    // A protected DACL takes no entries from the folder the batch lies in.
    EXPECT_TRUE(control & SE_DACL_PROTECTED);  // nothing inherited from the folder
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    ASSERT_TRUE(present && dacl);

    BYTE systemSid[SECURITY_MAX_SID_SIZE], adminsSid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof(systemSid);
    ::CreateWellKnownSid(WinLocalSystemSid, nullptr, systemSid, &size);
    size = sizeof(adminsSid);
    ::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, adminsSid, &size);
    // Generic rights are included because an entry may grant GENERIC_WRITE or GENERIC_ALL instead
    // of the specific bits.
    const DWORD changeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES | DELETE |
                               WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
    int grantsToOthers = 0;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        ASSERT_TRUE(::GetAce(dacl, i, &ace));
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        // Every entry must be an allow entry, so reading it as ACCESS_ALLOWED_ACE is valid.
        ASSERT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        PSID sid = &allowed->SidStart;
        bool privileged = ::EqualSid(sid, systemSid) || ::EqualSid(sid, adminsSid);
        // Any entry for another SID that grants a change right counts against the rule; read-only
        // grants to others are allowed.
        if (!privileged && (allowed->Mask & changeRights)) ++grantsToOthers;
    }
    EXPECT_EQ(grantsToOthers, 0);
}

}  // namespace

// A leftover file that cannot be moved is registered where it is; when its
// folder is moved afterwards, the registration follows it there, before the
// folder's own, so the restart deletes both.
TEST(DeferredDeletionOfMovedFolders, ALockedFileIsRegisteredWhereItsMovedFolderEndsUp) {
    RecordingRestartDeletion restart(true);
    LogCapture log;
    ScopedTempDir root;
    std::wstring dir = root.Join(L"Lumora");
    MakeDir(dir + L"\\skins\\old");
    std::wstring busy = dir + L"\\skins\\old\\busy.dll";
    MakeFile(busy);
    HeldFile held(busy);
    ASSERT_TRUE(held.held());
    // The file is listed before its folder: it cannot be moved, so it is registered first, at its
    // original path.
    LeftoverList leftovers = {busy, dir + L"\\skins\\old"};

    EXPECT_TRUE(CreateRunOnceBat(leftovers, dir));

    std::wstring moved = MovedName(log, dir + L"\\skins\\old");
    ASSERT_FALSE(moved.empty()) << Narrow(log.Text());
    // Gives a path's position among the registrations, or their count when it is absent.
    auto at = [&](const std::wstring& path) {
        return std::find(restart.paths.begin(), restart.paths.end(), path) - restart.paths.begin();
    };
    // The held file must be registered at its moved path, not only at the path it had before the
    // move.
    ASSERT_LT(at(moved + L"\\busy.dll"), static_cast<long>(restart.paths.size())) << Narrow(log.Text());
    // At restart the file must go before its folder, which can only be removed empty.
    EXPECT_LT(at(moved + L"\\busy.dll"), at(moved)) << "the file before its folder";
    // The file must be released before the moved folder can be removed; the registrations were
    // only recorded, so nothing else will delete it.
    held.Release();
    testing_support::RemoveTree(moved);
}
