// The program side of the network: loading the network library (file search
// orders, signature and export checks), the synchronous POST, the statistics
// reports with their exact URLs and the OEM host override, and the uninstall
// report to the companion service, all against the local test service (whose
// address the program has compiled in) and under Wine's real URL download.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cJSON.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/ProductFacts.h"
#include "base/PathUtil.h"
#include "net/NetLibrary.h"
#include "net/PostAndWait.h"
#include "net/ServiceHosts.h"
#include "net/Statistic.h"
#include "net/TextCodec.h"
#include "net/UninstallReport.h"
#include "netlib/TestService.h"
#include "support/RegistryOverride.h"
#include "support/TestSupport.h"
#include "sysinfo/MachineId.h"
#include "sysinfo/SystemChecks.h"

using testing_support::ScopedTempDir;
using testing_support::TestService;

namespace {

// The port of the statistics server this build reports to (the local test service).
std::string ServicePort() {
    // Takes the text after the last colon of the compiled-in base, so a base ending in ":18931"
    // gives "18931". With no colon at all, rfind gives npos and npos + 1 wraps to 0, so the whole
    // base comes back.
    std::string base = text::ToUtf8(LUMORA_STATISTICS_BASE);
    return base.substr(base.rfind(':') + 1);
}

// Upper bound for WaitFor's polling of the service's records. It is also passed to
// CStatistic::WaitForPendingReports, so a slow background send fails a test instead of hanging it.
constexpr DWORD kRecordWaitMs = 20000;
// A port on the loopback address where nothing listens: connections are refused.
constexpr wchar_t kRefusingBase[] = L"http://127.0.0.1:1";

// The program builds wide URLs while the service records narrow UTF-8 JSON. These two conversions
// let each test compare the two directly.
std::string Narrow(const std::wstring& text) { return text::ToUtf8(text); }
std::wstring Wide(const std::string& text) { return text::FromUtf8(text); }

// Joins a build-relative path onto the build folder with a backslash. For example, "DarIR.dll"
// becomes "<build>\DarIR.dll".
std::wstring BuildFile(const std::wstring& relative) { return testing_support::BuildDir() + L"\\" + relative; }
// The three library fixtures that the loading tests copy around: the built signed library, an
// unsigned copy, and a signed DLL without the HttpInit export. FixturesAreSignedOrNotAsNamed
// checks that each one is what its name says.
std::wstring SignedLibrary() { return BuildFile(L"DarIR.dll"); }
std::wstring UnsignedLibrary() { return BuildFile(L"testdata\\netlib\\DarIR-unsigned.dll"); }
std::wstring ExportlessLibrary() { return BuildFile(L"testdata\\netlib\\exportless_dll.dll"); }

// The result of GetMid is not checked. The zeroed 260-character buffer therefore reads as empty
// text unless the call fills it.
std::string MachineMid() {
    wchar_t buffer[260] = {};
    ::GetMid(buffer, 260);
    return Narrow(buffer);
}

// A failed HRESULT gives an empty string rather than whatever the buffer holds. Expected queries
// are built from these two helpers, so they match what the reporter sends on this machine.
std::string MachineMid2() {
    wchar_t buffer[260] = {};
    return SUCCEEDED(::GetMid2(buffer, 260)) ? Narrow(buffer) : std::string();
}

// Identifies this run: process ids repeat across runs, while the service keeps
// what earlier runs sent.
const std::string& RunToken() {
    // The lambda runs once per process. It prints the process id in hex, then the low 32 bits of
    // the current FILETIME as eight hex digits. For example, process id 0x1a4 at low word
    // 0x0000beef gives "1a40000beef". At most 17 characters are written, which fits the
    // 32-character buffer.
    static const std::string token = [] {
        FILETIME now = {};
        ::GetSystemTimeAsFileTime(&now);
        char text[32];
        std::snprintf(text, sizeof text, "%lx%08lx", static_cast<unsigned long>(::GetCurrentProcessId()),
                      static_cast<unsigned long>(now.dwLowDateTime));
        return std::string(text);
    }();
    return token;
}

// A unique text for this run and call, usable unescaped in a URL.
std::string UniqueToken(const char* prefix) {
    // Each call bumps the shared counter. Two calls to UniqueToken("p") in one run give "p<run>x1"
    // and then "p<run>x2". The tokens hold only hex digits and letters, which is why they go into
    // queries unescaped.
    static int counter = 0;
    return std::string(prefix) + RunToken() + "x" + std::to_string(++counter);
}

// A service path of its own for this run and call.
std::string UniquePath(const char* name) { return TestService::UniquePath("stats" + RunToken(), name); }

// ---- Recorded requests -------------------------------------------------------

struct JsonDeleter {
    // Lets std::unique_ptr free a parsed cJSON tree with cJSON_Delete when the owning record goes
    // away.
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

// Returns an empty string when the member is missing or not a string. cJSON yields null for a null
// object, so a missing "headers" object also ends up as empty text at the Host lookup below.
std::string Member(const cJSON* object, const char* name) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    return cJSON_IsString(item) ? item->valuestring : std::string();
}

// One request as the test service logged it. Path, query, Host header and method are copied out
// for quick comparison. The whole parsed JSON stays in record for the tests that read its "form",
// "statistic" or "decoded" members.
struct Recorded {
    std::string path;
    std::string query;
    std::string host;
    std::string method;
    Json record;
};

// Parses each line the service holds for the path, in the order the service returns them. Lines
// that are not JSON are skipped rather than failing the test.
std::vector<Recorded> RecordsFor(const std::string& path) {
    std::vector<Recorded> records;
    for (const std::string& line : TestService::Requests(path)) {
        Json json(cJSON_Parse(line.c_str()));
        if (!json) continue;
        Recorded record;
        record.path = Member(json.get(), "path");
        record.query = Member(json.get(), "query");
        record.method = Member(json.get(), "method");
        record.host = Member(cJSON_GetObjectItemCaseSensitive(json.get(), "headers"), "Host");
        record.record = std::move(json);
        records.push_back(std::move(record));
    }
    return records;
}

// The statistics reports carrying `pid`, oldest first.
std::vector<Recorded> ReportsWithPid(const std::string& pid) {
    // Scans every request logged for /tapis, across all runs and programs, and keeps only this
    // pid's.
    std::vector<Recorded> matching;
    for (Recorded& record : RecordsFor("/tapis"))
        if (record.query.rfind("pid=" + pid + "&", 0) == 0) matching.push_back(std::move(record));
    return matching;
}

// Polls the fetch every 100 ms until it holds at least `count` items or kRecordWaitMs has passed.
// It returns the last fetch either way, so the caller's size assertion shows how far short it
// fell.
template <typename Fetch>
auto WaitFor(Fetch fetch, size_t count) -> decltype(fetch()) {
    DWORD start = ::GetTickCount();
    auto records = fetch();
    // DWORD subtraction keeps the elapsed time right even when GetTickCount wraps past 2^32
    // between the two reads.
    while (records.size() < count && ::GetTickCount() - start < kRecordWaitMs) {
        ::Sleep(100);
        records = fetch();
    }
    return records;
}

// The query as the program wrote it: the URL stack escapes characters such as
// "{" and "}" on the wire, and the reports' own texts carry no "%".
std::string Unescaped(const std::string& query) {
    // Decodes only a "%" followed by two hex digits. For example, "%7B" becomes "{". A lone "%" or
    // a "%4" at the very end is copied as it stands.
    std::string out;
    for (size_t i = 0; i < query.size(); ++i) {
        // The check `i + 2 < size` makes sure both hex digits lie inside the string before they
        // are read.
        if (query[i] == '%' && i + 2 < query.size() && std::isxdigit(static_cast<unsigned char>(query[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(query[i + 2]))) {
            // The two characters are parsed as base 16 and appended as one byte. The loop then
            // skips past them with the extra `i += 2`.
            out += static_cast<char>(std::stoi(query.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += query[i];
        }
    }
    return out;
}

// ---- The reporter's registry inputs ------------------------------------------

// A key by root and path.
struct KeyName {
    // Pairs a predefined root with a subkey path, so that one helper can write to either hive.
    HKEY root;
    std::wstring path;
};

// The reporter's registry inputs under the product's own names, with HKLM and
// HKCU redirected into scratch keys for the test.
class ProductKeys {
public:
    // Machine-wide product key, the per-user key that holds "pid", and the "oemconfig" subkey
    // below the product key that OemConfig reads.
    static KeyName ProductKey() { return {HKEY_LOCAL_MACHINE, product::kAppPathsKey}; }
    static KeyName UserKey() { return {HKEY_CURRENT_USER, product::kProductUserKey}; }
    static KeyName OemKey() { return {HKEY_LOCAL_MACHINE, std::wstring(product::kAppPathsKey) + L"\\oemconfig"}; }

    // RegCreateKeyExW also opens a key that already exists. KEY_WOW64_32KEY writes the 32-bit
    // registry view. ASSERT_EQ in a void helper only returns from the helper, so the calling test
    // goes on after a failed write.
    static void Set(const KeyName& key, const std::wstring& name, DWORD type, const void* data, DWORD size) {
        win::UniqueRegKey handle;
        ASSERT_EQ(::RegCreateKeyExW(key.root, key.path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY,
                                    nullptr, handle.put(), nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(::RegSetValueExW(handle.get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), size),
                  ERROR_SUCCESS);
    }
    static void SetString(const KeyName& key, const std::wstring& name, const std::wstring& value,
                          DWORD type = REG_SZ) {
        // The size is in bytes and includes the terminating NUL. For example, "ab" is stored as (2
        // + 1) * 2 = 6 bytes.
        Set(key, name, type, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    // An OEM value as the installer writes it: name and data encrypted.
    static void SetOemValue(const std::wstring& name, const std::wstring& value) {
        // Both the value name and its data pass through EncryptTextW with kOemConfigKey before
        // they are written.
        SetString(OemKey(), EncryptTextW(name, kOemConfigKey), EncryptTextW(value, kOemConfigKey));
    }

private:
    // The static helpers never touch this member. They depend on some ProductKeys instance holding
    // the override for as long as they write, as keys_ does in StatisticTest.
    testing_support::RegistryOverride registry_{HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER};
};

// ---- Network library fixtures --------------------------------------------------

bool CopyInto(const std::wstring& source, const ScopedTempDir& folder, const std::wstring& name) {
    // The parent folder is created first, so names such as "wallpaperhelper\DarIR.dll" can be
    // copied. Its result is ignored because the folder may already exist. Only one level is
    // created, and an existing target is overwritten.
    std::wstring target = folder.Join(name);
    ::CreateDirectoryW(path::Parent(target).c_str(), nullptr);
    return ::CopyFileW(source.c_str(), target.c_str(), FALSE) != FALSE;
}

// A record that is shut down and unloaded when the test ends, so that its
// temporary folder can go.
struct ScopedRecord {
    // Tests declare the ScopedTempDir before this record. The record is therefore destroyed first,
    // and the library is unloaded before the folder holding its file is removed.
    NetLibrary library;
    ~ScopedRecord() { library.Unload(); }
};

// The built library, loaded once for the tests that send requests.
IHttpManager* TestManager() {
    // The NetLibrary is created once and never deleted, so the manager stays valid for every later
    // test. Load's result is not checked here; callers assert that the manager is non-null
    // instead.
    static NetLibrary* library = [] {
        auto* loaded = new NetLibrary();
        loaded->Load(SignedLibrary().c_str());
        return loaded;
    }();
    return library->Manager();
}

class ServiceTest : public ::testing::Test {
protected:
    // An ASSERT in SetUp stops the test before its body runs. Without the matching service, or
    // without a health answer, no network test runs at all.
    void SetUp() override {
        // The program's service addresses are compiled in; the test service
        // must be the one they name.
        ASSERT_EQ(TestService::BaseUrl(), std::wstring(LUMORA_STATISTICS_BASE))
            << "start tools/testservice/start.sh on the build's service port and set LUMORA_TEST_SERVICE";
        int status = 0;
        std::string body;
        ASSERT_TRUE(testing_support::HttpExchange(L"GET", TestService::Url("/__health"), "", nullptr, &status, &body))
            << "the test service does not answer";
    }
};

}  // namespace

// ================================ NetLibrary ===================================

TEST(NetLibrary, RefusesNullEmptyAndMissingPaths) {
    // Load must refuse each bad path and leave the record empty: a null path, an empty one, a file
    // that does not exist, and a folder.
    NetLibrary record;
    EXPECT_FALSE(record.Load(nullptr));
    EXPECT_FALSE(record.Load(L""));
    ScopedTempDir folder;
    EXPECT_FALSE(record.Load(folder.Join(L"DarIR.dll").c_str()));
    EXPECT_FALSE(record.Load(folder.path().c_str()));  // a folder is no library
    EXPECT_FALSE(record.HasModule());
    EXPECT_EQ(record.Manager(), nullptr);
}

// The loading cases below rely on these fixtures being what their names say.
TEST(NetLibrary, FixturesAreSignedOrNotAsNamed) {
    // The exportless fixture is signed yet lacks HttpInit. When it is used as a candidate below, a
    // failed load comes from the missing export, not from the signature check.
    EXPECT_TRUE(IsTrustedFile(SignedLibrary().c_str()));
    EXPECT_TRUE(IsTrustedFile(ExportlessLibrary().c_str()));
    EXPECT_FALSE(IsTrustedFile(UnsignedLibrary().c_str()));
    // LOAD_WITH_ALTERED_SEARCH_PATH resolves the DLL's own dependencies from its folder.
    // UniqueModule frees the module when the test ends.
    win::UniqueModule exportless(::LoadLibraryExW(ExportlessLibrary().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    ASSERT_TRUE(exportless);
    EXPECT_EQ(::GetProcAddress(exportless.get(), "HttpInit"), nullptr);
}

// Each file is given as a function returning the fixture's path, paired with the name it gets in
// the scratch folder. The source paths are therefore computed only when the test body calls them.
struct StartupCase {
    const char* name;
    std::vector<std::pair<std::wstring (*)(), const wchar_t*>> files;  // source, name in the folder
    const wchar_t* candidate;                                         // expected candidate file
    bool ready;
};

class StartupSearch : public ::testing::TestWithParam<StartupCase> {};

// StartupNetLibraryPath picks a candidate whether or not that file would load.
// LoadStartupNetLibrary then succeeds only when the candidate passes the signature and export
// checks.
TEST_P(StartupSearch, LoadsTheCandidateOnlyWhenItIsSignedAndComplete) {
    const StartupCase& c = GetParam();
    ScopedTempDir folder;
    for (const auto& file : c.files) ASSERT_TRUE(CopyInto(file.first(), folder, file.second)) << file.second;

    // Only the candidate is compared, never a fallback. An unusable first choice is not replaced
    // by a later file.
    EXPECT_EQ(StartupNetLibraryPath(folder.path()), folder.Join(c.candidate));
    ScopedRecord record;
    EXPECT_EQ(LoadStartupNetLibrary(record.library, folder.path()), c.ready);
    EXPECT_EQ(record.library.IsReady(), c.ready);
    EXPECT_EQ(record.library.HasModule(), c.ready);  // an unusable library is not kept
    // Snapshot exposes the raw fields. On success the manager and all three zlib entry points must
    // be resolved. On failure every one of them must stay null.
    NetLibrary::Fields fields = record.library.Snapshot();
    if (c.ready) {
        EXPECT_NE(fields.manager, nullptr);
        EXPECT_NE(fields.zlibCompress, nullptr);
        EXPECT_NE(fields.zlibUncompress, nullptr);
        EXPECT_NE(fields.zlibCompressBound, nullptr);
        wchar_t loadedFrom[MAX_PATH] = {};
        ::GetModuleFileNameW(fields.module, loadedFrom, MAX_PATH);
        // The loaded module's path is compared without regard to case. Windows may report the path
        // with different letter case than folder.Join builds.
        EXPECT_TRUE(text::EqualsNoCase(loadedFrom, folder.Join(c.candidate)));
    } else {
        EXPECT_EQ(fields.module, nullptr);
        EXPECT_EQ(fields.manager, nullptr);
        EXPECT_EQ(record.library.Manager(), nullptr);
    }
}

// DarIR.dll wins over KelDarIR.dll, and with neither present the candidate is still named
// KelDarIR.dll. An exportless DarIR.dll blocks a signed KelDarIR.dll just as an unsigned one does.
// The name lambda turns each case's name into the test's suffix.
INSTANTIATE_TEST_SUITE_P(
    NetLibrary, StartupSearch,
    ::testing::Values(
        StartupCase{"Missing", {}, L"KelDarIR.dll", false},
        StartupCase{"SignedDarIR", {{SignedLibrary, L"DarIR.dll"}}, L"DarIR.dll", true},
        StartupCase{"SignedKelDarIR", {{SignedLibrary, L"KelDarIR.dll"}}, L"KelDarIR.dll", true},
        StartupCase{"BothSigned", {{SignedLibrary, L"DarIR.dll"}, {SignedLibrary, L"KelDarIR.dll"}}, L"DarIR.dll",
                    true},
        // An unsigned DarIR.dll is still the candidate: KelDarIR.dll is not tried.
        StartupCase{"UnsignedDarIR", {{UnsignedLibrary, L"DarIR.dll"}, {SignedLibrary, L"KelDarIR.dll"}},
                    L"DarIR.dll", false},
        StartupCase{"UnsignedKelDarIR", {{UnsignedLibrary, L"KelDarIR.dll"}}, L"KelDarIR.dll", false},
        StartupCase{"ExportlessDarIR", {{ExportlessLibrary, L"DarIR.dll"}, {SignedLibrary, L"KelDarIR.dll"}},
                    L"DarIR.dll", false}),
    [](const ::testing::TestParamInfo<StartupCase>& info) { return std::string(info.param.name); });

// The chosen path is the first listed file that exists, else the last name in the list. A
// top-level KelDarIR.dll beats wallpaperhelper\DarIR.dll, and a top-level DarIR.dll does not beat
// wallpaperhelper\DarIR.dll.
TEST(NetLibrary, UploaderSearchOrderTakesTheFirstExistingFileOrTheLastName) {
    struct Case {
        std::vector<const wchar_t*> present;
        const wchar_t* chosen;
    };
    const Case cases[] = {
        {{}, L"wallpaperhelper\\KelDarIR.dll"},
        {{L"KelDarIR.dll", L"wallpaperhelper\\DarIR.dll"}, L"KelDarIR.dll"},
        {{L"DarIR.dll", L"wallpaperhelper\\DarIR.dll"}, L"wallpaperhelper\\DarIR.dll"},
        {{L"wallpaperhelper\\KelDarIR.dll"}, L"wallpaperhelper\\KelDarIR.dll"},
    };
    for (const Case& c : cases) {
        ScopedTempDir folder;
        for (const wchar_t* name : c.present) ASSERT_TRUE(CopyInto(SignedLibrary(), folder, name));
        EXPECT_EQ(UploaderNetLibraryPath(folder.path()), folder.Join(c.chosen)) << c.chosen;
    }
    // After the path checks, one real load confirms that a library found under wallpaperhelper is
    // accepted by LoadUploaderNetLibrary.
    ScopedTempDir folder;
    ASSERT_TRUE(CopyInto(SignedLibrary(), folder, L"wallpaperhelper\\DarIR.dll"));
    ScopedRecord record;
    EXPECT_TRUE(LoadUploaderNetLibrary(record.library, folder.path()));
}

// Once a record is ready, both Load with another path and LoadStartupNetLibrary return true
// without loading anything. The module and manager stay exactly those of the first load.
TEST(NetLibrary, AReadyRecordIsNotLoadedAgain) {
    ScopedTempDir folder;
    ASSERT_TRUE(CopyInto(SignedLibrary(), folder, L"DarIR.dll"));
    ASSERT_TRUE(CopyInto(SignedLibrary(), folder, L"other\\DarIR.dll"));
    ScopedRecord record;
    ASSERT_TRUE(record.library.Load(folder.Join(L"DarIR.dll").c_str()));
    NetLibrary::Fields first = record.library.Snapshot();
    EXPECT_TRUE(record.library.Load(folder.Join(L"other\\DarIR.dll").c_str()));
    EXPECT_TRUE(LoadStartupNetLibrary(record.library, folder.path()));
    NetLibrary::Fields again = record.library.Snapshot();
    EXPECT_EQ(again.module, first.module);
    EXPECT_EQ(again.manager, first.manager);
}

// After Unload the record reports no module, not ready, and a null manager. NewHttpTask then gets
// that null manager and must hand back null too.
TEST(NetLibrary, UnloadShutsTheManagerDownAndEmptiesTheRecord) {
    ScopedTempDir folder;
    ASSERT_TRUE(CopyInto(SignedLibrary(), folder, L"DarIR.dll"));
    NetLibrary record;
    ASSERT_TRUE(record.Load(folder.Join(L"DarIR.dll").c_str()));
    record.Unload();
    EXPECT_FALSE(record.HasModule());
    EXPECT_FALSE(record.IsReady());
    EXPECT_EQ(record.Manager(), nullptr);
    record.Unload();  // twice is harmless
    EXPECT_EQ(NewHttpTask(record.Manager()), nullptr);
}

// ================================ PostAndWait ===================================

class PostAndWaitTest : public ServiceTest {};

TEST_F(PostAndWaitTest, CompletedPostHandsBackTheReplyAndSendsTheField) {
    ASSERT_NE(TestManager(), nullptr);
    std::string path = UniquePath("post");
    ASSERT_TRUE(TestService::Script("{\"" + path + "\":{\"body\":\"answer \\u00e9\"}}"));
    std::string body;
    EXPECT_TRUE(PostAndWait(TestManager(), TestService::Url(path).c_str(), L"data", L"a+b=c \u00e9", body, 20000));
    EXPECT_EQ(body, "answer \xC3\xA9");
    std::vector<Recorded> records = RecordsFor(path);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].method, "POST");
    // The service records the parsed form as arrays of values per field. Exactly one "data" value
    // arriving as "a+b=c é" shows that "+", "=" and the accented character survived the form
    // encoding.
    const cJSON* form = cJSON_GetObjectItemCaseSensitive(records[0].record.get(), "form");
    const cJSON* data = cJSON_GetObjectItemCaseSensitive(form, "data");
    ASSERT_EQ(cJSON_GetArraySize(data), 1);
    EXPECT_STREQ(cJSON_GetArrayItem(data, 0)->valuestring, "a+b=c \xC3\xA9");
}

// In each failing case the call must return false and leave the caller's body as it was, so
// "untouched" must still be there afterwards.
TEST_F(PostAndWaitTest, EveryFailureGivesFalseWithinTheWait) {
    ASSERT_NE(TestManager(), nullptr);
    struct Case {
        const char* name;
        const char* reply;  // scripted reply; null: nothing scripted
        DWORD timeoutMs;
    };
    // The "slower than the wait" case delays the reply 5 s against a 300 ms bound. The
    // zero-timeout case scripts nothing, because a 0 ms wait must fail whatever the service would
    // answer.
    const Case cases[] = {
        {"server error", "{\"status\":500,\"body\":\"{}\"}", 20000},
        {"not found", "{\"status\":404}", 20000},
        {"closed without answer", "{\"close\":true}", 20000},
        {"slower than the wait", "{\"delay_ms\":5000}", 300},
        {"zero timeout", nullptr, 0},
    };
    for (const Case& c : cases) {
        std::string path = UniquePath("fail");
        if (c.reply != nullptr) {
            ASSERT_TRUE(TestService::Script("{\"" + path + "\":" + c.reply + "}"));
        }
        std::string body = "untouched";
        EXPECT_FALSE(PostAndWait(TestManager(), TestService::Url(path).c_str(), L"data", L"x", body, c.timeoutMs))
            << c.name;
        EXPECT_EQ(body, "untouched") << c.name;
    }
    std::string body;
    // These three fail before any scripted reply could matter: a refused connection, a null
    // manager, and text that is not a URL.
    EXPECT_FALSE(PostAndWait(TestManager(), (std::wstring(kRefusingBase) + L"/x").c_str(), L"d", L"x", body, 20000));
    EXPECT_FALSE(PostAndWait(nullptr, TestService::Url("/x").c_str(), L"d", L"x", body, 20000));
    EXPECT_FALSE(PostAndWait(TestManager(), L"not a url", L"d", L"x", body, 20000));
}

TEST_F(PostAndWaitTest, TheExtraHandleEndsTheWait) {
    ASSERT_NE(TestManager(), nullptr);
    std::string path = UniquePath("extra");
    ASSERT_TRUE(TestService::Script("{\"" + path + "\":{\"delay_ms\":3000}}"));
    // The manual-reset event is created already signalled. The wait therefore ends at once and the
    // call returns false long before the 3 s reply or the 60 s bound.
    win::UniqueHandle stop(::CreateEventW(nullptr, TRUE, TRUE, nullptr));
    std::string body;
    EXPECT_FALSE(PostAndWait(TestManager(), TestService::Url(path).c_str(), L"d", L"x", body, 60000, stop.get()));
}

// ================================ Statistics ====================================

class StatisticTest : public ServiceTest {
protected:
    // A reporter whose registry inputs are private, with a pid of its own so
    // that its reports can be told apart from other programs' on the service.
    std::unique_ptr<CStatistic> NewReporter(bool withPid = true) {
        // The pid is written to the user key before the reporter exists. With withPid false the
        // key holds no pid, and the reporter has none to find.
        if (withPid) ProductKeys::SetString(keys_.UserKey(), L"pid", Wide(pid_));
        auto reporter = std::make_unique<CStatistic>();
        reporter->SetType(L"tapis");
        return reporter;
    }
    // Keys come in a fixed order: pid, type, action, appver, mid, mid2, then the extra text
    // verbatim. For example, action "uninstall_1" with an empty version and no extra gives
    // "pid=<pid>&type=tapis&action=uninstall_1&appver=&mid=<mid>&mid2=<mid2>".
    std::string ExpectedQuery(const std::string& action, const std::string& ver, const std::string& extra) const {
        return "pid=" + pid_ + "&type=tapis&action=" + action + "&appver=" + ver + "&mid=" + MachineMid() +
               "&mid2=" + MachineMid2() + extra;
    }

    ProductKeys keys_;
    // gtest builds a new fixture for each test, so every test reports under a pid of its own
    // within this run.
    std::string pid_ = UniqueToken("p");
};

// SendAction must refuse in three cases: before any SetType, with a null or empty action, and
// after SetType(""). ActionUrl gives empty text while there is no type.
TEST_F(StatisticTest, NothingIsSentWithoutTypeOrAction) {
    CStatistic reporter;
    ProductKeys::SetString(keys_.UserKey(), L"pid", Wide(pid_));
    EXPECT_FALSE(reporter.SendAction(L"uninstall_1", nullptr, true));  // before SetType
    EXPECT_EQ(reporter.ActionUrl(L"uninstall_1", nullptr), L"");
    reporter.SetType(L"tapis");
    EXPECT_FALSE(reporter.SendAction(nullptr, nullptr, true));
    EXPECT_FALSE(reporter.SendAction(L"", L"&ex1=1", true));
    reporter.SetType(L"");
    EXPECT_FALSE(reporter.SendAction(L"uninstall_1", nullptr, false));
    // The false returns are immediate, so nothing can still be in flight. An empty service log for
    // this pid shows that no refused call sent anything.
    EXPECT_TRUE(ReportsWithPid(pid_).empty());
}

struct ActionCase {
    const wchar_t* action;
    const wchar_t* extra;
};

// The braced extras are sent escaped on the wire and compared through Unescaped. The version comes
// from the signed test executable, whose file version is 5.6.7.8.
TEST_F(StatisticTest, EachActionRequestsItsExactUrl) {
    const ActionCase cases[] = {
        {L"uninstall_1", nullptr},
        {L"unist_init_fail", L"&{842908E2-421A-857d-D244-4D39A6C8E42E}=PreInitCheck:3"},
        {L"unist_init_fail", L"&{842908E2-421A-857d-D244-4D39A6C8E42E}=InitConfigFaile"},
        {L"uninst_cancel_start", nullptr},
        {L"continue_uninstall", nullptr},
        {L"ads_overmuch_click", nullptr},
        {L"paper_bean_lose", nullptr},
        {L"need_pay_click", nullptr},
        {L"get_vip_click", nullptr},
        {L"ads_select_solve", nullptr},
        {L"paper_bean_solve", nullptr},
        {L"pay_selset_solve", nullptr},
        {L"get_vip_success", nullptr},
        {L"uninst_cancel_set", nullptr},
        {L"bean_continue_use", nullptr},
        {L"bind_phone_number", nullptr},
        {L"get_bean_click", nullptr},
        {L"get_bean_success", nullptr},
        {L"question_show", nullptr},
        {L"question_yes", nullptr},
        {L"uninstall_2", L"&ex1=12&ex2=5.6.7.8"},
        {L"uninst_cancel_question", nullptr},
    };
    auto reporter = NewReporter();
    reporter->SetVer(BuildFile(L"testdata\\signing\\signed.exe").c_str());
    std::vector<std::string> expected;
    for (const ActionCase& c : cases) {
        std::string extra = c.extra != nullptr ? Narrow(c.extra) : "";
        std::string query = ExpectedQuery(Narrow(c.action), "5.6.7.8", extra);
        // ActionUrl must equal the compiled-in base plus "/tapis?" and the expected query. This is
        // the same text that SendAction requests.
        EXPECT_EQ(reporter->ActionUrl(c.action, c.extra), std::wstring(LUMORA_STATISTICS_BASE) + L"/tapis?" + Wide(query));
        EXPECT_TRUE(reporter->SendAction(c.action, c.extra, true)) << Narrow(c.action);
        expected.push_back(query);
    }
    std::vector<Recorded> records = ReportsWithPid(pid_);
    ASSERT_EQ(records.size(), expected.size());
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].method, "GET");
        EXPECT_EQ(records[i].path, "/tapis");
        EXPECT_EQ(Unescaped(records[i].query), expected[i]);
        // The Host header carries the loopback address and the build's port. This shows the
        // request went to the compiled-in base unchanged.
        EXPECT_EQ(records[i].host, "127.0.0.1:" + ServicePort());
    }
}

// The synchronous send returns only after the request has completed, so the service log is read at
// once. No appver is set here, so it stays empty.
TEST_F(StatisticTest, SynchronousUninstallFromIsOnTheServerWhenTheCallReturns) {
    auto reporter = NewReporter();
    ASSERT_TRUE(reporter->SendAction(L"uninstall_from", L"&ex1=explorer&ex2=6.1", true));
    std::vector<Recorded> records = ReportsWithPid(pid_);  // no waiting: the call waited
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].query, ExpectedQuery("uninstall_from", "", "&ex1=explorer&ex2=6.1"));
}

// The service splits the query into [key, value] pairs under "statistic". The last two pairs must
// be the extra's ex1 and ex2, in that order.
TEST_F(StatisticTest, ExtraTextIsAppendedVerbatimAsTheLastQueryKeys) {
    auto reporter = NewReporter();
    ASSERT_TRUE(reporter->SendAction(L"uninstall_2", L"&ex1=3&ex2=abc", true));
    std::vector<Recorded> records = ReportsWithPid(pid_);
    ASSERT_EQ(records.size(), 1u);
    const cJSON* pairs = cJSON_GetObjectItemCaseSensitive(records[0].record.get(), "statistic");
    int count = cJSON_GetArraySize(pairs);
    ASSERT_GE(count, 2);
    // Takes pair `index` of the list, with part 0 for the key and part 1 for the value.
    auto pair = [&](int index, int part) { return std::string(cJSON_GetArrayItem(cJSON_GetArrayItem(pairs, index), part)->valuestring); };
    EXPECT_EQ(pair(count - 2, 0) + "=" + pair(count - 2, 1), "ex1=3");
    EXPECT_EQ(pair(count - 1, 0) + "=" + pair(count - 1, 1), "ex2=abc");
}

// The asynchronous send returns before the request is made, so the record is polled for.
// WaitForPendingReports then confirms that the background work has ended within the bound.
TEST_F(StatisticTest, AsynchronousReportArrivesFromItsOwnThread) {
    auto reporter = NewReporter();
    EXPECT_TRUE(reporter->SendAction(L"uninstall_1", nullptr, false));
    std::vector<Recorded> records = WaitFor([&] { return ReportsWithPid(pid_); }, 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].query, ExpectedQuery("uninstall_1", "", ""));
    EXPECT_TRUE(CStatistic::WaitForPendingReports(kRecordWaitMs));
}

// Two identical actions produce two requests. The reporter does not drop repeats.
TEST_F(StatisticTest, RepeatedActionsAreEachSent) {
    auto reporter = NewReporter();
    ASSERT_TRUE(reporter->SendAction(L"question_show", nullptr, true));
    ASSERT_TRUE(reporter->SendAction(L"question_show", nullptr, true));
    EXPECT_EQ(ReportsWithPid(pid_).size(), 2u);
}

// With no pid in the registry the report goes out with "pid=" empty. A unique marker in the extra
// is what finds this request among everything the service holds.
TEST_F(StatisticTest, EmptyFieldsAreSentEmptyAndLookedUpAgain) {
    auto reporter = NewReporter(false);  // no pid yet
    std::string marker = UniqueToken("m");
    std::wstring extra = L"&marker=" + Wide(marker);
    ASSERT_TRUE(reporter->SendAction(L"uninstall_1", extra.c_str(), true));
    std::vector<Recorded> sent;
    for (Recorded& record : RecordsFor("/tapis"))
        if (record.query.find("&marker=" + marker) != std::string::npos) sent.push_back(std::move(record));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query, "pid=&type=tapis&action=uninstall_1&appver=&mid=" + MachineMid() + "&mid2=" +
                                 MachineMid2() + "&marker=" + marker);

