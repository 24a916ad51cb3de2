/*
 * Provides the shared helpers for the retention window tests. A global gtest environment first
 * points HKEY_CURRENT_USER at a scratch key, writes a partner id unique to this run, sets the
 * statistics type and loads the network library. The helpers then cover bounded message-pumping
 * waits, control lookup with posted clicks, and queries of the test service's recorded requests.
 * ProgramPid links the environment to CountReports, which keeps only reports carrying that id.
 * Scoped fixtures handle the installation folder, the user data folder, opened web pages and
 * screen captures.
 */
#include "screens/retention_test_support.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include <cJSON.h>

#include <cwchar>
#include <memory>

#include "base/PathUtil.h"
#include "base/ProductFacts.h"
#include "base/Registry.h"
#include "net/NetLibrary.h"
#include "net/ServiceHosts.h"
#include "net/Statistic.h"
#include "netlib/TestService.h"
#include "support/RegistryOverride.h"
#include "ui/ui_test_support.h"

namespace retention_test {

namespace {

using testing_support::TestService;

// Built once, on the first call, from the process id and tick count, so every call in this run
// returns the same text and separate runs differ; process 4120 at tick 99000 gives
// "retention-4120-99000".
std::string& ProgramPid() {
    static std::string pid = "retention-" + std::to_string(::GetCurrentProcessId()) + "-" +
                             std::to_string(::GetTickCount());
    return pid;
}

// For the whole program: the per-user registry is a scratch key (the windows
// write there), holding a partner id of this program's own; statistics are on;
// the shared network library comes from the build folder.
class RetentionEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // A service base other than the compiled feedback base stops the whole program here, with
        // the command that starts the right service.
        ASSERT_EQ(TestService::BaseUrl(), std::wstring(LUMORA_FEEDBACK_BASE))
            << "start tools/testservice/start.sh DIR 3600 <port of LUMORA_SERVICE_BASE> and export LUMORA_TEST_SERVICE";
        // The override must be in place before the partner id is written, so that the write lands
        // in the scratch key and not the real one.
        registry_ = std::make_unique<testing_support::RegistryOverride>(std::initializer_list<HKEY>{HKEY_CURRENT_USER});
        ASSERT_TRUE(registry::WriteString(HKEY_CURRENT_USER, product::kProductUserKey, product::kPartnerIdValue,
                                          text::FromUtf8(ProgramPid())));
        // Reports are filed under the product code, which is also the request path CountReports
        // reads.
        CStatistic::Instance()->SetType(product::kProductCode);
        std::wstring library = path::Join(testing_support::BuildDir(), product::kNetLibraryFile);
        ASSERT_TRUE(SharedNetLibrary().Load(library.c_str())) << "DarIR.dll did not load from the build folder";
    }
    void TearDown() override {
        // Pending reports are flushed while the scratch key and partner id still exist; only then
        // is HKEY_CURRENT_USER handed back.
        CStatistic::WaitForPendingReports(kWaitMs);
        registry_.reset();
    }

private:
    std::unique_ptr<testing_support::RegistryOverride> registry_;
};

// Registering during static initialisation makes gtest run SetUp before the first test; gtest
// takes ownership of the environment.
[[maybe_unused]] const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new RetentionEnvironment);

// The first element of a JSON array if it is a string; a missing field or a non-string first item
// gives an empty string.
std::string StringItem(const cJSON* array) {
    const cJSON* first = cJSON_GetArrayItem(array, 0);
    return cJSON_IsString(first) && first->valuestring ? first->valuestring : std::string();
}

// Every tab ends a field, so "a\t\tb" gives "a", "", "b", a trailing tab adds an empty last field,
// and an empty line gives one empty field.
std::vector<std::wstring> SplitTabs(const std::wstring& line) {
    std::vector<std::wstring> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find(L'\t', start);
        fields.push_back(line.substr(start, tab == std::wstring::npos ? std::wstring::npos : tab - start));
        if (tab == std::wstring::npos) return fields;
        start = tab + 1;
    }
}

// Empty when the shell cannot resolve the folder.
std::wstring RoamingAppData() {
    wchar_t buffer[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer))) return std::wstring();
    return buffer;
}

