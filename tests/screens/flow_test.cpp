// The whole program end to end: its temporary copy ("{GUID}.tmp" in a private
// temporary folder, started with "/READYUNINSTALL") against a fixture
// installation and the local test service, driven through its screens as a
// user would. Each run is tagged with its own partner id, so the statistics
// and configuration requests it caused are told apart from everyone else's.
// Screenshots go to build/screenshots/flow-*.png.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cJSON.h>

#include <cwctype>
#include <string>
#include <vector>

#include "app/HandOverToken.h"
#include "base/PathUtil.h"
#include "base/ProductFacts.h"
#include "base/WinHandle.h"
#include "net/JsonMembers.h"
#include "netlib/TestService.h"
#include "support/RealRegistryValue.h"
#include "support/Screenshot.h"
#include "support/TestSupport.h"
#include "support/WindowDriver.h"
#include "ui/screens/UninstallDate.h"

using testing_support::Child;
using testing_support::RealRegistryValue;
using testing_support::ScopedTempDir;
using testing_support::TestService;
using window_driver::Screen;

namespace {

// Every wait in the file, whether for a window, a log line, a report or a process exit, gives up
// after this many milliseconds (30 s); slow runs fail instead of hanging the suite.
constexpr DWORD kWaitMs = 30000;
// Paths of the test service whose recorded requests the fixture inspects; `Script` keys its canned
// replies by these same strings.
const char kOptionsPath[] = "/live/intf/getUninstallOptions";
const char kConfigPath[] = "/live/intf/GetConfig";
const char kReasonPath[] = "/live/uninstall/addUninstallReason";
const char kAnswerPath[] = "/inst/uninst.php";
const char kPagePath[] = "/questionnaire/uninstall";
const char kStatisticsPath[] = "/tapis";

// The specified places of the controls the tests press.
const RECT kMainClose = {514, 16, 532, 34};
// The continue button sits a fixed distance above the bottom edge because the main window's height
// depends on the problem count (468 for four, 380 for fewer in the fault test), so it is computed
// from the measured client height.
RECT MainContinue(int height) { return RECT{320, height - 50, 416, height - 15}; }
// Six reason boxes in two rows of three; the tests click index i to pick reason i + 1, so indices
// 0, 2 and 5 send "1|3|6".
const RECT kReasons[6] = {{30, 115, 145, 135},  {219, 115, 334, 135}, {392, 115, 507, 135},
                          {30, 154, 145, 174},  {219, 154, 334, 174}, {392, 154, 507, 174}};
const RECT kKeepFavourites = {30, 305, 110, 334};
const RECT kQuestionCancel = {292, 307, 388, 339};
const RECT kQuestionUninstall = {416, 307, 512, 339};
const RECT kQuestionMinimise = {482, 22, 502, 28};
const RECT kProgressClose = {514, 16, 532, 34};
const RECT kDone = {123, 170, 419, 211};
const RECT kDecline = {292, 184, 388, 216};  // inside the offer group at (0, 50)
const RECT kAccept = {418, 184, 514, 216};

// Every test input and output is found relative to the build directory, e.g. "Uninstall.exe"
// becomes BuildDir() + "\Uninstall.exe".
std::wstring BuildFile(const std::wstring& relative) { return testing_support::BuildDir() + L"\\" + relative; }

// For name "progress" this gives BuildDir()\screenshots\flow-progress.png.
std::wstring ShotPath(const std::wstring& name) { return BuildFile(L"screenshots\\flow-" + name + L".png"); }

// Keeps only the low byte of each character, so only ASCII text, such as the service's base URL,
// comes through unchanged.
std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out.push_back(static_cast<char>(c));
    return out;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One recorded request of the test service.
class Recorded {
public:
    // Parses once at construction; if the line is not JSON, `root_` is null, cJSON lookups on null
    // yield null, and every accessor then returns an empty string or zero instead of failing.
    explicit Recorded(const std::string& json) : root_(cJSON_Parse(json.c_str())), text_(json) {}
    const std::string& Text() const { return text_; }
    std::string Query() const { return StringOf(cJSON_GetObjectItemCaseSensitive(root_.get(), "query")); }
    double Time() const {
        const cJSON* time = cJSON_GetObjectItemCaseSensitive(root_.get(), "time");
        return cJSON_IsNumber(time) ? time->valuedouble : 0;
    }
    // A form field as the service decoded it (UTF-8), in the order sent.
    std::string Field(const char* name) const {
        // The service stores form fields as an array of [name, value] pairs under decoded.fields;
        // the first pair with a matching name wins, and a missing field gives an empty string.
        const cJSON* list = cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(root_.get(), "decoded"), "fields");
        for (int i = 0; i < cJSON_GetArraySize(list); ++i) {
            const cJSON* pair = cJSON_GetArrayItem(list, i);
            if (StringOf(cJSON_GetArrayItem(pair, 0)) == name) return StringOf(cJSON_GetArrayItem(pair, 1));
        }
        return std::string();
    }
    // A member of the decrypted answer upload.
    std::string Answer(const char* name) const {
        const cJSON* json = cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(root_.get(), "decoded"), "json");
        return StringOf(cJSON_GetObjectItemCaseSensitive(json, name));
    }

private:
    // Any member that is absent or not a string maps to an empty string, so comparisons against
    // expected text fail plainly rather than crash.
    static std::string StringOf(const cJSON* item) {
        return cJSON_IsString(item) && item->valuestring != nullptr ? item->valuestring : std::string();
    }
    JsonPtr root_;
    std::string text_;
};