    // A field that was empty is looked up again on later use. After the pid is written, ActionUrl
    // carries it.
    ProductKeys::SetString(keys_.UserKey(), L"pid", Wide(pid_));
    EXPECT_EQ(reporter->ActionUrl(L"uninstall_1", nullptr),
              std::wstring(LUMORA_STATISTICS_BASE) + L"/tapis?" + Wide(ExpectedQuery("uninstall_1", "", "")));
    // Once filled, a field keeps its value.
    ProductKeys::SetString(keys_.UserKey(), L"pid", L"changed");
    // A field that is already filled is not read again. Changing the registry value to "changed"
    // no longer affects the URL.
    EXPECT_EQ(reporter->ActionUrl(L"uninstall_1", nullptr).find(L"pid=changed"), std::wstring::npos);
}

TEST_F(StatisticTest, SetVerReportsTheFixedFileVersionOrNothing) {
    auto reporter = NewReporter();
    struct Case {
        std::wstring file;
        const wchar_t* version;
    };
    // version-blank.exe still yields 5.6.7.8. A version resource above 16 KB, a missing file, and
    // a text file give none.
    const Case cases[] = {
        {BuildFile(L"testdata\\signing\\signed.exe"), L"5.6.7.8"},
        {BuildFile(L"testdata\\signing\\version-blank.exe"), L"5.6.7.8"},
        {BuildFile(L"testdata\\signing\\version-large.exe"), L""},  // resource above 16 KB
        {BuildFile(L"testdata\\signing\\missing.exe"), L""},
        {BuildFile(L"CMakeCache.txt"), L""},  // no version resource
    };
    for (const Case& c : cases) {
        wchar_t version[64] = L"old";
        EXPECT_EQ(reporter->GetFileVersion(c.file.c_str(), version, 64), *c.version != L'\0') << Narrow(c.file);
        reporter->SetVer(c.file.c_str());
        std::wstring url = reporter->ActionUrl(L"uninstall_1", nullptr);
        EXPECT_NE(url.find(L"&appver=" + std::wstring(c.version) + L"&mid="), std::wstring::npos) << Narrow(c.file);
    }
}

