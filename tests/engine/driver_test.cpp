// The plug-in launcher, the home-page helper and the removal of the product's
// drivers, played against the real loader, signature checks and service control
// manager of the Wine prefix. The drivers are a small kernel driver registered
// under the product's driver names, which records the unlock request it gets
// and its unload; an own-process service stands in for drivers that do not stop.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/SmartLogger.h"
#include "base/PathUtil.h"
#include "base/WinHandle.h"
#include "engine/DriverControl.h"
#include "engine/HomePageHelper.h"
#include "engine/PluginTask.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using testing_support::ScopedTempDir;
using testing_support::LogCapture;

namespace {

// Registry path under HKLM that each service name is appended to, so that InstallDriver can write
// the driver's own parameters beside the entry the service control manager created.
const wchar_t kServicesKey[] = L"SYSTEM\\CurrentControlSet\\Services\\";
// The exact log line RunUninstallDesk writes when its helper is still running at the end of its
// wait; HelperOutlivingTheWaitIsLogged expects it as the only log line.
const wchar_t kHeldTimeoutLine[] = L"等待进程退出超时";
// Exit code the recorder fixtures end with; PluginTaskCases expects it in the "code=" part of the
// launcher's result line when the launcher ran to its end.
constexpr int kRecorderExitCode = 23;

// For example, Fixture(L"fake_driver.sys") yields BuildDir() followed by
// \testdata\drivers\fake_driver.sys; the file is not checked for existence here.
std::wstring Fixture(const wchar_t* name) { return testing_support::BuildDir() + L"\\testdata\\drivers\\" + name; }

// Splits on '\n', drops one trailing '\r' per line and skips empty lines, so "a\r\n\r\nb" gives
// {"a", "b"}; a last line without a newline is kept.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(begin, end - begin);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
        begin = end + 1;
    }
    return lines;
}

// The lines a fixture program or driver appended to the record file.
std::vector<std::string> RecordLines(const std::wstring& file) {
    // Every record line is non-empty, so a missing or empty record file yields an empty vector.
    return SplitLines(testing_support::ReadFileBytes(file));
}

// The process log redirected into a scratch file for one test.

UniqueServiceHandle OpenManager() {
    // Full access is asked for because the same manager handle is used to create, start, stop and
    // delete services; a failed open yields an invalid handle that the callers treat as absent.
    return UniqueServiceHandle(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
}

// False both when the service does not exist and when the manager itself could not be opened,
// since OpenServiceW then fails on the invalid manager handle.
bool ServiceExists(const std::wstring& name) {
    UniqueServiceHandle manager = OpenManager();
    UniqueServiceHandle service(::OpenServiceW(manager.get(), name.c_str(), SERVICE_QUERY_STATUS));
    return service.valid();
}

// Returns 0 when the service cannot be opened or queried; 0 is no SERVICE_* state, so it never
// equals SERVICE_RUNNING or SERVICE_STOPPED in the expectations.
DWORD ServiceState(const std::wstring& name) {
    UniqueServiceHandle manager = OpenManager();
    UniqueServiceHandle service(::OpenServiceW(manager.get(), name.c_str(), SERVICE_QUERY_STATUS));
    SERVICE_STATUS status = {};
    return service && ::QueryServiceStatus(service.get(), &status) ? status.dwCurrentState : 0;
}

// Removes a service whatever became of it: stop control, the process of a
// service that does not stop ended, deletion, and a bounded wait until the
// manager has dropped the entry.
void RemoveServiceCompletely(const std::wstring& name) {
    UniqueServiceHandle manager = OpenManager();
    if (!manager) return;
    {
        // Scoped in its own block so the service handle is closed before the wait below; the
        // manager only drops an entry marked for deletion once every handle to it is closed.
        UniqueServiceHandle service(::OpenServiceW(manager.get(), name.c_str(), SERVICE_ALL_ACCESS));
        if (!service) return;
        SERVICE_STATUS status = {};
        ::ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
        // Up to 40 polls of 50 ms, about two seconds, ending early when the service reports
        // stopped or can no longer be queried.
        for (int attempt = 0; attempt < 40; ++attempt) {
            SERVICE_STATUS_PROCESS process = {};
            DWORD needed = 0;
            if (!::QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&process),
                                        sizeof(process), &needed) ||
                process.dwCurrentState == SERVICE_STOPPED)
                break;
            // After about half a second, a service that still has a process of its own has it
            // terminated; kernel drivers report process id 0 and are left to the stop control
            // alone.
            if (attempt == 10 && process.dwProcessId != 0) {
                win::UniqueHandle stuck(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, process.dwProcessId));
                if (stuck) {
                    ::TerminateProcess(stuck.get(), 1);
                    ::WaitForSingleObject(stuck.get(), 5000);
                }
            }
            ::Sleep(50);
        }
        ::DeleteService(service.get());
    }
    // Waits up to 100 × 50 ms, five seconds, for the entry to vanish, so that the next
    // CreateServiceW under the same name does not fail on a pending deletion.
    for (int attempt = 0; attempt < 100 && ServiceExists(name); ++attempt) ::Sleep(50);
}