// The requests of one path recorded after the fixture started.
class RequestLog {
public:
    // The baseline count is taken when the log is constructed, so `New` ignores everything
    // recorded earlier; reassigning a fresh `RequestLog` moves the baseline forward, which the
    // looping tests do between cases.
    explicit RequestLog(std::string path) : path_(std::move(path)), before_(TestService::Requests(path_).size()) {}
    // Re-reads the whole request list from the service on each call, so repeated calls see
    // requests that arrived meanwhile.
    std::vector<Recorded> New() const {
        std::vector<std::string> lines = TestService::Requests(path_);
        std::vector<Recorded> records;
        for (size_t i = before_; i < lines.size(); ++i) records.emplace_back(lines[i]);
        return records;
    }
    // Matches on the raw JSON text of each request, so a tag appearing anywhere (query, body,
    // decoded fields) counts; an empty part returns every new request.
    std::vector<Recorded> Containing(const std::string& part) const {
        std::vector<Recorded> found;
        for (Recorded& record : New())
            if (Contains(record.Text(), part)) found.push_back(std::move(record));
        return found;
    }

private:
    std::string path_;
    size_t before_;
};

class UninstallFlow : public ::testing::Test {
protected:
    UninstallFlow()
        : installPath_(HKEY_LOCAL_MACHINE, product::kAppPathsKey, product::kInstallDirValue),
          installDate_(HKEY_LOCAL_MACHINE, product::kAppPathsKey, product::kInstallDateValue),
          partnerId_(HKEY_CURRENT_USER, product::kProductUserKey, product::kPartnerIdValue),
          uninstallDate_(HKEY_CURRENT_USER, product::kProductEverKey, product::kUninstallDateValue) {}

    void SetUp() override {
        // Without the service address, nothing the program sends could be observed, so the test
        // stops before launching anything.
        ASSERT_FALSE(TestService::BaseUrl().empty()) << "LUMORA_TEST_SERVICE is not set";
        ClearScripts();
        // The counter is shared by all tests in the process, so with process id 4242 the third
        // test to run is tagged "e2e4242n3".
        static int run = 0;
        tag_ = "e2e" + std::to_string(::GetCurrentProcessId()) + "n" + std::to_string(++run);
        // The tag becomes the partner id the program reads, which is how `Reports` and
        // `reasons_.Containing(tag_)` pick this run's requests out of the shared service.
        partnerId_.Set(std::wstring(tag_.begin(), tag_.end()));
        // A fixed install date makes the day count and the ex2 field of the end report
        // predictable.
        installDate_.Set(L"2024-01-02 03:04:05");
        // Removing the value first means a parseable date afterwards can only have been written by
        // the run.
        uninstallDate_.Remove();
        LayOutInstallation();
        // The installation is laid out before the copy, so the install-path value already points
        // at it when the copy is launched.
        MakeCopy();
    }
    void TearDown() override {
        // A test that stopped half way leaves no program behind (a message
        // box would wait for ever).
        for (win::UniqueHandle& process : launched_) {
            // A zero wait only polls: a process that already ended is left alone, and one still
            // running counts as a failure and is killed, then awaited so its files can be removed.
            if (::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT) {
                ADD_FAILURE() << "a run was still going at the end of the test";
                ::TerminateProcess(process.get(), 1);
                ::WaitForSingleObject(process.get(), kWaitMs);
            }
        }
        ClearScripts();
    }

    // The reply status and body are ignored; this only drops the canned replies a previous test or
    // case scripted.
    static void ClearScripts() {
        int status = 0;
        std::string response;
        testing_support::HttpExchange(L"POST", TestService::Url("/__control/clear"), "", L"text/plain", &status,
                                      &response);
    }

    // The product: files the root-directory list names, and one the user added.
    void LayOutInstallation() {
        // The product folder is named by the fixture inside its own temporary installation folder;
        // `ProductRemoved` and `ProductUntouched` check these exact files.
        product_ = install_.Join(L"Lumora");
        ::CreateDirectoryW(product_.c_str(), nullptr);
        ::CreateDirectoryW(path::Join(product_, L"Utils").c_str(), nullptr);
        // "config.set" and the Utils folder are what a removal must delete, while "my notes.txt"
        // stands for a user file that must survive it.
        ASSERT_TRUE(testing_support::WriteFileBytes(path::Join(product_, L"config.set"), "[auto_run]\r\nopen=1\r\n"));
        ASSERT_TRUE(testing_support::WriteFileBytes(path::Join(product_, L"Utils\\helper.dll"), "MZ"));
        ASSERT_TRUE(testing_support::WriteFileBytes(path::Join(product_, L"my notes.txt"), "keep me"));
        // A signed executable stands in as the product's main program.
        ASSERT_TRUE(::CopyFileW(BuildFile(L"testdata\\signing\\signed.exe").c_str(),
                                path::Join(product_, product::kMainExecutable).c_str(), FALSE));
        installPath_.Set(product_);
    }