// SetUpProduct takes the folder from the product key's "path" value and reads the version of
// lumdesk.exe there. A missing folder or an empty path leaves appver empty, and the type is set so
// that URLs use "/tapis".
TEST_F(StatisticTest, SetUpProductTakesTypeAndTheInstalledProductsVersion) {
    ScopedTempDir installed;
    ASSERT_TRUE(CopyInto(BuildFile(L"testdata\\signing\\signed.exe"), installed, L"lumdesk.exe"));
    ProductKeys::SetString(keys_.UserKey(), L"pid", Wide(pid_));
    struct Case {
        std::wstring folder;
        std::string ver;
    };
    const Case cases[] = {
        {installed.path(), "5.6.7.8"},
        {installed.Join(L"gone"), ""},  // no such folder: no version
        {L"", ""},
    };
    for (const Case& c : cases) {
        ProductKeys::SetString(keys_.ProductKey(), L"path", c.folder);
        CStatistic reporter;
        reporter.SetUpProduct();
        EXPECT_EQ(reporter.ActionUrl(L"uninstall_1", nullptr),
                  std::wstring(LUMORA_STATISTICS_BASE) + L"/tapis?" + Wide(ExpectedQuery("uninstall_1", c.ver, "")))
            << Narrow(c.folder);
    }
}