// A service registered for one test and removed when the test ends, whatever
// happened. Its key is the real one: the service control manager, another
// process, reads it.
class ScopedService {
public:
    // Clearing the name first means Create cannot fail because an earlier run left the service
    // behind.
    explicit ScopedService(std::wstring name) : name_(std::move(name)) { RemoveServiceCompletely(name_); }
    ~ScopedService() { RemoveServiceCompletely(name_); }
    ScopedService(const ScopedService&) = delete;
    ScopedService& operator=(const ScopedService&) = delete;

    // The fake kernel driver at `image`, recording into `recordFile`.
    bool InstallDriver(const std::wstring& image, const std::wstring& recordFile, bool holdRequests, bool start) {
        // Create fails if the name is already registered; the constructor's cleanup is what makes
        // a fresh entry possible here.
        if (!Create(SERVICE_KERNEL_DRIVER, image)) return false;
        win::UniqueRegKey key;
        std::wstring keyPath = kServicesKey + name_;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_SET_VALUE, key.put()) != ERROR_SUCCESS)
            return false;
        std::wstring ntPath = L"\\??\\" + recordFile;
        // Stored as REG_DWORD 1 or 0; 1 makes the fake driver keep the unlock request pending, as
        // UnlockRequestThatIsNeverAnsweredDoesNotHoldTheStop needs.
        DWORD hold = holdRequests ? 1 : 0;
        if (::RegSetValueExW(key.get(), L"RecordFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(ntPath.c_str()),
                             static_cast<DWORD>((ntPath.size() + 1) * sizeof(wchar_t))) != ERROR_SUCCESS ||
            ::RegSetValueExW(key.get(), L"HoldRequests", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&hold),
                             sizeof(hold)) != ERROR_SUCCESS)
            return false;
        // With start false the driver stays installed but stopped, which is the
        // DriverState::kStopped case; with start true the result is whether it reached running.
        return !start || Start();
    }

    // The own-process service program in `mode` (see service_program.c).
    bool InstallProgram(const std::wstring& recordFile, const wchar_t* mode) {
        // Builds "<fixture path>" "<record file>" mode, with both paths quoted so folders with
        // spaces survive; the mode selects how the program answers the stop control.
        std::wstring command = L"\"" + Fixture(L"service_program.exe") + L"\" \"" + recordFile + L"\" " + mode;
        return Create(SERVICE_WIN32_OWN_PROCESS, command) && Start();
    }

private:
    // Demand start with error control "ignore", so nothing is loaded until Start runs and a
    // failing load does not affect the prefix's boot.
    bool Create(DWORD type, const std::wstring& binary) {
        UniqueServiceHandle manager = OpenManager();
        UniqueServiceHandle service(::CreateServiceW(manager.get(), name_.c_str(), name_.c_str(), SERVICE_ALL_ACCESS,
                                                     type, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, binary.c_str(),
                                                     nullptr, nullptr, nullptr, nullptr, nullptr));
        return service.valid();
    }

    bool Start() {
        UniqueServiceHandle manager = OpenManager();
        UniqueServiceHandle service(::OpenServiceW(manager.get(), name_.c_str(), SERVICE_ALL_ACCESS));
        // StartServiceW fails, for instance, when the service is already running or its image will
        // not load; both count as failure here.
        if (!service || !::StartServiceW(service.get(), 0, nullptr)) return false;
        // Polls for up to five seconds (100 × 50 ms) until the manager reports running.
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (ServiceState(name_) == SERVICE_RUNNING) return true;
            ::Sleep(50);
        }
        return false;
    }

    std::wstring name_;
};

// Builds "<name> ioctl 0x" followed by the control code as eight zero-padded hex digits, the form
// the fake driver records; the 16-byte buffer holds those eleven characters and the terminator.
std::string UnlockLine(const std::string& name) {
    char code[16];
    std::snprintf(code, sizeof(code), "0x%08lx", static_cast<unsigned long>(kDriverUnlockControlCode));
    return name + " ioctl " + code;
}

// The first three are the protection drivers and the last the wallpaper driver; this order is the
// load order the first test expects in the record.
const wchar_t* const kAllDriverNames[] = {L"CorvaniteLock", L"CorvaniteLockWp", L"ZurevureDezadavEr",
                                          L"RivirezirezoDO"};