    // The relaunch's copy: the program and its two libraries in "{GUID}.tmp".
    void MakeCopy(bool withSevenZip = true, bool damaged = false, const std::wstring& sevenZipSource = L"7z.dll") {
        // The copy folder name is fixed, so calling `MakeCopy` again overwrites the same folder
        // after a run removed or damaged it.
        copy_ = temp_.Join(L"{5A1F0C2E-7B3D-4e8e-A521-86DD34FF011F}.tmp");
        ::CreateDirectoryW(copy_.c_str(), nullptr);
        ASSERT_TRUE(::CopyFileW(BuildFile(L"Uninstall.exe").c_str(), Program().c_str(), FALSE));
        ASSERT_TRUE(::CopyFileW(BuildFile(L"DarIR.dll").c_str(), path::Join(copy_, L"DarIR.dll").c_str(), FALSE));
        std::wstring sevenZip = path::Join(copy_, L"7z.dll");
        // When 7z.dll is not wanted it is deleted, so a library left by an earlier case cannot
        // hide the missing-file error.
        if (withSevenZip) ASSERT_TRUE(::CopyFileW(BuildFile(sevenZipSource).c_str(), sevenZip.c_str(), FALSE));
        else ::DeleteFileW(sevenZip.c_str());
        if (damaged) {
            // One byte of code changed: the signature no longer matches.
            std::string bytes = testing_support::ReadFileBytes(Program());
            // The file must be longer than 0x1000 bytes so the changed offset lies well inside it.
            ASSERT_GT(bytes.size(), 0x1000u);
            // XOR with a non-zero value always changes the byte, so the file is certain to differ
            // from the signed one.
            bytes[0x800] = static_cast<char>(bytes[0x800] ^ 0x5A);
            ASSERT_TRUE(testing_support::WriteFileBytes(Program(), bytes));
        }
    }
    std::wstring Program() const { return path::Join(copy_, L"Uninstall.exe"); }

    Child Launch(const std::wstring& arguments = L"/READYUNINSTALL") {
        // The log file keeps growing across runs; its size before the launch marks where this
        // run's lines start.
        logStart_ = testing_support::ReadFileBytes(temp_.Join(L"tapis_uninst.log")).size();
        // TEMP and TMP point at the fixture's folder, so the program writes its log there and
        // `Log` reads it from the same place.
        Child child =
            testing_support::StartChild(Program(), arguments, {{L"TEMP", temp_.path()}, {L"TMP", temp_.path()}});
        // The fixture keeps its own duplicate of the process handle, so `TearDown` can still check
        // and kill the run after the `Child` has gone out of scope.
        HANDLE copy = nullptr;
        if (child.process && ::DuplicateHandle(::GetCurrentProcess(), child.process.get(), ::GetCurrentProcess(), &copy,
                                               0, FALSE, DUPLICATE_SAME_ACCESS))
            launched_.emplace_back(copy);
        return child;
    }
    // The log of the latest run (the file keeps every run's lines).
    std::string Log() const {
        std::string log = testing_support::ReadFileBytes(temp_.Join(L"tapis_uninst.log"));
        // If the file has become shorter than the mark, the whole file is returned rather than an
        // out-of-range substring.
        return log.size() >= logStart_ ? log.substr(logStart_) : log;
    }
    bool WaitForLog(const std::string& line) {
        // Polls the log until the line appears or the wait runs out; a false result means the line
        // never came.
        return window_driver::WaitUntil([&] { return Contains(Log(), line); }, kWaitMs);
    }

    // Statistics reports of this run with an action.
    std::vector<Recorded> Reports(const std::string& action) const {
        std::vector<Recorded> found;
        // A substring match on "pid=" plus the tag also accepts partner ids that extend it, such
        // as the tag + "_RuvUviz" partners of the questionnaire test.
        for (Recorded& record : statistics_.Containing("pid=" + tag_))
            if (Contains(record.Query(), "action=" + action + "&")) found.push_back(std::move(record));
        return found;
    }
    bool WaitForReport(const std::string& action) {
        return window_driver::WaitUntil([&] { return !Reports(action).empty(); }, kWaitMs);
    }

    // Removal means both product entries are gone while the user's own file is still there.
    bool ProductRemoved() const {
        return !path::Exists(path::Join(product_, L"config.set")) && !path::Exists(path::Join(product_, L"Utils")) &&
               path::Exists(path::Join(product_, L"my notes.txt"));
    }
    bool ProductUntouched() const {
        return path::Exists(path::Join(product_, L"config.set")) && path::Exists(path::Join(product_, L"Utils"));
    }
    // The copy's folder is gone, or what is left of it (the running program)
    // was handed to the restart deletion.
    bool CopyRemovedOrScheduled() const {
        // A folder that no longer exists passes at once; otherwise the only other accepted outcome
        // is a pending rename entry for it.
        if (!path::Exists(copy_)) return true;
        win::UniqueRegKey key;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ,
                            key.put()) != ERROR_SUCCESS)
            return false;
        DWORD size = 0;
        // The first query only asks for the size in bytes; a missing value means nothing was
        // scheduled.
        if (::RegQueryValueExW(key.get(), L"PendingFileRenameOperations", nullptr, nullptr, nullptr, &size) !=
            ERROR_SUCCESS)
            return false;
        // One extra character keeps the buffer terminated; the value is a multi-string, and
        // `std::wstring::find` searches across its embedded nulls.
        std::wstring pending(size / sizeof(wchar_t) + 1, L'\0');
        ::RegQueryValueExW(key.get(), L"PendingFileRenameOperations", nullptr, nullptr,
                           reinterpret_cast<BYTE*>(&pending[0]), &size);
        // Both sides are lowercased because the recorded paths may differ in case from the
        // fixture's own path.
        for (wchar_t& c : pending) c = static_cast<wchar_t>(towlower(c));
        std::wstring wanted = copy_;
        for (wchar_t& c : wanted) c = static_cast<wchar_t>(towlower(c));
        return pending.find(wanted) != std::wstring::npos;
    }

    // The main window of a run, once it is up.
    HWND WaitForMain(const Child& child) { return window_driver::WaitForScreen(child.id, Screen::kMain, kWaitMs); }

    // From the main window on to the questionnaire.
    HWND Continue(const Child& child, HWND main) {
        // The button position is taken from the window's actual height, so the click works for
        // every tile count.
        window_driver::ClickAt(main, MainContinue(window_driver::ClientSize(main).cy));
        return window_driver::WaitForScreen(child.id, Screen::kQuestionnaire, kWaitMs);
    }

    // "卸载" on the questionnaire, then the run to its end page.
    HWND Uninstall(const Child& child, HWND question) {
        window_driver::ClickAt(question, kQuestionUninstall);
        HWND progress = window_driver::WaitForScreen(child.id, Screen::kProgress, kWaitMs);
        // The progress window appears before the removal is done; waiting for the end callback in
        // the log ensures the end page is up before the caller clicks on it.
        if (progress) WaitForLog("uninstall end callback");
        return progress;
    }

    std::string tag_;
    ScopedTempDir temp_;
    ScopedTempDir install_;
    std::wstring product_;
    std::wstring copy_;
    RealRegistryValue installPath_;
    RealRegistryValue installDate_;
    RealRegistryValue partnerId_;
    RealRegistryValue uninstallDate_;
    std::vector<win::UniqueHandle> launched_;
    size_t logStart_ = 0;
    // These logs are built with the fixture, before `SetUp`, so their baselines exclude requests
    // from earlier tests.
    RequestLog statistics_{kStatisticsPath};
    RequestLog options_{kOptionsPath};
    RequestLog config_{kConfigPath};
    RequestLog reasons_{kReasonPath};
    RequestLog answers_{kAnswerPath};
    RequestLog pages_{kPagePath};
};