// ---- OEM host override ----

TEST_F(StatisticTest, OemConfigReadsOnlyEncryptedTextValuesAndOnlyWithTheFlag) {
    // OEM values are read only when "oem_f" is exactly "1". Only REG_SZ or REG_EXPAND_SZ values
    // with encrypted names and whole-character data are kept.
    ProductKeys::SetString(keys_.ProductKey(), L"oem_f", L"1");
    keys_.SetOemValue(L"statis", L"first.example");
    keys_.SetOemValue(L"other", L"value");
    std::wstring name = EncryptTextW(L"expand", kOemConfigKey);
    ProductKeys::SetString(keys_.OemKey(), name, EncryptTextW(L"yes", kOemConfigKey), REG_EXPAND_SZ);
    // This value is rejected because its name is not encrypted.
    ProductKeys::SetString(keys_.OemKey(), L"plain", L"not encrypted");
    std::wstring binary = EncryptTextW(L"bin", kOemConfigKey);
    std::wstring binaryData = EncryptTextW(L"data", kOemConfigKey);
    // This value is rejected because its type is REG_BINARY, even though its name and data are
    // encrypted.
    ProductKeys::Set(keys_.OemKey(), binary, REG_BINARY, binaryData.c_str(),
                    static_cast<DWORD>((binaryData.size() + 1) * sizeof(wchar_t)));
    std::wstring odd = EncryptTextW(L"odd", kOemConfigKey);
    std::wstring oddData = EncryptTextW(L"size", kOemConfigKey);
    // This value is rejected because its size is chars * 2 + 1 bytes, which is odd and not a whole
    // number of wide characters.
    ProductKeys::Set(keys_.OemKey(), odd, REG_SZ, oddData.c_str(), static_cast<DWORD>(oddData.size() * 2 + 1));

    OemConfig oem;
    oem.Load(HKEY_LOCAL_MACHINE, product::kAppPathsKey);
    EXPECT_TRUE(oem.IsOem());
    // Product() is "tapis" whatever the OEM values hold.
    EXPECT_EQ(oem.Product(), L"tapis");
    std::map<std::wstring, std::wstring> expected = {
        {L"statis", L"first.example"}, {L"other", L"value"}, {L"expand", L"yes"}};
    EXPECT_EQ(oem.Values(), expected);

    // Each of these flags leaves the config off with no values read: "0", empty, "11" and "true".
    for (const wchar_t* flag : {L"0", L"", L"11", L"true"}) {
        ProductKeys::SetString(keys_.ProductKey(), L"oem_f", flag);
        OemConfig off;
        off.Load(HKEY_LOCAL_MACHINE, product::kAppPathsKey);
        EXPECT_FALSE(off.IsOem()) << Narrow(flag);
        EXPECT_TRUE(off.Values().empty()) << Narrow(flag);
    }
}