enum class DriverState { kRunning, kStopped, kMissing };

class DriverRemoval : public ::testing::Test {
protected:
    void SetUp() override {
        // Left over from an interrupted run, a driver would change what "missing" means.
        for (const wchar_t* name : kAllDriverNames) RemoveServiceCompletely(name);
    }

    // Registers the fake driver under `name` from a copy of its own (a driver
    // image is loaded once, so each service needs its own file).
    void Install(const std::wstring& name, DriverState state, bool holdRequests = false) {
        // A missing driver gets no ScopedService at all, so nothing is registered under its name;
        // SetUp already removed any leftover.
        if (state == DriverState::kMissing) return;
        // Registered before the copy and install, so even when an assertion below fails the
        // destructor still removes the service.
        services_.push_back(std::make_unique<ScopedService>(name));
        std::wstring image = dir_.Join(name + L".sys");
        // ASSERT in a void helper only ends this helper, which is why each caller wraps Install in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(::CopyFileW(Fixture(L"fake_driver.sys").c_str(), image.c_str(), FALSE));
        ASSERT_TRUE(services_.back()->InstallDriver(image, record_, holdRequests, state == DriverState::kRunning))
            << text::ToUtf8(name);
    }

    std::vector<std::string> Record() const { return RecordLines(record_); }

    // Declared first: the drivers are unloaded before their image files go.
    ScopedTempDir dir_;
    // Relies on dir_ being declared, and so constructed, before this member.
    std::wstring record_ = dir_.Join(L"record.txt");
    LogCapture log_;
    std::vector<std::unique_ptr<ScopedService>> services_;
};

// With all four drivers running, each protection driver is unlocked and then unloaded in list
// order, while the wallpaper driver stays loaded until its own removal call.
TEST_F(DriverRemoval, ProtectionDriversAreUnlockedStoppedAndDeletedInOrderThenTheWallpaperDriver) {
    for (const wchar_t* name : kAllDriverNames) ASSERT_NO_FATAL_FAILURE(Install(name, DriverState::kRunning));

    RemoveProtectionDrivers();

    // Each protection driver logs one plain "delete" line when its deletion succeeds.
    EXPECT_EQ(log_.Lines(), (std::vector<std::wstring>{L"delete CorvaniteLock", L"delete CorvaniteLockWp",
                                                        L"delete ZurevureDezadavEr"}));
    std::vector<std::string> loads = {"CorvaniteLock load", "CorvaniteLockWp load", "ZurevureDezadavEr load",
                                      "RivirezirezoDO load"};
    // The four load lines come first because every driver was started during Install, before any
    // removal.
    std::vector<std::string> expected = loads;
    for (const char* name : {"CorvaniteLock", "CorvaniteLockWp", "ZurevureDezadavEr"}) {
        expected.push_back(UnlockLine(name));
        expected.push_back(std::string(name) + " unload");
    }
    EXPECT_EQ(Record(), expected);
    for (const wchar_t* name : kProtectionDriverNames) EXPECT_FALSE(ServiceExists(name)) << text::ToUtf8(name);
    // RemoveProtectionDrivers must leave the wallpaper driver loaded.
    EXPECT_EQ(ServiceState(kDynamicWallpaperDriverName), static_cast<DWORD>(SERVICE_RUNNING));

    RemoveDynamicWallpaperDriver();

    // Still the three lines from the first call: the wallpaper removal adds only its record lines.
    EXPECT_EQ(log_.Lines().size(), 3u) << "the wallpaper driver's removal logs nothing of its own";
    expected.push_back(UnlockLine("RivirezirezoDO"));
    expected.push_back("RivirezirezoDO unload");
    EXPECT_EQ(Record(), expected);
    EXPECT_FALSE(ServiceExists(kDynamicWallpaperDriverName));
}

struct DriverStatesCase {
    const char* label;
    // Indexed in the same order as kProtectionDriverNames, which the test installs from.
    DriverState states[3];  // of CorvaniteLock, CorvaniteLockWp, ZurevureDezadavEr
    // The exact log lines RemoveProtectionDrivers is expected to write for this combination of
    // states.
    std::vector<std::wstring> lines;
};
void PrintTo(const DriverStatesCase& c, std::ostream* os) { *os << c.label; }

class DriverStates : public DriverRemoval, public ::testing::WithParamInterface<DriverStatesCase> {};