// Wraps one reply under its path, e.g. path "/x" and reply {"close":true} give
// {"/x":{"close":true}}.
bool Script(const std::string& path, const std::string& reply) {
    return TestService::Script("{\"" + path + "\":" + reply + "}");
}

}  // namespace

// main window -> "继续卸载" -> reasons 1, 3, 6 and a suggestion -> "卸载" -> "完成".
TEST_F(UninstallFlow, InteractiveRunRemovesTheProductAndReportsEachStep) {
    // Scripting four problems makes the main window 468 high, which the next check relies on.
    ASSERT_TRUE(Script(kOptionsPath, R"({"json":{"errno":0,"data":"1,2,3,4"}})"));
    Child child = Launch();
    HWND main = WaitForMain(child);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(window_driver::ClientSize(main).cy, 468) << "four problems";
    screenshot::SaveWindow(main, ShotPath(L"main-4-tiles"));

    HWND question = Continue(child, main);
    ASSERT_NE(question, nullptr);
    for (int reason : {0, 2, 5}) window_driver::ClickAt(question, kReasons[reason]);
    HWND box = window_driver::ChildById(question, 2000);
    ASSERT_NE(box, nullptr);
    // The suggestion is padded with two spaces on each side; the uploaded field is expected
    // without them, so the program trims it.
    const std::wstring suggestion = L"  希望保留壁纸 " + std::wstring(tag_.begin(), tag_.end()) + L"  ";
    window_driver::TypeText(box, suggestion);
    screenshot::SaveWindow(question, ShotPath(L"questionnaire"));

    HWND progress = Uninstall(child, question);
    ASSERT_NE(progress, nullptr);
    EXPECT_FALSE(::IsWindowVisible(question));
    screenshot::SaveWindow(progress, ShotPath(L"end-page"));
    window_driver::ClickAt(progress, kDone);
    EXPECT_EQ(child.Wait(kWaitMs), 0);

    EXPECT_TRUE(ProductRemoved());
    EXPECT_TRUE(CopyRemovedOrScheduled()) << Log();
    SYSTEMTIME written;
    // The run must have written an uninstall date that parses, since `SetUp` removed the value.
    EXPECT_TRUE(uninstall_date::Parse(uninstallDate_.Read(), &written)) << "unistdate";

    std::string log = Log();
    EXPECT_TRUE(Contains(log, "OnUninstallStart callback...")) << log;
    EXPECT_TRUE(Contains(log, "CInstallingModel::OnRealInstallEnd")) << log;
    EXPECT_TRUE(Contains(log, "CMainWnd::OnClose finish")) << log;
    // The removal's end must be logged before the main window finishes closing.
    EXPECT_LT(log.find("CInstallingModel::OnRealInstallEnd"), log.find("CMainWnd::OnClose finish"));

    for (const char* action : {"uninstall_1", "continue_uninstall", "uninstall_2"})
        EXPECT_TRUE(WaitForReport(action)) << action;
    std::vector<Recorded> end = Reports("uninstall_2");
    ASSERT_EQ(end.size(), 1u);
    SYSTEMTIME today;
    ::GetLocalTime(&today);
    // The expected day count is computed the same way from the fixed install date and today's
    // date, so the check holds on any day; ex2 carries the date with its space encoded as %20.
    std::string days = std::to_string(uninstall_date::DaysSinceInstall(L"2024-01-02 03:04:05", today));
    EXPECT_TRUE(Contains(end[0].Query(), "&ex1=" + days + "&ex2=2024-01-02%2003:04:05")) << end[0].Query();
    EXPECT_TRUE(Reports("uninst_cancel_start").empty());
    // The plain tag partner is given no questionnaire address, so no offer report may appear.
    EXPECT_TRUE(Reports("question_show").empty()) << "no questionnaire address for this partner";

    // The two questionnaire requests run side by side: no order between them.
    ASSERT_TRUE(window_driver::WaitUntil([&] { return !reasons_.Containing(tag_).empty(); }, kWaitMs));
    std::vector<Recorded> reasons = reasons_.Containing(tag_);
    // Only this run's reason upload is checked; it carries the clicked indices plus one, joined
    // with "|".
    const Recorded& reason = reasons[0];
    EXPECT_EQ(reason.Field("reason"), "1|3|6");
    EXPECT_EQ(reason.Field("suggest"), u8"希望保留壁纸 " + tag_);
    EXPECT_EQ(reason.Field("appver"), "5.6.7.8");
    // The answer upload is found by its decoded contact field rather than by tag, so any new
    // upload counts for the wait and the loop then picks the one from this run.
    ASSERT_TRUE(window_driver::WaitUntil([&] { return !answers_.Containing("").empty(); }, kWaitMs));
    bool answered = false;
    for (const Recorded& answer : answers_.New())
        if (answer.Answer("contact") == u8"希望保留壁纸 " + tag_) {
            answered = true;
            // The same three reasons appear here comma-separated.
            EXPECT_EQ(answer.Answer("check"), "1,3,6");
        }
    EXPECT_TRUE(answered);
}