// With "statis" set to partner.example, the override replaces the URL's host everywhere it
// appears. In the loopback case, the copy inside the query changes too and the port is kept.
TEST_F(StatisticTest, OemHostOverrideReplacesEveryOccurrenceOfTheHost) {
    ProductKeys::SetString(keys_.ProductKey(), L"oem_f", L"1");
    keys_.SetOemValue(L"statis", L"partner.example");
    OemConfig oem;
    oem.Load(HKEY_LOCAL_MACHINE, product::kAppPathsKey);
    struct Case {
        const wchar_t* url;
        const wchar_t* expected;
    };
    // Text without a scheme, or a URL with an empty host, comes back unchanged.
    const Case cases[] = {
        {L"http://stat.host/tapis?a=1", L"http://partner.example/tapis?a=1"},
        {L"http://127.0.0.1:18931/tapis?h=127.0.0.1", L"http://partner.example:18931/tapis?h=partner.example"},
        {L"http://stat.host", L"http://partner.example"},
        {L"no scheme here", L"no scheme here"},
        {L"http:///tapis", L"http:///tapis"},  // no host: nothing to replace
    };
    for (const Case& c : cases) EXPECT_EQ(ApplyOemHostOverride(oem, c.url), c.expected) << Narrow(c.url);

    // A default OemConfig has read no flag, so the override changes nothing.
    OemConfig plain;  // no flag read: nothing changes
    EXPECT_EQ(ApplyOemHostOverride(plain, L"http://stat.host/x"), L"http://stat.host/x");
}