// True for files and directories alike; any attribute failure, not only absence, counts as
// missing.
bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

// The condition is checked after each pump, so a condition already true returns at once without
// sleeping.
bool WaitUntil(const std::function<bool()>& done, DWORD boundMs) {
    DWORD start = ::GetTickCount();
    for (;;) {
        ui_test::PumpPending();
        if (done()) return true;
        // Unsigned subtraction keeps the elapsed time right across the tick counter's wrap.
        DWORD elapsed = ::GetTickCount() - start;
        if (elapsed >= boundMs) return false;
        // The sleep is the smaller of 20 ms and the time left, so a 50 ms bound sleeps 20, 20,
        // then 10; queued input ends a sleep early.
        DWORD step = boundMs - elapsed < 20 ? boundMs - elapsed : 20;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, step, QS_ALLINPUT);
    }
}

// Depth-first search in child order; the first match wins, so a duplicate id inside an earlier
// group hides a later sibling.
ILayerControl* FindControl(CLayerControlGroup* group, int id) {
    if (!group) return nullptr;
    for (ILayerControl* child : group->Children()) {
        if (child->GetID() == id) return child;
        if (child->GetType() == ILayerControl::kGroup) {
            // The cast relies on the kGroup type meaning the control is a CLayerControlGroup.
            if (ILayerControl* found = FindControl(static_cast<CLayerControlGroup*>(child), id)) return found;
        }
    }
    return nullptr;
}

ILayerControl* FindControl(CLayerWindowCore& window, int id) { return FindControl(window.GetRootView(), id); }