// Only a deletion that fails adds the "fail" line; a driver that is installed
// but not running cannot be stopped, yet its entry is deleted.
TEST_P(DriverStates, FailLineOnlyWhereTheDeletionFailed) {
    const DriverStatesCase& c = GetParam();
    // A kMissing entry makes Install return at once, so only the other drivers are registered.
    for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(Install(kProtectionDriverNames[i], c.states[i]));

    RemoveProtectionDrivers();

    EXPECT_EQ(log_.Lines(), c.lines);
    // Every entry is gone afterwards, whether it was running, only installed or never present.
    for (const wchar_t* name : kProtectionDriverNames) EXPECT_FALSE(ServiceExists(name)) << text::ToUtf8(name);
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, DriverStates,
    ::testing::Values(
        DriverStatesCase{"none installed",
                         {DriverState::kMissing, DriverState::kMissing, DriverState::kMissing},
                         {L"delete CorvaniteLock fail", L"delete CorvaniteLock", L"delete CorvaniteLockWp fail",
                          L"delete CorvaniteLockWp", L"delete ZurevureDezadavEr fail", L"delete ZurevureDezadavEr"}},
        DriverStatesCase{"running, stopped, missing",
                         {DriverState::kRunning, DriverState::kStopped, DriverState::kMissing},
                         {L"delete CorvaniteLock", L"delete CorvaniteLockWp", L"delete ZurevureDezadavEr fail",
                          L"delete ZurevureDezadavEr"}},
        DriverStatesCase{"missing, running, stopped",
                         {DriverState::kMissing, DriverState::kRunning, DriverState::kStopped},
                         {L"delete CorvaniteLock fail", L"delete CorvaniteLock", L"delete CorvaniteLockWp",
                          L"delete ZurevureDezadavEr"}}));

// StopDriver and DeleteDriver report only what the manager did and write nothing to the log, as
// the final expectation shows.
TEST_F(DriverRemoval, StopAndDeleteReportWhatTheServiceManagerDid) {
    ASSERT_NO_FATAL_FAILURE(Install(L"CorvaniteLock", DriverState::kRunning));
    ASSERT_NO_FATAL_FAILURE(Install(L"CorvaniteLockWp", DriverState::kStopped));

    EXPECT_TRUE(StopDriver(L"CorvaniteLock"));
    EXPECT_EQ(ServiceState(L"CorvaniteLock"), static_cast<DWORD>(SERVICE_STOPPED));
    // A driver that is installed but was never started gives false, just as one that is not
    // installed at all.
    EXPECT_FALSE(StopDriver(L"CorvaniteLockWp")) << "not running";
    EXPECT_FALSE(StopDriver(L"ZurevureDezadavEr")) << "not installed";
    // Only the running driver loaded, so the stopped one left no lines in the record.
    EXPECT_EQ(Record(), (std::vector<std::string>{"CorvaniteLock load", UnlockLine("CorvaniteLock"),
                                                  "CorvaniteLock unload"}));

    EXPECT_TRUE(DeleteDriver(L"CorvaniteLockWp"));
    EXPECT_FALSE(ServiceExists(L"CorvaniteLockWp"));
    // A second deletion of the same name fails because the entry no longer exists.
    EXPECT_FALSE(DeleteDriver(L"CorvaniteLockWp")) << "already deleted";
    EXPECT_FALSE(DeleteDriver(L"ZurevureDezadavEr"));
    EXPECT_TRUE(log_.Lines().empty());
}

// Names that are not plain service names never reach a device or the manager.
TEST_F(DriverRemoval, NamesThatAreNotPlainServiceNamesAreRefused) {
    ASSERT_NO_FATAL_FAILURE(Install(L"CorvaniteLock", DriverState::kRunning));
    // Covers empty, dot, parent-relative, trailing separator, drive-relative, forward slash and
    // embedded newline forms.
    for (const wchar_t* name : {L"", L".", L"..\\CorvaniteLock", L"CorvaniteLock\\", L"C:CorvaniteLock",
                                L"pipe/CorvaniteLock", L"Corvanite\nLock"}) {
        EXPECT_FALSE(StopDriver(name)) << text::ToUtf8(name);
        EXPECT_FALSE(DeleteDriver(name)) << text::ToUtf8(name);
    }
    // A single "load" line proves no unlock request reached the running driver, and the running
    // state below proves no stop reached the manager.
    EXPECT_EQ(Record(), (std::vector<std::string>{"CorvaniteLock load"}));
    EXPECT_EQ(ServiceState(L"CorvaniteLock"), static_cast<DWORD>(SERVICE_RUNNING));
}