// The override host is "localhost", which resolves to the loopback address, so the report still
// reaches the test service. Only the Host header shows the change; the path and query stay exactly
// as built.
TEST_F(StatisticTest, OemReportGoesToThePartnerHostWithPathAndQueryUnchanged) {
    ProductKeys::SetString(keys_.ProductKey(), L"oem_f", L"1");
    keys_.SetOemValue(L"statis", L"localhost");
    auto reporter = NewReporter();
    ASSERT_TRUE(reporter->SendAction(L"uninstall_1", L"&ex1=oem", true));
    std::vector<Recorded> records = ReportsWithPid(pid_);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].host, "localhost:" + ServicePort());
    EXPECT_EQ(records[0].path, "/tapis");
    EXPECT_EQ(records[0].query, ExpectedQuery("uninstall_1", "", "&ex1=oem"));
}

// With the flag "0", the encrypted "statis" value is present but ignored. The Host header keeps
// the compiled-in loopback address.
TEST_F(StatisticTest, WithoutTheOemFlagTheOemValuesAreIgnored) {
    ProductKeys::SetString(keys_.ProductKey(), L"oem_f", L"0");
    keys_.SetOemValue(L"statis", L"localhost");
    auto reporter = NewReporter();
    ASSERT_TRUE(reporter->SendAction(L"uninstall_1", nullptr, true));
    std::vector<Recorded> records = ReportsWithPid(pid_);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].host, "127.0.0.1:" + ServicePort());
}

