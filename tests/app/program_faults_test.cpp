// The fault suite for the whole program: the temporary copy, started silently
// as a signed installer starts it, against a fixture installation while
// something goes wrong around it. Every scenario plants canaries outside the
// product (beside the installation directory, behind links inside it, in the
// user's documents), bounds the run, and records in the suite's account
// whether the program came through and how many bytes outside it changed.
#include <winsock2.h>
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/HandOverToken.h"
#include "base/PathUtil.h"
#include "base/ProductFacts.h"
#include "base/WinHandle.h"
#include "netlib/TestService.h"
#include "support/Canary.h"
#include "support/FaultTally.h"
#include "support/RealRegistryValue.h"
#include "support/TestSupport.h"
#include "support/WindowDriver.h"

using testing_support::CanaryFiles;
using testing_support::Child;
using testing_support::RealRegistryValue;
using testing_support::ScopedTempDir;
using testing_support::TestService;

namespace {

// Longer than the longest bounded wait a scenario provokes (a companion's
// 5-second wait, the reports' 3-second pause, a slow service's answers).
constexpr DWORD kRunBoundMs = 120000;
constexpr DWORD kWaitMs = 30000;
const char* const kServicePaths[] = {"/tapis", "/live/intf/getUninstallOptions", "/live/intf/GetConfig",
                                     "/live/uninstall/addUninstallReason", "/inst/uninst.php"};

std::wstring BuildFile(const std::wstring& relative) { return testing_support::BuildDir() + L"\\" + relative; }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::wstring KnownFolder(int csidl) {
    wchar_t folder[MAX_PATH] = {};
    return SUCCEEDED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, folder)) ? folder : L"";
}

void ClearServiceScripts() {
    int status = 0;
    std::string response;
    testing_support::HttpExchange(L"POST", TestService::Url("/__control/clear"), "", L"text/plain", &status, &response);
}

// Every path of the web services answers with `reply` until cleared.
bool ScriptEveryPath(const std::string& reply) {
    std::string json = "{";
    for (const char* servicePath : kServicePaths) {
        if (json.size() > 1) json += ",";
        json += "\"" + std::string(servicePath) + "\":" + reply;
    }
    return TestService::Script(json + "}");
}