// Both messages are posted, so nothing happens until the queue is pumped.
void PostClick(HWND hwnd, int x, int y) {
    ::PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    ::PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

// A missing control fails the test and returns before anything is posted.
void Click(CLayerWindowCore& window, int id) {
    ILayerControl* control = FindControl(window, id);
    ASSERT_NE(control, nullptr) << "no control " << id;
    RECT rect = control->GetWindowRect();
    // The centre of the control's rectangle: left 10, top 20, right 110, bottom 60 gives (60, 40).
    PostClick(window.GetHwnd(), (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    // Dispatches the posted click so its effects are visible when Click returns.
    ui_test::PumpPending();
}

void Type(HWND edit, const std::wstring& text) {
    // Sent, not posted, so each character is handled in order before the next; 1 is the repeat
    // count.
    for (wchar_t c : text) ::SendMessageW(edit, WM_CHAR, c, 1);
}

// Flushes first so reports still in flight are counted.
int CountReports(const char* action) {
    CStatistic::WaitForPendingReports(kWaitMs);
    int count = 0;
    for (const std::string& line : TestService::Requests("/" + text::ToUtf8(product::kProductCode))) {
        // A line that does not parse gives null, so its field lookups give null and it never
        // matches.
        std::unique_ptr<cJSON, decltype(&cJSON_Delete)> record(cJSON_Parse(line.c_str()), &cJSON_Delete);
        const cJSON* fields = cJSON_GetObjectItemCaseSensitive(record.get(), "query_fields");
        if (StringItem(cJSON_GetObjectItemCaseSensitive(fields, "pid")) == ProgramPid() &&
            StringItem(cJSON_GetObjectItemCaseSensitive(fields, "action")) == action)
            ++count;
    }
    return count;
}

size_t CountRequests(const char* path) { return TestService::Requests(path).size(); }

// Only the most recent request for the path counts; each field is a [name, value] pair, and a
// non-string part becomes "".
std::vector<std::pair<std::string, std::string>> LatestFields(const char* path) {
    std::vector<std::pair<std::string, std::string>> fields;
    std::vector<std::string> lines = TestService::Requests(path);
    if (lines.empty()) return fields;
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> record(cJSON_Parse(lines.back().c_str()), &cJSON_Delete);
    const cJSON* decoded = cJSON_GetObjectItemCaseSensitive(record.get(), "decoded");
    const cJSON* list = cJSON_GetObjectItemCaseSensitive(decoded, "fields");
    for (int i = 0; i < cJSON_GetArraySize(list); ++i) {
        const cJSON* pair = cJSON_GetArrayItem(list, i);
        const cJSON* name = cJSON_GetArrayItem(pair, 0);
        const cJSON* value = cJSON_GetArrayItem(pair, 1);
        fields.emplace_back(cJSON_IsString(name) ? name->valuestring : "",
                            cJSON_IsString(value) ? value->valuestring : "");
    }
    return fields;
}

// ---- MainWindowStandIn ------------------------------------------------------------

MainWindowStandIn::MainWindowStandIn() {
    static const wchar_t kClass[] = L"LumoraRetentionTestMain";
    // The window class is registered once per process by this static initialiser.
    static ATOM atom = [] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &MainWindowStandIn::WindowProc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = kClass;
        return ::RegisterClassExW(&wc);
    }();
    (void)atom;
    // Passes `this` as the create parameter so WindowProc can store it when WM_NCCREATE arrives.
    hwnd_ = ::CreateWindowExW(0, kClass, L"", WS_POPUP, kX, kY, 542, 468, nullptr, nullptr,
                              ::GetModuleHandleW(nullptr), this);
}

MainWindowStandIn::~MainWindowStandIn() {
    if (hwnd_) ::DestroyWindow(hwnd_);
}

LRESULT CALLBACK MainWindowStandIn::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_NCCREATE carries the create parameters; messages before it find no pointer and go to
    // DefWindowProc.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<MainWindowStandIn*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && message == WM_WND_RESULT) {
        // Results are kept in arrival order.
        self->results_.emplace_back(wParam, lParam);
        return 0;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

// ---- FakeTask ------------------------------------------------------------------------

void FakeTask::GetInstallDir(wchar_t* buffer, int capacity) {
    // A null buffer or a non-positive capacity leaves the buffer untouched.
    if (!buffer || capacity <= 0) return;
    std::wcsncpy(buffer, installDir_.c_str(), static_cast<size_t>(capacity));
    // wcsncpy leaves no terminator when the text fills the buffer, so the last slot is forced to
    // zero: "D:\x\y" with capacity 4 yields "D:\".
    buffer[capacity - 1] = L'\0';
}

// ---- ProductFolder -------------------------------------------------------------------

ProductFolder::ProductFolder(Program program) {
    // The folder and the record file both live in the scratch directory, so both go with it.
    dir_ = temp_.Join(L"Lumora");
    ::CreateDirectoryW(dir_.c_str(), nullptr);
    recordFile_ = temp_.Join(L"records.txt");
    ::SetEnvironmentVariableW(L"LUMORA_RECORD_FILE", recordFile_.c_str());
    // kMissing leaves the folder empty, with no program in it.
    if (program == kMissing) return;
    std::wstring fixture = testing_support::BuildDir() + L"\\testdata\\companions\\" +
                           (program == kSigned ? L"signed" : L"unsigned") + L"\\companion_program.exe";
    // FALSE allows overwriting an existing copy.
    EXPECT_TRUE(::CopyFileW(fixture.c_str(), ProgramPath().c_str(), FALSE)) << "missing fixture";
}

ProductFolder::~ProductFolder() {
    // Waits up to kWaitMs for each recorded process; one already gone cannot be opened and is
    // skipped. The scratch directory is destroyed after this body, so only then is the folder
    // removed.
    for (const Record& start : Records(L"start")) {
        win::UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, start.processId));
        if (process) ::WaitForSingleObject(process.get(), kWaitMs);
    }
    ::SetEnvironmentVariableW(L"LUMORA_RECORD_FILE", nullptr);
}

std::wstring ProductFolder::ProgramPath() const { return path::Join(dir_, product::kMainExecutable); }

// Re-reads the whole file on every call. A line "x\tm\t4120\tstart\t/silent" asked for with
// "start" gives {4120, "/silent"}; lines with fewer than five fields are skipped, and a
// non-numeric id becomes 0.
std::vector<ProductFolder::Record> ProductFolder::Records(const wchar_t* detail) const {
    std::wstring text = text::FromUtf8(testing_support::ReadFileBytes(recordFile_));
    std::vector<Record> records;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        std::vector<std::wstring> fields = SplitTabs(text.substr(start, end - start));
        // kind, module, process id, detail, argument
        if (fields.size() >= 5 && fields[3] == detail)
            records.push_back({static_cast<DWORD>(std::wcstoul(fields[2].c_str(), nullptr, 10)), fields[4]});
        start = end + 1;
    }
    return records;
}