// ---- Downloads against a failing or misbehaving service ----

// Success is the download function's own verdict; whether it counts an error
// status or a dropped connection as a download differs between systems, and the
// answer is ignored either way. What is fixed: one GET per report, and no wait
// beyond the bound.
TEST_F(StatisticTest, SynchronousDownloadReturnsWithinItsBoundWhateverTheService) {
    // The fetch bound is 2 s. Replies delayed 6 s, whether the whole reply or only its body, must
    // fail. The cases marked kEither only have to return within the bound.
    CStatistic reporter;
    reporter.SetFetchTimeout(2000);
    enum Outcome { kFetched, kFailed, kEither };
    struct Case {
        const char* name;
        const char* reply;
        Outcome outcome;
    };
    const Case cases[] = {
        {"ok", "{\"body\":\"ok\"}", kFetched},
        {"garbage body", "{\"body\":\"\\u0000\\u00ff<html>{{{\"}", kFetched},
        {"empty body", "{\"body\":\"\"}", kFetched},
        {"not found", "{\"status\":404,\"body\":\"missing\"}", kEither},
        {"server error", "{\"status\":500,\"body\":\"broken\"}", kEither},
        {"closed without answer", "{\"close\":true}", kEither},
        {"slower than the bound", "{\"delay_ms\":6000}", kFailed},
        {"body stalls", "{\"body\":\"late\",\"body_delay_ms\":6000}", kFailed},
    };
    for (const Case& c : cases) {
        std::string path = UniquePath("download");
        ASSERT_TRUE(TestService::Script("{\"" + path + "\":" + c.reply + "}"));
        bool fetched = reporter.Download(TestService::Url(path).c_str(), false);
        // For kEither cases the verdict is not checked. Every case must still log exactly one
        // request, so a failed download is not retried.
        if (c.outcome != kEither) {
            EXPECT_EQ(fetched, c.outcome == kFetched) << c.name;
        }
        EXPECT_EQ(RecordsFor(path).size(), 1u) << c.name;
    }
    // Each of these is refused: a refused connection, text that is not a URL, an empty URL, and a
    // null URL in both modes. SendUrl with null is refused as well.
    EXPECT_FALSE(reporter.Download((std::wstring(kRefusingBase) + L"/tapis").c_str(), false));
    EXPECT_FALSE(reporter.Download(L"not a url", false));
    EXPECT_FALSE(reporter.Download(L"", false));
    EXPECT_FALSE(reporter.Download(nullptr, false));
    EXPECT_FALSE(reporter.Download(nullptr, true));
    EXPECT_FALSE(reporter.SendUrl(nullptr, true));
}