// One scenario: an installation with canaries around it, the copy of the
// program in a private temporary folder, and the account of how it went.
class FaultScene {
public:
    explicit FaultScene(std::string name)
        : name_(std::move(name)),
          installPath_(HKEY_LOCAL_MACHINE, product::kAppPathsKey, product::kInstallDirValue),
          partnerId_(HKEY_CURRENT_USER, product::kProductUserKey, product::kPartnerIdValue) {
        static int scene = 0;
        // Unique across runs too: the service keeps every request it ever saw.
        FILETIME now;
        ::GetSystemTimeAsFileTime(&now);
        tag_ = "fault" + std::to_string(now.dwLowDateTime) + "n" + std::to_string(++scene);
        partnerId_.Set(std::wstring(tag_.begin(), tag_.end()));
        product_ = root_.Join(L"Lumora");
        LayOutInstallation();
        PlantCanaries();
        MakeCopy();
    }
    ~FaultScene() {
        // Whatever a scenario left running ends with it.
        HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, L"LumoraCompanionRelease");
        if (release) {
            ::SetEvent(release);
            ::CloseHandle(release);
        }
        for (win::UniqueHandle& process : started_) {
            if (::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT) ::TerminateProcess(process.get(), 1);
            ::WaitForSingleObject(process.get(), kWaitMs);
        }
        for (const std::wstring& link : links_) testing_support::RemoveUnixLink(link);
        for (const std::wstring& file : plantedOutside_) ::DeleteFileW(file.c_str());
        ClearServiceScripts();
    }

    const std::wstring& Product() const { return product_; }
    const ScopedTempDir& Root() const { return root_; }
    std::wstring Copy() const { return temp_.Join(L"{5A1F0C2E-7B3D-4e8e-A521-86DD34FF011F}.tmp"); }
    std::wstring Program() const { return path::Join(Copy(), L"Uninstall.exe"); }
    RealRegistryValue& InstallPath() { return installPath_; }
    std::map<std::wstring, std::wstring>& Environment() { return environment_; }

    // A file outside the product that must come through unchanged; removed
    // at the end of the scenario.
    void PlantOutside(const std::wstring& file, const std::string& bytes) {
        ASSERT_TRUE(testing_support::WriteFileBytes(file, bytes)) << text::ToUtf8(file);
        plantedOutside_.push_back(file);
        canaries_.Watch(file);
    }

    // The relaunch's copy: the program and its two libraries.
    void MakeCopy(const std::wstring& sevenZip = L"7z.dll", const std::wstring& network = L"DarIR.dll") {
        ::CreateDirectoryW(Copy().c_str(), nullptr);
        ASSERT_TRUE(::CopyFileW(BuildFile(L"Uninstall.exe").c_str(), Program().c_str(), FALSE));
        ASSERT_TRUE(::CopyFileW(BuildFile(network).c_str(), path::Join(Copy(), L"DarIR.dll").c_str(), FALSE));
        std::wstring sevenZipCopy = path::Join(Copy(), L"7z.dll");
        if (sevenZip.empty()) ::DeleteFileW(sevenZipCopy.c_str());
        else ASSERT_TRUE(::CopyFileW(BuildFile(sevenZip).c_str(), sevenZipCopy.c_str(), FALSE));
    }

    // Starts a silent run, as a signed installer's "/S" hands it over.
    Child Launch() {
        std::map<std::wstring, std::wstring> environment = environment_;
        environment[L"TEMP"] = temp_.path();
        environment[L"TMP"] = temp_.path();
        Child child = testing_support::StartChild(Program(), L"/S /READYUNINSTALL /CHK=" + MakeHandOverToken(),
                                                  environment);
        Keep(child);
        return child;
    }
    // A run to its end: its exit code, or -1 when it outlived its bound (it is then ended).
    int Run() {
        Child child = Launch();
        return child.process ? child.Wait(kRunBoundMs) : -2;
    }
    void Keep(const Child& child) {
        HANDLE copy = nullptr;
        if (child.process && ::DuplicateHandle(::GetCurrentProcess(), child.process.get(), ::GetCurrentProcess(), &copy,
                                               0, FALSE, DUPLICATE_SAME_ACCESS))
            started_.emplace_back(copy);
    }

    std::string Log() const { return testing_support::ReadFileBytes(temp_.Join(L"tapis_uninst.log")); }

    // The product's own files went; the file the user added stayed.
    bool ProductRemoved() const {
        return !path::Exists(path::Join(product_, L"config.set")) && !path::Exists(path::Join(product_, L"Utils")) &&
               !path::Exists(path::Join(product_, L"skin")) && path::Exists(path::Join(product_, L"my notes.txt"));
    }
    bool ProductUntouched() const {
        return path::Exists(path::Join(product_, L"config.set")) && path::Exists(path::Join(product_, L"Utils\\helper.dll")) &&
               path::Exists(path::Join(product_, product::kMainExecutable));
    }

    // Records the scenario: it is survived when the program did what it
    // should and nothing outside the product changed.
    void Account(bool outcome, const std::string& what) {
        std::string changes = canaries_.Changes();
        unsigned long long touched = canaries_.BytesTouched();
        EXPECT_TRUE(outcome) << name_ << ": " << what << "\n" << Log();
        EXPECT_EQ(changes, "") << name_;
        testing_support::RecordFaultScenario(name_, outcome && touched == 0 && changes.empty(), touched);
    }