// Leaving before the removal: nothing is removed and the way out is reported.
TEST_F(UninstallFlow, ClosingBeforeTheRemovalRemovesNothing) {
    // Each case is one way to leave before the removal and the report that exit must send.
    const struct {
        const char* name;
        const char* report;
    } cases[] = {
        {"main close button", "uninst_cancel_start"},
        {"main escape", "uninst_cancel_start"},
        {"questionnaire cancel", "uninst_cancel_question"},
        {"questionnaire escape", "uninst_cancel_question"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh baseline per case keeps the previous case's report from satisfying this one.
        statistics_ = RequestLog(kStatisticsPath);
        Child child = Launch();
        HWND main = WaitForMain(child);
        ASSERT_NE(main, nullptr);
        std::string name = c.name;
        if (name == "main close button") {
            window_driver::ClickAt(main, kMainClose);
        } else if (name == "main escape") {
            window_driver::PressKey(main, VK_ESCAPE);
        } else {
            HWND question = Continue(child, main);
            ASSERT_NE(question, nullptr);
            if (name == "questionnaire cancel") window_driver::ClickAt(question, kQuestionCancel);
            else window_driver::PressKey(question, VK_ESCAPE);
        }
        EXPECT_EQ(child.Wait(kWaitMs), 0);
        // None of these exits may start removing files, and the removal thread must not be logged
        // as started.
        EXPECT_TRUE(ProductUntouched());
        EXPECT_TRUE(WaitForReport(c.report));
        EXPECT_TRUE(Reports("uninstall_2").empty());
        EXPECT_FALSE(Contains(Log(), "start uninstall thread")) << Log();
        // The copy is restored here because each run deletes its own copy when it exits.
        MakeCopy();  // the run removed its copy
    }
}

// While the removal runs (a companion program holds it) the progress window
// cannot be closed; the end page then closes with "完成".
TEST_F(UninstallFlow, RemovalCannotBeClosedWhileItRuns) {
    // Listing the companion in the run list with "--block" makes the removal start it and wait on
    // it.
    RealRegistryValue companion(HKEY_LOCAL_MACHINE, product::kRunListKey, L"companion.exe");
    ASSERT_TRUE(::CopyFileW(BuildFile(L"testdata\\companions\\signed\\companion_program.exe").c_str(),
                            path::Join(product_, L"companion.exe").c_str(), FALSE));
    companion.Set(L"--block");
    // A manual-reset event created unset: the companion is held until the test sets it.
    win::UniqueHandle release(::CreateEventW(nullptr, TRUE, FALSE, L"LumoraCompanionRelease"));
    ASSERT_TRUE(release);

    Child child = Launch();
    HWND main = WaitForMain(child);
    ASSERT_NE(main, nullptr);
    HWND question = Continue(child, main);
    ASSERT_NE(question, nullptr);
    window_driver::ClickAt(question, kQuestionUninstall);
    HWND progress = window_driver::WaitForScreen(child.id, Screen::kProgress, kWaitMs);
    ASSERT_NE(progress, nullptr);
    // Once the companion call is logged the removal is known to be running, so the close attempts
    // below land mid-removal.
    ASSERT_TRUE(WaitForLog("call exe begin")) << Log();

    // Four ways to close are tried in turn: Alt+F4, the close button, Escape and a WM_CLOSE posted
    // to the hidden main window; afterwards the window must still be shown and the removal
    // unfinished.
    window_driver::PressAltF4(progress);
    window_driver::ClickAt(progress, kProgressClose);
    window_driver::PressKey(progress, VK_ESCAPE);
    ::PostMessageW(main, WM_CLOSE, 0, 0);
    screenshot::SaveWindow(progress, ShotPath(L"progress"));
    EXPECT_TRUE(::IsWindowVisible(progress));
    EXPECT_FALSE(Contains(Log(), "uninstall end callback"));

    ::SetEvent(release.get());
    ASSERT_TRUE(WaitForLog("uninstall end callback")) << Log();
    window_driver::PressKey(progress, VK_RETURN);  // Enter does what "完成" does
    EXPECT_EQ(child.Wait(kWaitMs), 0);
    EXPECT_TRUE(ProductRemoved());
    EXPECT_TRUE(Contains(Log(), "main window: close refused while the removal runs"));
}

// A partner of the online questionnaire gets the offer at the end.
TEST_F(UninstallFlow, QuestionnaireOfferOpensTheAddressOrEnds) {
    // The browser is the one the machine registers for http: here a stand-in
    // that fetches the page once.
    RealRegistryValue browser(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\http\\shell\\open\\command", L"", 0);
    // The http handler now runs the test's helper with the address as its argument, so opening the
    // questionnaire shows up as a page request at the service.
    browser.Set(L"\"" + BuildFile(L"winctl.exe") + L"\" browse \"%1\"");
    // Dropping the first seven characters removes the scheme, leaving host and port for the
    // bare-host address.
    std::string service = Narrow(TestService::BaseUrl()).substr(7);  // without "http://"
    const struct {
        const char* name;
        const char* configReply;  // null: the service's own address
        bool accept;
        // An empty query means the page was opened with nothing after the path.
        const char* pageQuery;    // what the page request carries; null: nothing opened
    } cases[] = {
        {"accept", nullptr, true, ""},
        {"decline", nullptr, false, nullptr},
        {"bare host", "bare", true, "bare=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case uses the tag plus this suffix as partner, which the code treats as a
        // questionnaire partner; the tag stays inside it, so `Reports` still finds the run.
        std::string partner = tag_ + "_RuvUviz";
        partnerId_.Set(std::wstring(partner.begin(), partner.end()));
        // Only the bare-host case scripts a configuration reply: an address with no scheme, whose
        // page request must then carry "bare=1".
        if (c.configReply) {
            ASSERT_TRUE(Script(kConfigPath, R"({"json":{"errno":0,"data":{"uninstall_questionnaire":{"status":"1","url":")" +
                                                service + kPagePath + "?bare=1\"}}}}"));
        }
        RequestLog pages(kPagePath);
        statistics_ = RequestLog(kStatisticsPath);
        Child child = Launch();
        HWND main = WaitForMain(child);
        ASSERT_NE(main, nullptr);
        // Waiting for this partner's configuration request ensures the address is known before the
        // removal reaches the end page.
        ASSERT_TRUE(window_driver::WaitUntil([&] { return !config_.Containing(partner).empty(); }, kWaitMs));
        HWND question = Continue(child, main);
        ASSERT_NE(question, nullptr);
        HWND progress = Uninstall(child, question);
        ASSERT_NE(progress, nullptr);
        EXPECT_TRUE(WaitForReport("question_show"));
        if (std::string(c.name) == "accept") screenshot::SaveWindow(progress, ShotPath(L"questionnaire-offer"));
        // Clicking where "完成" would be proves the offer page has no such button: the run must go
        // on until accept or decline.
        window_driver::ClickAt(progress, kDone);  // nothing there on the offer page
        window_driver::ClickAt(progress, c.accept ? kAccept : kDecline);
        EXPECT_EQ(child.Wait(kWaitMs), 0);
        if (c.pageQuery) {
            EXPECT_TRUE(WaitForReport("question_yes"));
            ASSERT_TRUE(window_driver::WaitUntil([&] { return !pages.New().empty(); }, kWaitMs));
            EXPECT_EQ(pages.New()[0].Query(), c.pageQuery);
            // The address came with the configuration's reply.
            EXPECT_LT(config_.Containing(partner)[0].Time(), pages.New()[0].Time());
        } else {
            EXPECT_TRUE(Reports("question_yes").empty());
            EXPECT_TRUE(pages.New().empty());
        }
        EXPECT_TRUE(ProductRemoved());
        // Each case removes the product and the copy, so both are rebuilt for the next one.
        LayOutInstallation();
        MakeCopy();
    }
}

// A second start while the questionnaire is up brings the questionnaire back.
TEST_F(UninstallFlow, SecondInstanceRaisesTheQuestionnaire) {
    Child child = Launch();
    HWND main = WaitForMain(child);
    ASSERT_NE(main, nullptr);
    HWND question = Continue(child, main);
    ASSERT_NE(question, nullptr);
    // Minimising the questionnaire lets the test see the second start restore it.
    window_driver::ClickAt(question, kQuestionMinimise);
    ASSERT_TRUE(window_driver::WaitUntil([&] { return ::IsIconic(question) != FALSE; }, kWaitMs));

    Child second = Launch();
    HWND box = window_driver::WaitForScreen(second.id, Screen::kMessageBox, kWaitMs);
    ASSERT_NE(box, nullptr);
    // The second instance shows its own box while the first run's questionnaire is restored and
    // made visible again.
    EXPECT_EQ(window_driver::DialogText(box), L"安装或卸载程序已经在运行,点击“确定”退出");
    EXPECT_TRUE(window_driver::WaitUntil([&] { return !::IsIconic(question) && ::IsWindowVisible(question); }, kWaitMs));
    EXPECT_FALSE(::IsWindowVisible(main));
    // Button 1 is IDOK; the second instance must then exit with code 0, leaving the first run on
    // its questionnaire.
    window_driver::PressButton(box, 1);
    EXPECT_EQ(second.Wait(kWaitMs), 0);

    window_driver::ClickAt(question, kQuestionCancel);
    EXPECT_EQ(child.Wait(kWaitMs), 0);
}

// "/S" (with this machine's hand-over token) removes the product without any window.
TEST_F(UninstallFlow, SilentRunShowsNoWindow) {
    // The silent switch is combined with a token made for this machine.
    Child child = Launch(L"/S /READYUNINSTALL /CHK=" + MakeHandOverToken());
    bool windowSeen = false;
    window_driver::WaitUntil(
        [&] {
            // Polls until the process ends, remembering whether any visible window of it was ever
            // seen.
            windowSeen = windowSeen || !window_driver::VisibleWindows(child.id).empty();
            return ::WaitForSingleObject(child.process.get(), 0) == WAIT_OBJECT_0;
        },
        kWaitMs);
    EXPECT_EQ(child.Wait(kWaitMs), 0);
    EXPECT_FALSE(windowSeen);
    EXPECT_TRUE(ProductRemoved());
    EXPECT_TRUE(WaitForReport("uninstall_2"));
    // A silent run must skip the continue step and send no reason upload.
    EXPECT_TRUE(Reports("continue_uninstall").empty());
    EXPECT_TRUE(reasons_.Containing(tag_).empty());
}

// "解决问题" in the real program: the first problem's window takes the main
// window's place, the user's choice is recorded, and closing it ends the
// program without removing anything.
TEST_F(UninstallFlow, SolvingAProblemOpensItsWindowAndEndsTheProgram) {
    // Two problems are scripted, so the main window has the shorter layout and its bottom buttons
    // follow its measured height.
    ASSERT_TRUE(Script(kOptionsPath, R"({"json":{"errno":0,"data":"1,3"}})"));
    RealRegistryValue fewerAds(HKEY_CURRENT_USER, product::kProductUserKey, product::kFewerAdsDateValue);
    // Removing the value first means a date read later was written by the user's choice in this
    // run.
    fewerAds.Remove();
    Child child = Launch();
    HWND main = WaitForMain(child);
    ASSERT_NE(main, nullptr);
    const int height = window_driver::ClientSize(main).cy;
    window_driver::ClickAt(main, RECT{65, 189, 263, 297});  // the first tile (already the selected one)
    // This bottom-row button lies right of the continue button; pressing it replaces the main
    // window with the first problem's window.
    window_driver::ClickAt(main, RECT{420, height - 50, 516, height - 15});
    HWND tip = nullptr;
    ASSERT_TRUE(window_driver::WaitUntil(
        [&] {
            // Any visible window of the run other than the main window is taken as the problem's
            // window.
            for (HWND window : window_driver::VisibleWindows(child.id))
                if (window != main) tip = window;
            return tip != nullptr;
        },
        kWaitMs));
    EXPECT_FALSE(::IsWindowVisible(main));
    EXPECT_EQ(window_driver::ClientSize(tip).cx, 542);
    screenshot::SaveWindow(tip, ShotPath(L"solve-fewer-ads"));
    // 19 characters fit a date such as "2024-01-02 03:04:05".
    EXPECT_EQ(fewerAds.Read().size(), 19u) << "the choice's date";
    EXPECT_TRUE(WaitForReport("ads_select_solve"));

    // The close button sits a fixed distance from the right of the 542-wide window, 28 to 10
    // pixels in from the edge.
    window_driver::ClickAt(tip, RECT{542 - 28, 16, 542 - 10, 34});  // its close button
    EXPECT_EQ(child.Wait(kWaitMs), 0);
    EXPECT_TRUE(ProductUntouched());
    EXPECT_TRUE(Reports("continue_uninstall").empty());
}

// Start-up failures: the damaged-program texts, the report, and no box in a silent run.
TEST_F(UninstallFlow, StartUpFailuresShowTheirTextUnlessSilent) {
    const struct {
        const char* name;
        bool sevenZip;
        bool damaged;
        bool silent;
        int code;
        const wchar_t* text;
    } cases[] = {
        {"7z.dll missing", false, false, false, 3, L"7z.dll文件破坏，请重新下载安装后进行卸载"},
        {"program damaged", true, true, false, 2, L"卸载程序已被破坏，请重新下载安装后再进行卸载"},
        {"7z.dll missing, silent", false, false, true, 3, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rebuilds the copy with its own fault; the last case also restores 7z.dll
        // absence after the damaged program.
        MakeCopy(c.sevenZip, c.damaged);
        Child child = Launch(c.silent ? L"/S /READYUNINSTALL /CHK=" + MakeHandOverToken() : L"/READYUNINSTALL");
        if (c.text) {
            HWND box = window_driver::WaitForScreen(child.id, Screen::kMessageBox, kWaitMs);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(window_driver::DialogText(box), c.text);
            if (c.code == 3) screenshot::SaveWindow(box, ShotPath(L"message-box-code3"));
            // Button 1 is IDOK; the box must be closed before the program can end.
            window_driver::PressButton(box, 1);
        }
        // A box would hold the run: the program ends by itself only without one.
        EXPECT_EQ(child.Wait(kWaitMs), 0);
        EXPECT_TRUE(Contains(Log(), "pre init check failed, ret = " + std::to_string(c.code))) << Log();
        EXPECT_TRUE(window_driver::WaitUntil(
            [&] {
                for (const Recorded& r : Reports("unist_init_fail"))
                    if (Contains(r.Query(), "=PreInitCheck:" + std::to_string(c.code))) return true;
                return false;
            },
            kWaitMs));
        EXPECT_TRUE(ProductUntouched());
        // The baseline is moved after each case, so the next case only sees its own failure
        // report.
        statistics_ = RequestLog(kStatisticsPath);
    }
}

// A setup project that cannot be unpacked (the "7z.dll" beside the program
// loads but is no 7-Zip library): the re-download offer, declined, or
// nothing at all in a silent run.
TEST_F(UninstallFlow, SetupProjectThatCannotBeLoadedOffersTheRedownload) {
    for (bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent" : "interactive");
        // A DLL from the test data replaces 7z.dll, so loading succeeds but unpacking cannot.
        MakeCopy(true, false, L"testdata\\netlib\\exportless_dll.dll");
        statistics_ = RequestLog(kStatisticsPath);
        Child child = Launch(silent ? L"/S /READYUNINSTALL /CHK=" + MakeHandOverToken() : L"/READYUNINSTALL");
        if (!silent) {
            HWND box = window_driver::WaitForScreen(child.id, Screen::kMessageBox, kWaitMs);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(window_driver::DialogText(box), L"卸载程序已被破坏，请重新下载安装后再进行卸载");
            screenshot::SaveWindow(box, ShotPath(L"message-box-redownload"));
            window_driver::PressButton(box, 7);  // 否
        }
        EXPECT_EQ(child.Wait(kWaitMs), 0);
        // Both the interactive and silent runs must log the configuration failure and report it,
        // leaving the product in place.
        EXPECT_TRUE(Contains(Log(), "init config failed, exit")) << Log();
        EXPECT_TRUE(window_driver::WaitUntil(
            [&] {
                for (const Recorded& r : Reports("unist_init_fail"))
                    if (Contains(r.Query(), "=InitConfigFaile")) return true;
                return false;
            },
            kWaitMs));
        EXPECT_TRUE(ProductUntouched());
    }
}

// The service slow, hostile or odd: the main window still comes, with what can be shown.
TEST_F(UninstallFlow, ServiceFaultsLeaveTheDefaultsOrTheUsableProblems) {
    const struct {
        const char* name;
        const char* reply;
        int height;
        const char* shown;  // the log's list of shown problem codes
    } cases[] = {
        {"slow", R"({"delay_ms":6000,"json":{"errno":0,"data":"2,4"}})", 468, "1,2,3,4"},
        {"dropped", R"({"close":true})", 468, "1,2,3,4"},
        {"not json", R"({"body":"<html>busy</html>"})", 468, "1,2,3,4"},
        {"huge", R"({"huge":3000000})", 468, "1,2,3,4"},
        {"two", R"({"json":{"errno":0,"data":"2,4"}})", 380, "2,4"},
        {"one", R"({"json":{"errno":0,"data":"3"}})", 380, "3"},
        {"unknown", R"({"json":{"errno":0,"data":"0,5,99"}})", 380, ""},
        {"repeated", R"({"json":{"errno":0,"data":"2,2,x,4,2"}})", 380, "2,4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing first stops the previous case's script from answering this run.
        ClearScripts();
        ASSERT_TRUE(Script(kOptionsPath, c.reply));
        Child child = Launch();
        HWND main = WaitForMain(child);
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(window_driver::ClientSize(main).cy, c.height);
        EXPECT_TRUE(Contains(Log(), std::string("main window: problems [") + c.shown + "]")) << Log();
        if (std::string(c.name) == "two") screenshot::SaveWindow(main, ShotPath(L"main-2-tiles"));
        window_driver::ClickAt(main, kMainClose);
        EXPECT_EQ(child.Wait(kWaitMs), 0);
        // The copy is restored because closing the main window removes it.
        MakeCopy();
    }
}

// Odd input around the removal: an install date that does not parse, a
// questionnaire address of another scheme, a long suggestion with control characters.
TEST_F(UninstallFlow, OddInputGivesTheSpecifiedOutcome) {
    // An impossible date with "&" and "=" in it: the end report must send ex1=0 and pass the text
    // through URL-encoded.
    installDate_.Set(L"2024-02-30 99:99 & action=x");
    std::string partner = tag_ + "_ruvuviz";
    partnerId_.Set(std::wstring(partner.begin(), partner.end()));
    // A file address must be refused, so the plain end page with "完成" appears instead of the
    // offer.
    ASSERT_TRUE(Script(kConfigPath,
                       R"({"json":{"errno":0,"data":{"uninstall_questionnaire":{"status":"1","url":"file:///C:/windows/notepad.exe"}}}})"));
    Child child = Launch();
    HWND main = WaitForMain(child);
    ASSERT_NE(main, nullptr);
    HWND question = Continue(child, main);
    ASSERT_NE(question, nullptr);
    HWND box = window_driver::ChildById(question, 2000);
    ASSERT_NE(box, nullptr);
    // Control characters, the tag and 9990 copies of one CJK character, far longer than any
    // accepted suggestion.
    std::wstring text = std::wstring(L"\x01\x07\t") + std::wstring(tag_.begin(), tag_.end()) + std::wstring(9990, L'长');
    window_driver::TypeText(box, text);
    HWND progress = Uninstall(child, question);
    ASSERT_NE(progress, nullptr);
    window_driver::ClickAt(progress, kDone);  // the plain end page: the address was refused
    EXPECT_EQ(child.Wait(kWaitMs), 0);

    EXPECT_TRUE(Contains(Log(), "CUninstallConfig: questionnaire address refused")) << Log();
    EXPECT_TRUE(WaitForReport("uninstall_2"));
    EXPECT_TRUE(Reports("question_show").empty());
    std::vector<Recorded> end = Reports("uninstall_2");
    ASSERT_FALSE(end.empty());
    // The encoded ex2 shows each special character escaped: space as %20, "&" as %26 and "=" as
    // %3D.
    EXPECT_TRUE(Contains(end[0].Query(), "&ex1=0&ex2=2024-02-30%2099:99%20%26%20action%3Dx")) << end[0].Query();
    ASSERT_TRUE(window_driver::WaitUntil([&] { return !reasons_.Containing(tag_).empty(); }, kWaitMs));
    std::string suggest = reasons_.Containing(tag_)[0].Field("suggest");
    EXPECT_TRUE(Contains(suggest, tag_));
    // At most 260 characters, each taking up to three bytes in UTF-8, gives the 780-byte bound.
    EXPECT_LE(suggest.size(), 260u * 3);
    EXPECT_TRUE(ProductRemoved());
}