// The URL carries 3000 extra characters in its query. The logged query must equal the part after
// "?" of the URL's first CStatistic::kMaxAsyncUrlChars characters.
TEST_F(StatisticTest, AsynchronousUrlIsCutAt2047Characters) {
    CStatistic reporter;
    std::string path = UniquePath("long");
    std::wstring url = TestService::Url(path) + L"?q=" + std::wstring(3000, L'a');
    ASSERT_TRUE(reporter.Download(url.c_str(), true));
    std::vector<Recorded> records = WaitFor([&] { return RecordsFor(path); }, 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(Wide(records[0].query), url.substr(0, CStatistic::kMaxAsyncUrlChars).substr(url.find(L'?') + 1));
    EXPECT_TRUE(CStatistic::WaitForPendingReports(kRecordWaitMs));
}

// Both asynchronous sends are accepted at once: one to a service that stalls for 8 s, and one to a
// refused port. With the 1 s fetch bound, both threads must be done within 6 s.
TEST_F(StatisticTest, AsynchronousReportsToADeadOrStalledServiceEndWithinTheirBound) {
    CStatistic reporter;
    reporter.SetFetchTimeout(1000);
    std::string path = UniquePath("stall");
    ASSERT_TRUE(TestService::Script("{\"" + path + "\":{\"delay_ms\":8000}}"));
    EXPECT_TRUE(reporter.Download(TestService::Url(path).c_str(), true));
    EXPECT_TRUE(reporter.Download((std::wstring(kRefusingBase) + L"/tapis").c_str(), true));
    EXPECT_TRUE(CStatistic::WaitForPendingReports(6000));
}

namespace {

// Child: sends a report to a stalled service, then ends at once.
int ReportAndExitRole(int argc, wchar_t** argv) {
    // argv[0] is the URL passed after the role name. Exit code 2 means no URL was given, and 3
    // means the asynchronous send was refused.
    if (argc < 1) return 2;
    CStatistic reporter;
    if (!reporter.Download(argv[0], true)) return 3;
    return 0;
}
// Registers the child role under the name that PendingReportsDoNotHoldUpTheProcessExit passes
// after "--role".
testing_support::ChildRoleRegistrar g_reportAndExit(L"stats-report-and-exit", &ReportAndExitRole);

}  // namespace

// The child queues a report to a service that stalls for 30 s, then returns. Exiting with 0 inside
// 15 s shows that the pending request did not keep the process alive.
TEST_F(StatisticTest, PendingReportsDoNotHoldUpTheProcessExit) {
    std::string path = UniquePath("exit");
    ASSERT_TRUE(TestService::Script("{\"" + path + "\":{\"delay_ms\":30000}}"));
    testing_support::Child child = testing_support::StartChild(
        path::ModulePath(), L"--role stats-report-and-exit " + TestService::Url(path));
    EXPECT_EQ(child.Wait(15000), 0);
}

// Nothing is asserted about the network itself. The test passes offline as long as the two checks
// agree with each other.
TEST_F(StatisticTest, ConnectivityChecksAnswer) {
    CStatistic reporter;
    bool gateway = reporter.HasGateway();
    bool online = reporter.IsOnline();
    EXPECT_TRUE(online || !gateway);  // a gateway alone makes the machine online
}

// ================================ Uninstall report ===============================

TEST(UninstallReport, BodyIsCompactJsonWithTheMembersInOrder) {
    uninstall_report::Fields fields;
    fields.kind = "set";
    fields.pid = L"p\"1\\\u00e9";
    fields.mid = L"0123abcd";
    fields.mid2 = L"M2";
    fields.appver = L"5.6.7.8";
    fields.modver = L"1.0.0.1";
    // The members follow a fixed order: type, pid, mid, mid2, appver, modver. The body ends with
    // "appname":"wp", which is not taken from fields.
    EXPECT_EQ(uninstall_report::BuildBody(fields),
              "{\"type\":\"set\",\"pid\":\"p\\\"1\\\\\xC3\xA9\",\"mid\":\"0123abcd\",\"mid2\":\"M2\","
              "\"appver\":\"5.6.7.8\",\"modver\":\"1.0.0.1\",\"appname\":\"wp\"}");
    fields.pid = L"tab\tnl\n\x01";
    EXPECT_NE(uninstall_report::BuildBody(fields).find("\"pid\":\"tab\\tnl\\n\\u0001\""), std::string::npos);
}

// The cases show case-insensitive matching. "tapis_home", "kelsafe", "kelse", "quor" and "dozoruz"
// count in any case, and so does any pid beginning with "system". "syste", "quorx", an empty pid
// and null do not count.
TEST(UninstallReport, ProductPidsCountAsReportedWithoutAReply) {
    struct Case {
        const wchar_t* pid;
        bool internal;
    };
    const Case cases[] = {
        {L"tapis_home", true}, {L"TAPIS_HOME", true}, {L"Kelsafe", true}, {L"kelsafe", true}, {L"quor", true},
        {L"dozoruz", true},    {L"Kelse", true},      {L"system", true},  {L"System32", true}, {L"SYSTEMx", true},
        {L"syste", false},     {L"quorx", false},     {L"", false},       {L"acme", false},    {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(uninstall_report::IsInternalReportPid(c.pid), c.internal) << (c.pid ? Narrow(c.pid) : "null");
}

class UninstallReportTest : public ServiceTest {
protected:
    uninstall_report::Fields Fields(const std::wstring& pid) {
        return uninstall_report::CollectFields("set", pid.c_str(), L"5.6.7.8");
    }
    // EncryptText returns an optional value, and a failed encryption becomes an empty body here.
    static std::string Encrypted(const std::string& text) { return EncryptText(text, kUninstallReportKey).value_or(""); }
};

// mid and mid2 must equal this machine's own values. mid2 must be non-empty, because the reply
// test below depends on it.
TEST_F(UninstallReportTest, CollectedFieldsAreThisMachinesAndProgramsOwn) {
    uninstall_report::Fields fields = Fields(L"acme");
    EXPECT_EQ(fields.kind, "set");
    EXPECT_EQ(fields.pid, L"acme");
    EXPECT_EQ(fields.appver, L"5.6.7.8");
    EXPECT_EQ(Narrow(fields.mid), MachineMid());
    EXPECT_EQ(Narrow(fields.mid2), MachineMid2());
    EXPECT_FALSE(fields.mid2.empty());
}

// Each case scripts an encrypted reply and checks the verdict. A decrypted reply holding this
// machine's mid2 after its first character confirms the report. A reply that begins with mid2,
// names another identifier, is not encrypted text, or is empty does not confirm it.
TEST_F(UninstallReportTest, ReplyRuleDecidesWhenTheServiceAnswers) {
    ASSERT_NE(TestManager(), nullptr);
    std::string mid2 = MachineMid2();
    ASSERT_FALSE(mid2.empty());
    struct Case {
        const char* name;
        std::string reply;  // scripted reply object
        const wchar_t* pid;
        bool result;
    };
    // When the service fails or gives no answer, the verdict falls back to IsInternalReportPid. A
    // product pid counts as reported, and "acme" does not.
    const Case cases[] = {
        {"confirms after the first character", "{\"body\":\"" + Encrypted("{\"mid2\":\"" + mid2 + "\"}") + "\"}",
         L"acme", true},
        {"begins with the identifier", "{\"body\":\"" + Encrypted(mid2 + " ok") + "\"}", L"acme", false},
        {"other identifier", "{\"body\":\"" + Encrypted("{\"mid2\":\"someone else\"}") + "\"}", L"Kelsafe", false},
        {"not Base64", "{\"body\":\"<html>error</html>\"}", L"system", false},
        {"empty", "{\"body\":\"\"}", L"quor", false},
        {"server error, product pid", "{\"status\":500}", L"Kelsafe", true},
        {"server error, other pid", "{\"status\":500}", L"acme", false},
        {"no answer, product pid", "{\"close\":true}", L"SYSTEM_x", true},
    };
    for (const Case& c : cases) {
        std::string path = UniquePath("dogsun");
        ASSERT_TRUE(TestService::Script("{\"" + path + "\":" + c.reply + "}"));
        EXPECT_EQ(uninstall_report::Report(TestManager(), TestService::Url(path), Fields(c.pid), 20000), c.result)
            << c.name;
    }
    // A refused connection and a null manager follow the same pid rule: "system" and "dozoruz"
    // give true, and "acme" gives false.
    std::wstring refused = std::wstring(kRefusingBase) + L"/pc/ud/dogsun";
    EXPECT_TRUE(uninstall_report::Report(TestManager(), refused, Fields(L"system"), 20000));
    EXPECT_FALSE(uninstall_report::Report(TestManager(), refused, Fields(L"acme"), 20000));
    EXPECT_TRUE(uninstall_report::Report(nullptr, TestService::Url("/x"), Fields(L"dozoruz"), 20000));
}

TEST_F(UninstallReportTest, SharedLibraryCarriesTheReportToTheCompanionService) {
    // The test program's own folder holds no network library: the shared
    // record stays empty, and the report falls back to the pid rule unsent.
    EXPECT_FALSE(LoadSharedNetLibrary());
    EXPECT_EQ(SharedHttpManager(), nullptr);
    EXPECT_TRUE(ReportUninstall("set", L"system", L"1.0"));
    EXPECT_FALSE(ReportUninstall("set", L"acme", L"1.0"));

    // Once the shared record is loaded from the built library, ReportUninstall sends for real.
    ASSERT_TRUE(SharedNetLibrary().Load(SignedLibrary().c_str()));
    ASSERT_NE(SharedHttpManager(), nullptr);
    std::string pid = UniqueToken("r");
    EXPECT_TRUE(ReportUninstall("set", Wide(pid).c_str(), L"5.6.7.8"));

    std::vector<Recorded> mine;
    // The service decrypts each body into "decoded". Only this run's pid picks out this run's
    // report, because the path is shared with other runs.
    for (Recorded& record : RecordsFor("/pc/ud/dogsun")) {
        const cJSON* decoded = cJSON_GetObjectItemCaseSensitive(record.record.get(), "decoded");
        if (Member(cJSON_GetObjectItemCaseSensitive(decoded, "json"), "pid") == pid) mine.push_back(std::move(record));
    }
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].method, "POST");
    const cJSON* decoded = cJSON_GetObjectItemCaseSensitive(mine[0].record.get(), "decoded");
    uninstall_report::Fields expected = Fields(Wide(pid));
    // The decrypted text must be exactly the compact body built from the fields this machine
    // collects for the same pid.
    EXPECT_EQ(Member(decoded, "text"), uninstall_report::BuildBody(expected));
    const cJSON* headers = cJSON_GetObjectItemCaseSensitive(mine[0].record.get(), "headers");
    EXPECT_EQ(Member(headers, "Content-Encoding"), "");  // "gzip" 0: the form goes uncompressed
    // The form's one field.
    const cJSON* form = cJSON_GetObjectItemCaseSensitive(mine[0].record.get(), "form");
    // The form has exactly one field, "data", with one value.
    EXPECT_EQ(cJSON_GetArraySize(form), 1);
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItemCaseSensitive(form, "data")), 1);
}