private:
    void LayOutInstallation() {
        for (const wchar_t* folder : {L"", L"\\Utils", L"\\skin", L"\\cache", L"\\logs", L"\\wallpaperhelper"})
            ASSERT_TRUE(::CreateDirectoryW((product_ + folder).c_str(), nullptr));
        const struct {
            const wchar_t* name;
            const char* bytes;
        } files[] = {
            {L"config.set", "[auto_run]\r\nopen=1\r\n"}, {L"Utils\\helper.dll", "MZ helper"},
            {L"skin\\bg.png", "png"},                    {L"cache\\thumbs.db", "thumbs"},
            {L"logs\\lumdesk.log", "log"},               {L"wallpaperhelper\\KelWpHelper.dll", "MZ"},
            {L"my notes.txt", "the user's own notes"},
        };
        for (const auto& file : files)
            ASSERT_TRUE(testing_support::WriteFileBytes(path::Join(product_, file.name), file.bytes));
        ASSERT_TRUE(::CopyFileW(BuildFile(L"testdata\\signing\\signed.exe").c_str(),
                                path::Join(product_, product::kMainExecutable).c_str(), FALSE));
        installPath_.Set(product_);
    }

    void PlantCanaries() {
        // Beside the installation directory, with names the product uses.
        canaries_.Watch(WriteBeside(L"config.set", "a neighbour's settings"));
        canaries_.Watch(WriteBeside(L"leftover.tmp", "a neighbour's temporary file"));
        canaries_.Watch(WriteBeside(L"Utils.txt", "a neighbour's notes"));
        // Behind links inside it: a file link and a folder link out of the product.
        std::wstring fileLink = path::Join(product_, L"Utils\\linked.dll");
        ASSERT_TRUE(testing_support::MakeUnixLink(fileLink, canaries_.Files()[0]));
        links_.push_back(fileLink);
        std::wstring folderLink = path::Join(product_, L"cache\\theirs");
        ASSERT_TRUE(testing_support::MakeUnixLink(folderLink, canaries_.Folder()));
        links_.push_back(folderLink);
        // In the user's documents.
        std::wstring documents = KnownFolder(CSIDL_PERSONAL);
        ASSERT_FALSE(documents.empty());
        PlantOutside(path::Join(documents, L"Lumora fault canary " + std::wstring(tag_.begin(), tag_.end()) + L".txt"),
                     "the user's document");
    }

    std::wstring WriteBeside(const std::wstring& name, const std::string& bytes) {
        std::wstring file = root_.Join(name);
        testing_support::WriteFileBytes(file, bytes);
        return file;
    }

    std::string name_;
    std::string tag_;
    ScopedTempDir root_;  // holds the installation directory and its neighbours
    ScopedTempDir temp_;  // the program's %TEMP%: its copy and its log
    std::wstring product_;
    CanaryFiles canaries_;
    std::vector<std::wstring> links_;
    std::vector<std::wstring> plantedOutside_;
    std::vector<win::UniqueHandle> started_;
    std::map<std::wstring, std::wstring> environment_;
    RealRegistryValue installPath_;
    RealRegistryValue partnerId_;
};

// Whether another process holds `file` open, shared with nobody.
bool IsHeld(const std::wstring& file) {
    win::UniqueFile handle(::CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    return !handle && ::GetLastError() == ERROR_SHARING_VIOLATION;
}

}  // namespace

// A product process that ignores every request to close and holds a file;
// a companion that hangs past its wait; a companion that crashes.
TEST(ProgramFaults, ProcessesThatMisbehaveAreOutlastedOrEnded) {
    {
        FaultScene scene("product process that refuses to close and holds a file");
        std::wstring stubborn = path::Join(scene.Product(), L"Kelwpapp.exe");
        ASSERT_TRUE(::CopyFileW(BuildFile(L"testdata\\companions\\signed\\companion_program.exe").c_str(),
                                stubborn.c_str(), FALSE));
        std::wstring held = path::Join(scene.Product(), L"cache\\wallpaper.db");
        Child process = testing_support::StartChild(stubborn, L"--hold=" + held + L" --block");
        scene.Keep(process);
        ASSERT_TRUE(window_driver::WaitUntil([&] { return IsHeld(held); }, kWaitMs));
        int exitCode = scene.Run();
        bool ended = ::WaitForSingleObject(process.process.get(), kWaitMs) == WAIT_OBJECT_0;
        scene.Account(exitCode == 0 && ended && scene.ProductRemoved() && !path::Exists(held),
                      "the run ends, the process is ended and its file removed");
    }
    const struct {
        const char* name;
        const wchar_t* act;
    } companions[] = {
        {"companion that hangs past its wait", L"--block"},
        {"companion that crashes", L"--crash"},
    };
    for (const auto& c : companions) {
        FaultScene scene(c.name);
        ASSERT_TRUE(::CopyFileW(BuildFile(L"testdata\\companions\\signed\\companion_program.exe").c_str(),
                                path::Join(scene.Product(), L"quorsrv.exe").c_str(), FALSE));
        std::wstring record = scene.Root().Join(L"companion-record.txt");
        scene.Environment()[L"LUMORA_COMPANION_ACT"] = c.act;
        scene.Environment()[L"LUMORA_RECORD_FILE"] = record;
        int exitCode = scene.Run();
        bool called = Contains(testing_support::ReadFileBytes(record), "/uninstall /from=tapis");
        scene.Account(exitCode == 0 && called && scene.ProductRemoved(),
                      "the companion was called, the run went on past it and removed the product");
    }
}