// A driver that keeps the unlock request (and ignores its cancellation) costs a
// bounded wait; the stop control follows and unloads it.
TEST_F(DriverRemoval, UnlockRequestThatIsNeverAnsweredDoesNotHoldTheStop) {
    // The third argument makes the fake driver keep the unlock request pending.
    ASSERT_NO_FATAL_FAILURE(Install(L"CorvaniteLock", DriverState::kRunning, true));

    EXPECT_TRUE(StopDriver(L"CorvaniteLock"));
    EXPECT_TRUE(DeleteDriver(L"CorvaniteLock"));

    // The unlock line is recorded when the request arrives, and the unload still follows because
    // the stop control is sent after the bounded wait.
    EXPECT_EQ(Record(), (std::vector<std::string>{"CorvaniteLock load", UnlockLine("CorvaniteLock"),
                                                  "CorvaniteLock unload"}));
    EXPECT_FALSE(ServiceExists(L"CorvaniteLock"));
}

struct StubbornServiceCase {
    const char* mode;
    // What StopDriver is expected to return, which is whether the manager accepted the stop
    // control.
    bool stopAccepted;
    // "control 1" is the program seeing SERVICE_CONTROL_STOP, whose value is 1.
    std::vector<std::string> controls;  // what the service saw after starting
    DWORD stateAfterStop;
};
void PrintTo(const StubbornServiceCase& c, std::ostream* os) { *os << c.mode; }

class StubbornServices : public DriverRemoval, public ::testing::WithParamInterface<StubbornServiceCase> {};