std::vector<std::wstring> ProductFolder::Starts() const {
    std::vector<std::wstring> arguments;
    for (const Record& record : Records(L"start")) arguments.push_back(record.argument);
    return arguments;
}

// Each poll re-reads the record file.
bool ProductFolder::WaitForStarts(size_t count) const {
    return WaitUntil([&] { return Starts().size() >= count; });
}

// ---- ScopedUserData ------------------------------------------------------------------

ScopedUserData::ScopedUserData() {
    folder_ = path::Join(RoamingAppData(), product::kUserDataFolder);
    // An existing folder is renamed to a sibling so the test starts with none.
    if (Exists(folder_)) {
        saved_ = folder_ + L".saved-by-retention-tests";
        EXPECT_TRUE(::MoveFileW(folder_.c_str(), saved_.c_str())) << "could not move the user's Kelwp aside";
    }
}

ScopedUserData::~ScopedUserData() {
    // The link is removed, then whatever is left at the path, and only then is the saved folder
    // renamed back, since the rename needs the path free.
    if (linked_) testing_support::RemoveDirectoryLink(folder_);
    testing_support::RemoveTree(folder_);
    if (!saved_.empty()) ::MoveFileW(saved_.c_str(), folder_.c_str());
}

std::wstring ScopedUserData::ConfigFile() const { return path::Join(folder_, product::kConfigFile); }

// A missing file or key gives an empty string; longer values are cut to the buffer.
std::wstring ScopedUserData::Read(const wchar_t* section, const wchar_t* key) const {
    wchar_t buffer[4096] = {};
    ::GetPrivateProfileStringW(section, key, L"", buffer, 4096, ConfigFile().c_str());
    return buffer;
}

bool ScopedUserData::Write(const wchar_t* section, const wchar_t* key, const std::wstring& value) const {
    ::CreateDirectoryW(folder_.c_str(), nullptr);
    return ::WritePrivateProfileStringW(section, key, value.c_str(), ConfigFile().c_str()) != FALSE;
}

bool ScopedUserData::LinkTo(const std::wstring& target) {
    // Remembered so the destructor removes a link only when one was made.
    linked_ = testing_support::MakeDirectoryLink(folder_, target);
    return linked_;
}

// ---- WebPageRecorder -----------------------------------------------------------------

WebPageRecorder::WebPageRecorder() { Opened().clear(); }
// Clearing at both ends keeps one test's pages out of the next.
WebPageRecorder::~WebPageRecorder() { Opened().clear(); }

// One function-local list shared by every recorder, because Record is a plain static function
// installed as the opener.
std::vector<std::wstring>& WebPageRecorder::Opened() {
    static std::vector<std::wstring> opened;
    return opened;
}

bool WebPageRecorder::Record(const std::wstring& url) {
    Opened().push_back(url);
    // Reports the page as opened without starting a browser.
    return true;
}

// ---- Screenshots ---------------------------------------------------------------------