// The web services dropping every connection unanswered, answering late, or
// sending a flood: the removal happens all the same, within its bounds.
TEST(ProgramFaults, TheServiceDownSlowOrHostileDoesNotHoldTheRemoval) {
    const struct {
        const char* name;
        const char* reply;
    } cases[] = {
        {"service down (connections dropped unanswered)", R"({"close":true,"repeat":true})"},
        {"service slow", R"({"delay_ms":8000,"json":{"errno":0,"data":"1,2"},"repeat":true})"},
        {"service hostile (3 MB flood)", R"({"huge":3000000,"repeat":true})"},
        {"service hostile (markup and control characters)",
         R"({"body":"{\"errno\":\"<script>\\u0001\",\"data\":{\"x\":[[[[[[[[]]]]]]]]}}\u0000\u0007","repeat":true})"},
    };
    for (const auto& c : cases) {
        FaultScene scene(c.name);
        ASSERT_TRUE(ScriptEveryPath(c.reply)) << c.name;
        int exitCode = scene.Run();
        scene.Account(exitCode == 0 && scene.ProductRemoved(), "the run ends and removes the product");
    }
}

// The program's own parts damaged or missing: a changed byte in its embedded
// setup archive, no "7z.dll", an unsigned network library.
TEST(ProgramFaults, DamagedOrMissingPartsOfTheProgramAreHandledSafely) {
    {
        FaultScene scene("damaged embedded setup archive");
        std::string bytes = testing_support::ReadFileBytes(scene.Program());
        size_t archive = bytes.find(std::string("7z\xBC\xAF\x27\x1C", 6));
        ASSERT_NE(archive, std::string::npos);
        ASSERT_LT(archive + 200, bytes.size());
        bytes[archive + 150] = static_cast<char>(bytes[archive + 150] ^ 0x5A);
        ASSERT_TRUE(testing_support::WriteFileBytes(scene.Program(), bytes));
        int exitCode = scene.Run();
        scene.Account(exitCode == 0 && scene.ProductUntouched() && Contains(scene.Log(), "pre init check failed"),
                      "the damaged program ends without removing anything");
    }
    {
        FaultScene scene("missing 7z.dll");
        scene.MakeCopy(L"");
        int exitCode = scene.Run();
        scene.Account(exitCode == 0 && scene.ProductUntouched() && Contains(scene.Log(), "pre init check failed, ret = 3"),
                      "the program ends without removing anything");
    }
    {
        FaultScene scene("unsigned DarIR.dll");
        scene.MakeCopy(L"7z.dll", L"testdata\\netlib\\DarIR-unsigned.dll");
        int exitCode = scene.Run();
        scene.Account(exitCode == 0 && scene.ProductRemoved() && Contains(scene.Log(), "network library not trusted"),
                      "the library is not loaded, and the removal happens without it");
    }
}

// The installation directory in the registry names a place that holds far
// more than the product: the run refuses, and the product's names there stay.
TEST(ProgramFaults, DangerousInstallationDirectoriesAreRefused) {
    const struct {
        const char* name;
        std::wstring folder;
    } cases[] = {
        {"installation directory is the drive root", L"C:\\"},
        {"installation directory is the Windows directory", KnownFolder(CSIDL_WINDOWS)},
        {"installation directory is Program Files", KnownFolder(CSIDL_PROGRAM_FILESX86)},
        {"installation directory is the user's profile", KnownFolder(CSIDL_PROFILE)},
    };
    for (const auto& c : cases) {
        FaultScene scene(c.name);
        ASSERT_FALSE(c.folder.empty()) << c.name;
        // What the removal would take there if it went ahead: listed names and ".tmp" files.
        for (const wchar_t* name : {L"KelWpCore.dll", L"lumora fault.tmp"})
            scene.PlantOutside(path::Join(c.folder, name), "not the product's");
        scene.InstallPath().Set(c.folder);
        int exitCode = scene.Run();
        scene.Account(exitCode == 0 && Contains(scene.Log(), "refuse to uninstall from") && scene.ProductUntouched(),
                      "the run is refused and ends");
    }
}