// A service that never reaches "stopped" or refuses the stop control: the stop
// returns after a bounded wait, and the entry is still marked for deletion.
TEST_P(StubbornServices, StopReturnsAndTheEntryIsDeletedAllTheSame) {
    const StubbornServiceCase& c = GetParam();
    const std::wstring name = L"LumoraTestStubbornService";
    // Local rather than in services_, so this service is removed when the test body ends,
    // including the case where DeleteDriver only marked it for deletion.
    ScopedService service(name);
    ASSERT_TRUE(service.InstallProgram(record_, text::FromUtf8(c.mode).c_str()));

    EXPECT_EQ(StopDriver(name), c.stopAccepted);
    EXPECT_EQ(ServiceState(name), c.stateAfterStop);
    // Deletion succeeds even when the service is still running or stop-pending; the entry is only
    // marked and removed once its process ends.
    EXPECT_TRUE(DeleteDriver(name));

    // The program records "running" once it has started, before any control arrives.
    std::vector<std::string> expected = {"LumoraTestStubbornService running"};
    for (const std::string& control : c.controls) expected.push_back("LumoraTestStubbornService " + control);
    EXPECT_EQ(Record(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, StubbornServices,
    ::testing::Values(StubbornServiceCase{"stops", true, {"control 1"}, SERVICE_STOPPED},
                      StubbornServiceCase{"stays-pending", true, {"control 1"}, SERVICE_STOP_PENDING},
                      StubbornServiceCase{"refuses", false, {}, SERVICE_RUNNING}));

// ---------------------------------------------------------------------------
// Plug-in launcher and home-page helper

// What a recorder program wrote when it started.
struct RecordedStart {
    std::wstring program;
    std::wstring commandLine;
    unsigned long startupFlags = 0;
    unsigned show = 0;
};

std::vector<RecordedStart> RecordedStarts(const std::wstring& file) {
    std::vector<RecordedStart> starts;
    for (const std::string& line : RecordLines(file)) {
        std::vector<std::string> fields;
        size_t begin = 0;
        // Splits on tabs, so "start\tA\tB\t1\t0" gives the five fields {"start", "A", "B", "1",
        // "0"}.
        for (size_t tab; (tab = line.find('\t', begin)) != std::string::npos; begin = tab + 1)
            fields.push_back(line.substr(begin, tab - begin));
        fields.push_back(line.substr(begin));
        // Only "start" lines with exactly five fields count; the "end" lines HasEndLine looks for
        // are skipped here.
        if (fields.size() != 5 || fields[0] != "start") continue;
        RecordedStart start;
        start.program = text::FromUtf8(fields[1]);
        start.commandLine = text::FromUtf8(fields[2]);
        // std::stoul throws on a non-numeric field, which fails the test rather than reading a
        // wrong value.
        start.startupFlags = std::stoul(fields[3]);
        start.show = static_cast<unsigned>(std::stoul(fields[4]));
        starts.push_back(start);
    }
    return starts;
}

// The arguments after the quoted program path.
std::wstring ArgumentsOf(const std::wstring& commandLine) {
    // An unquoted command line is returned whole, since no program part can be told apart.
    if (commandLine.empty() || commandLine[0] != L'"') return commandLine;
    size_t close = commandLine.find(L'"', 1);
    // An opening quote without a closing one yields no arguments.
    if (close == std::wstring::npos) return std::wstring();
    // Skips the spaces after the closing quote: "\"C:\\a b.exe\"  /x" gives "/x"; nothing after
    // the quote gives an empty string.
    size_t begin = commandLine.find_first_not_of(L' ', close + 1);
    return begin == std::wstring::npos ? std::wstring() : commandLine.substr(begin);
}

// Recorder programs write to a scratch file named by the environment they inherit.
class RecorderTest : public ::testing::Test {
protected:
    // The variables are inherited by every recorder program started later; the hold event is
    // cleared so a value from an earlier test cannot hold this one's recorder.
    void SetUp() override {
        ::SetEnvironmentVariableW(L"LUMORA_RECORD_FILE", record_.c_str());
        ::SetEnvironmentVariableW(L"LUMORA_HOLD_EVENT", nullptr);
    }
    void TearDown() override {
        // release_ is only set by HoldRecorders, so tests that never held a recorder skip the
        // wait.
        if (release_) {
            ::SetEvent(release_.get());
            // The held program ends before its folder is removed.
            for (int attempt = 0; attempt < 200 && !HasEndLine(); ++attempt) ::Sleep(50);
        }
        ::SetEnvironmentVariableW(L"LUMORA_RECORD_FILE", nullptr);
        ::SetEnvironmentVariableW(L"LUMORA_HOLD_EVENT", nullptr);
    }

    // Keeps the next recorder program running until the test ends.
    void HoldRecorders() {
        // Named after this process's id so that two test processes running at once do not release
        // each other's recorders.
        std::wstring event = L"LumoraDriverTestHold" + std::to_wstring(::GetCurrentProcessId());
        // Manual reset and initially unset: the recorder waits until TearDown sets it, and it then
        // stays set for any program still waiting on it.
        release_.reset(::CreateEventW(nullptr, TRUE, FALSE, event.c_str()));
        ASSERT_TRUE(release_.valid());
        ::SetEnvironmentVariableW(L"LUMORA_HOLD_EVENT", event.c_str());
    }

    bool HasEndLine() const {
        for (const std::string& line : RecordLines(record_))
            if (line.rfind("end\t", 0) == 0) return true;
        return false;
    }

    void CopyFixture(const wchar_t* fixture, const std::wstring& to) {
        ::SHCreateDirectoryExW(nullptr, path::Parent(to).c_str(), nullptr);
        ASSERT_TRUE(::CopyFileW(Fixture(fixture).c_str(), to.c_str(), FALSE)) << text::ToUtf8(to);
    }

    ScopedTempDir dir_;
    std::wstring record_ = dir_.Join(L"record.txt");
    std::wstring installDir_ = dir_.Join(L"Lumora");
    LogCapture log_;
    win::UniqueHandle release_;
};

// A [plugin_xd] section whose uninstall_cmd_param value contains quotes; kPluginCommand is the
// same value as the launcher should receive it.
const char kPluginConfig[] = "[plugin_xd]\r\nuninstall_cmd_param=/uninstall /silent /from=\"lumora desk\"\r\n";
const wchar_t kPluginCommand[] = L"/uninstall /silent /from=\"lumora desk\"";

class PluginTaskTest : public RecorderTest {
protected:
    void SetUp() override {
        RecorderTest::SetUp();
        ::CreateDirectoryW(installDir_.c_str(), nullptr);
        // Deleting at both set-up and tear-down keeps a value left by an interrupted run out of
        // the "no launcher value" case.
        DeleteLauncherKey();
    }
    void TearDown() override {
        RecorderTest::TearDown();
        DeleteLauncherKey();
    }

    // The launcher's key is the real HKLM: the launcher's signature check reads
    // its providers from HKLM, which a registry override would hide.
    static void DeleteLauncherKey() { ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kPluginLauncherKey, KEY_WOW64_32KEY, 0); }

    void WriteConfig(const char* text) {
        // The configuration file is config.set directly in the installation directory, where
        // StartTask is pointed.
        ASSERT_TRUE(testing_support::WriteFileBytes(path::Join(installDir_, L"config.set"), text));
    }
    void SetLauncher(const std::wstring& value) {
        win::UniqueRegKey key;
        // Created in the 32-bit registry view, the same view DeleteLauncherKey removes from.
        ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPluginLauncherKey, 0, nullptr, 0,
                                    KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, key.put(), nullptr),
                  ERROR_SUCCESS);
        // The size includes the terminating null, as REG_SZ data should.
        ASSERT_EQ(::RegSetValueExW(key.get(), kPluginLauncherValue, 0, REG_SZ,
                                   reinterpret_cast<const BYTE*>(value.c_str()),
                                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    // The launcher in a folder of the sibling product.
    std::wstring launcher_ = dir_.Join(L"Viru\\PluginLauncher.exe");
};

struct PluginCase {
    const char* label;
    // Null leaves config.set absent; a text is written as the whole file.
    const char* config;      // "config.set"; null: no file
    const wchar_t* fixture;  // copied as the launcher; null: nothing there
    // An empty string stands for launcher_'s full path, any other text is written as given, and
    // null writes no value at all.
    const wchar_t* launcherValue;  // the "Launcher" value: null none, "" the copied launcher's path
    bool runs;
    // An empty string expects the "no launcher registered" line; any other text is the reason
    // after the bracketed launcher path.
    const wchar_t* whyNotStarted;  // the reason logged when a configured launcher did not start; null: none
};
void PrintTo(const PluginCase& c, std::ostream* os) { *os << c.label; }

class PluginTaskCases : public PluginTaskTest, public ::testing::WithParamInterface<PluginCase> {};

TEST_P(PluginTaskCases, LauncherRunsWhenConfiguredWithoutASignatureCheck) {
    const PluginCase& c = GetParam();
    if (c.config) {
        ASSERT_NO_FATAL_FAILURE(WriteConfig(c.config));
    }
    if (c.fixture) {
        ASSERT_NO_FATAL_FAILURE(CopyFixture(c.fixture, launcher_));
    }
    if (c.launcherValue) {
        // Only reached when launcherValue is non-null, so the dereference is guarded.
        ASSERT_NO_FATAL_FAILURE(SetLauncher(*c.launcherValue ? c.launcherValue : launcher_));
    }

    CPluginTask task;
    EXPECT_EQ(task.StartTask(installDir_), c.runs);

    std::vector<std::wstring> lines;
    // The empty reason is the case without a "Launcher" value, whose line names no path.
    if (c.whyNotStarted && !*c.whyNotStarted) {
        lines.push_back(L"plug-in launcher not started: no launcher registered");
    } else if (c.whyNotStarted) {
        // For "launcher named without a folder" this builds "plug-in launcher
        // [recorder-signed.exe] not started: not a full path".
        std::wstring launcher = *c.launcherValue ? c.launcherValue : launcher_;
        lines.push_back(L"plug-in launcher [" + launcher + L"] not started: " + c.whyNotStarted);
    }
    // The result line closes every run: result=1 with the recorder's exit code 23 when the
    // launcher ran, otherwise result=0 with code -1.
    lines.push_back(c.runs ? L"CPluginTask::StartTask result=1 code=" + std::to_wstring(kRecorderExitCode)
                           : L"CPluginTask::StartTask result=0 code=-1");
    EXPECT_EQ(log_.Lines(), lines);

    std::vector<RecordedStart> starts = RecordedStarts(record_);
    if (c.runs) {
        ASSERT_EQ(starts.size(), 1u);
        // The program path recorded is launcher_ in every running case, because those cases all
        // use the empty launcherValue.
        EXPECT_EQ(starts[0].program, launcher_);
        EXPECT_EQ(ArgumentsOf(starts[0].commandLine), kPluginCommand);
    } else {
        EXPECT_TRUE(starts.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Plugin, PluginTaskCases,
    ::testing::Values(
        PluginCase{"no configuration", nullptr, L"recorder-signed.exe", L"", false, nullptr},
        PluginCase{"no uninstall command", "[plugin_xd]\r\nother=1\r\n", L"recorder-signed.exe", L"", false, nullptr},
        PluginCase{"no launcher value", kPluginConfig, L"recorder-signed.exe", nullptr, false, L""},
        PluginCase{"signed launcher", kPluginConfig, L"recorder-signed.exe", L"", true, nullptr},
        // Its path comes from a key only administrators write: no signature check.
        PluginCase{"unsigned launcher", kPluginConfig, L"recorder-unsigned.exe", L"", true, nullptr},
        PluginCase{"tampered launcher", kPluginConfig, L"recorder-tampered.exe", L"", true, nullptr},
        PluginCase{"launcher file missing", kPluginConfig, nullptr, L"", false, L"no such file"},
        PluginCase{"launcher named without a folder", kPluginConfig, L"recorder-signed.exe",
                   L"recorder-signed.exe", false, L"not a full path"}));

TEST_F(PluginTaskTest, CommandLineLongerThanAllowedIsNotRun) {
    // The parameter is "/uninstall " plus 300 'x', 311 characters, which StartTask refuses without
    // a reason line and without starting anything.
    std::string config = "[plugin_xd]\r\nuninstall_cmd_param=/uninstall " + std::string(300, 'x') + "\r\n";
    ASSERT_NO_FATAL_FAILURE(WriteConfig(config.c_str()));
    ASSERT_NO_FATAL_FAILURE(CopyFixture(L"recorder-signed.exe", launcher_));
    ASSERT_NO_FATAL_FAILURE(SetLauncher(launcher_));

    CPluginTask task;
    EXPECT_FALSE(task.StartTask(installDir_));
    EXPECT_EQ(log_.Lines(), std::vector<std::wstring>{L"CPluginTask::StartTask result=0 code=-1"});
    EXPECT_TRUE(RecordedStarts(record_).empty());
}

// A launcher that outlives its wait still counts as started; its exit code is
// the "still active" code at that moment.
TEST_F(PluginTaskTest, LauncherOutlivingTheWaitIsLeftRunning) {
    ASSERT_NO_FATAL_FAILURE(WriteConfig(kPluginConfig));
    ASSERT_NO_FATAL_FAILURE(CopyFixture(L"recorder-signed.exe", launcher_));
    ASSERT_NO_FATAL_FAILURE(SetLauncher(launcher_));
    // The recorder now waits for release_, so it is still running when StartTask's wait ends.
    ASSERT_NO_FATAL_FAILURE(HoldRecorders());

    CPluginTask task;
    EXPECT_TRUE(task.StartTask(installDir_));
    // The exit code read while the process still runs is STILL_ACTIVE (259), and the task still
    // reports result=1.
    EXPECT_EQ(log_.Lines(), std::vector<std::wstring>{L"CPluginTask::StartTask result=1 code=" +
                                                      std::to_wstring(STILL_ACTIVE)});
    // No "end" line yet; TearDown releases the recorder and waits for it.
    EXPECT_FALSE(HasEndLine());
}

class HomePageHelperTest : public RecorderTest {
protected:
    // The helper lives in a wallpaperhelper subfolder of the installation directory.
    std::wstring helper_ = path::Join(installDir_, L"wallpaperhelper\\guardhp.exe");
};

TEST_F(HomePageHelperTest, SignedHelperRunsHiddenWithTheUninstallSwitches) {
    ASSERT_NO_FATAL_FAILURE(CopyFixture(L"recorder-signed.exe", helper_));

    EXPECT_TRUE(RunUninstallDesk(installDir_));

    std::vector<RecordedStart> starts = RecordedStarts(record_);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].program, helper_);
    // The full command line is checked: the quoted helper path, /UnInstallDesk, the helper's own
    // path quoted again as /LockHomePagePath, and /Pid=tapis.
    EXPECT_EQ(starts[0].commandLine,
              L"\"" + helper_ + L"\" /UnInstallDesk /LockHomePagePath=\"" + helper_ + L"\" /Pid=tapis");
    // The window is hidden through STARTF_USESHOWWINDOW with SW_HIDE, both of which the recorder
    // records.
    EXPECT_TRUE(starts[0].startupFlags & STARTF_USESHOWWINDOW);
    EXPECT_EQ(starts[0].show, static_cast<unsigned>(SW_HIDE));
    EXPECT_TRUE(log_.Lines().empty());
}

class HomePageHelperRefused : public HomePageHelperTest, public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(HomePageHelperRefused, UntrustedOrMissingHelperIsNotStarted) {
    // The empty parameter leaves the helper file absent.
    if (*GetParam()) {
        ASSERT_NO_FATAL_FAILURE(CopyFixture(GetParam(), helper_));
    }

    EXPECT_FALSE(RunUninstallDesk(installDir_));

    EXPECT_TRUE(RecordedStarts(record_).empty());
    // A refused or missing helper returns false without writing any log line.
    EXPECT_TRUE(log_.Lines().empty());
}

INSTANTIATE_TEST_SUITE_P(HomePage, HomePageHelperRefused,
                         ::testing::Values(L"recorder-unsigned.exe", L"recorder-tampered.exe", L""));

TEST_F(HomePageHelperTest, HelperOutlivingTheWaitIsLogged) {
    ASSERT_NO_FATAL_FAILURE(CopyFixture(L"recorder-signed.exe", helper_));
    ASSERT_NO_FATAL_FAILURE(HoldRecorders());

    // Still true: a helper that outlives the wait counts as run, and only the timeout line is
    // logged.
    EXPECT_TRUE(RunUninstallDesk(installDir_));

    EXPECT_EQ(log_.Lines(), std::vector<std::wstring>{kHeldTimeoutLine});
    EXPECT_EQ(RecordedStarts(record_).size(), 1u);
    EXPECT_FALSE(HasEndLine());
}

}  // namespace