namespace {

// GDI+'s PNG encoder, from the gdiplus.dll that the toolkit has loaded.
bool SavePng(const ScreenShot& shot, const std::wstring& file) {
    // Uses the module only if it is already loaded; otherwise saving fails.
    HMODULE gdiplus = ::GetModuleHandleW(L"gdiplus.dll");
    if (!gdiplus) return false;
    using CreateFn = int(WINAPI*)(INT, INT, INT, INT, BYTE*, void**);
    using SaveFn = int(WINAPI*)(void*, const WCHAR*, const CLSID*, const void*);
    using DisposeFn = int(WINAPI*)(void*);
    auto create = reinterpret_cast<CreateFn>(::GetProcAddress(gdiplus, "GdipCreateBitmapFromScan0"));
    auto save = reinterpret_cast<SaveFn>(::GetProcAddress(gdiplus, "GdipSaveImageToFile"));
    auto dispose = reinterpret_cast<DisposeFn>(::GetProcAddress(gdiplus, "GdipDisposeImage"));
    if (!create || !save || !dispose) return false;
    constexpr INT kPixelFormat32bppRGB = 0x00022009;
    static const CLSID kPngEncoder = {0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
    void* bitmap = nullptr;
    // A copy is made because the bitmap is created over this buffer, which must outlive the
    // bitmap; it does, as the bitmap is disposed first.
    std::vector<uint32_t> pixels = shot.pixels;
    if (create(shot.width, shot.height, shot.width * 4, kPixelFormat32bppRGB, reinterpret_cast<BYTE*>(pixels.data()),
               &bitmap) != 0)
        return false;
    // A status of 0 means success.
    bool saved = save(bitmap, file.c_str(), &kPngEncoder, nullptr) == 0;
    dispose(bitmap);
    return saved;
}

// Called for each top-level window of the thread; repaints those owned by `owner` and always
// continues the enumeration.
BOOL CALLBACK RedrawOwned(HWND window, LPARAM owner) {
    if (::GetWindow(window, GW_OWNER) == reinterpret_cast<HWND>(owner))
        ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    return TRUE;
}

}  // namespace

// Clips the rectangle to the image, then compares blue, green and red (shifts 0, 8, 16) and
// ignores alpha. Each channel must be within `tolerance`, inclusive: pixel 0xFF102030 matches
// 0x102035 at tolerance 5.
int ScreenShot::CountNear(const RECT& rect, uint32_t rgb, int tolerance) const {
    int count = 0;
    for (int y = rect.top < 0 ? 0 : rect.top; y < rect.bottom && y < height; ++y) {
        for (int x = rect.left < 0 ? 0 : rect.left; x < rect.right && x < width; ++x) {
            uint32_t pixel = At(x, y);
            bool close = true;
            for (int shift = 0; shift < 24; shift += 8) {
                int got = (pixel >> shift) & 0xFF, want = (rgb >> shift) & 0xFF;
                if (got - want > tolerance || want - got > tolerance) close = false;
            }
            if (close) ++count;
        }
    }
    return count;
}

ScreenShot Shoot(HWND window, const wchar_t* name) {
    ScreenShot shot;
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    ::EnumThreadWindows(::GetCurrentThreadId(), &RedrawOwned, reinterpret_cast<LPARAM>(window));
    // The pump lets the repaints finish before the screen is read.
    ui_test::PumpPending();
    RECT rect = {0, 0, 0, 0};
    // An empty shot, with no pixels, comes back on failure.
    if (!::GetWindowRect(window, &rect)) return shot;
    shot.width = rect.right - rect.left;
    shot.height = rect.bottom - rect.top;
    if (shot.width <= 0 || shot.height <= 0) return shot;

    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = shot.width;
    // Row 0 is then the top row, as At(x, y) expects.
    info.bmiHeader.biHeight = -shot.height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    win::WindowDc screen(nullptr);
    win::UniqueGdiObject dib(::CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    win::UniqueMemoryDc memory(::CreateCompatibleDC(screen.get()));
    if (!dib || !memory || !bits) return shot;
    HGDIOBJ previous = ::SelectObject(memory.get(), dib.get());
    ::BitBlt(memory.get(), 0, 0, shot.width, shot.height, screen.get(), rect.left, rect.top, SRCCOPY | CAPTUREBLT);
    ::GdiFlush();
    const auto* source = static_cast<const uint32_t*>(bits);
    shot.pixels.assign(source, source + static_cast<size_t>(shot.width) * shot.height);
    ::SelectObject(memory.get(), previous);

    // A file is written only when a name is given.
    if (name) {
        std::wstring folder = path::Join(testing_support::BuildDir(), L"screenshots");
        ::CreateDirectoryW(folder.c_str(), nullptr);
        EXPECT_TRUE(SavePng(shot, path::Join(folder, std::wstring(name) + L".png"))) << "screenshot not saved";
    }
    return shot;
}

}  // namespace retention_test