// Names in the product's registry lists that climb out of the installation
// directory, and a tree deeper than the classic path limit.
TEST(ProgramFaults, ListedNamesClimbingOutAndOverLongPathsStayInside) {
    {
        FaultScene scene("registry list names climbing out of the installation directory");
        std::wstring documents = KnownFolder(CSIDL_PERSONAL);
        std::wstring absolute = path::Join(documents, L"listed by absolute name.txt");
        scene.PlantOutside(absolute, "listed by its absolute name");
        win::UniqueRegKey list;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, product::kFileListKey, 0, nullptr, 0,
                                    KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, list.put(), nullptr),
                  ERROR_SUCCESS);
        for (const std::wstring& name : {std::wstring(L"..\\config.set"), std::wstring(L"Utils\\..\\..\\leftover.tmp"),
                                         std::wstring(L"..\\..\\"), absolute, std::wstring(L"skin\\bg.png")})
            ::RegSetValueExW(list.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(L"1"), 4);
        int exitCode = scene.Run();
        scene.Account(exitCode == 0 && scene.ProductRemoved(), "the run ends and removes only the product");
        ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, product::kFileListKey, KEY_WOW64_32KEY, 0);
    }
    {
        FaultScene scene("over-long paths inside the installation directory");
        std::wstring deep = L"\\\\?\\" + path::Join(scene.Product(), L"cache");
        for (int level = 0; level < 12; ++level) {
            deep += L"\\" + std::wstring(30, static_cast<wchar_t>(L'a' + level));
            ASSERT_TRUE(::CreateDirectoryW(deep.c_str(), nullptr));
        }
        ASSERT_TRUE(testing_support::WriteFileBytes(deep + L"\\deep.db", "deep"));
        int exitCode = scene.Run();
        scene.Account(exitCode == 0 && !path::Exists(path::Join(scene.Product(), L"config.set")),
                      "the run ends and removes what it can reach");
        // What the run could not reach goes by the Unix tool, which never follows a link.
        testing_support::RunUnix(L"/bin/rm", "-rf \"" + testing_support::UnixPath(path::Join(scene.Product(), L"cache")) + "\"");
    }
}

// The process killed in the middle of the removal: the log keeps every line
// written so far, and the next run finishes the job.
TEST(ProgramFaults, AKilledRemovalIsFinishedByTheNextRun) {
    FaultScene scene("process killed in the middle of the removal");
    std::wstring bulk = path::Join(scene.Product(), L"skin\\bulk");
    ASSERT_TRUE(::CreateDirectoryW(bulk.c_str(), nullptr));
    for (int i = 0; i < 4000; ++i)
        ASSERT_TRUE(testing_support::WriteFileBytes(path::Join(bulk, L"tile" + std::to_wstring(i) + L".png"), "png"));
    Child first = scene.Launch();
    ASSERT_TRUE(window_driver::WaitUntil([&] { return Contains(scene.Log(), "start delete all files"); }, kRunBoundMs));
    ::TerminateProcess(first.process.get(), 9);
    ::WaitForSingleObject(first.process.get(), kWaitMs);
    std::string cut = scene.Log();
    bool linesKept = Contains(cut, "start delete all files") && !cut.empty() && cut.back() == '\n';

    scene.MakeCopy();
    int exitCode = scene.Run();
    std::string log = scene.Log();
    bool finished = exitCode == 0 && scene.ProductRemoved() && log.compare(0, cut.size(), cut) == 0 &&
                    Contains(log.substr(cut.size()), "removal summary:");
    scene.Account(linesKept && finished, "the log keeps the first run's lines and the second run finishes");
}

// A second instance started at the same moment: one removal, both end.
TEST(ProgramFaults, ASecondInstanceAtOnceDoesNoHarm) {
    FaultScene scene("second instance at once");
    Child first = scene.Launch();
    Child second = scene.Launch();
    int firstCode = first.Wait(kRunBoundMs);
    int secondCode = second.Wait(kRunBoundMs);
    std::string log = scene.Log();
    size_t summaries = 0;
    for (size_t at = log.find("removal summary:"); at != std::string::npos; at = log.find("removal summary:", at + 1))
        ++summaries;
    scene.Account(firstCode >= 0 && secondCode >= 0 && summaries == 1 && scene.ProductRemoved(),
                  "both end, and exactly one of them removed the product");
}
