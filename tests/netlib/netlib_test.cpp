// DarIR.dll, loaded by full path from the build folder as the program loads
// it, against the local test service: request and reply bytes, the event
// sequence, failures and limits, aborts, shutdown and the zlib exports.
#include <winsock2.h>
#include <windows.h>
#include <winhttp.h>

#include <gtest/gtest.h>

#include <cJSON.h>

#include <memory>
#include <string>
#include <vector>

#include "netlib/include/HttpInterfaces.h"
#include "netlib/TestService.h"
#include "support/TestSupport.h"

using testing_support::TestService;

namespace {

// Default wait, 20 s, for a task's final event and for SlowReceiver to be entered.
constexpr DWORD kEventWaitMs = 20000;

// The library as the program sees it: module and the five exports.
struct Library {
    // Null when the DLL failed to load; every export pointer is then null as well.
    HMODULE module = nullptr;
    HttpInitFn init = nullptr;
    HttpUninitFn uninit = nullptr;
    ZlibCompressFn compress = nullptr;
    ZlibUncompressFn uncompress = nullptr;
    ZlibCompressBoundFn compressBound = nullptr;
};

// GetProcAddress returns a generic function pointer, so it is cast through void* to the exact
// export type. The result is null when the export is missing.
template <typename Fn>
Fn Export(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

// Loads the library once, on first use; the static's initialisation is thread safe. The module is
// never freed, so every suite, including the shutdown tests, uses the same loaded copy.
const Library& DarIR() {
    static Library library = [] {
        Library l;
        std::wstring path = testing_support::BuildDir() + L"\\DarIR.dll";
        // LOAD_WITH_ALTERED_SEARCH_PATH makes Windows search the DLL's own folder for its
        // dependencies.
        l.module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        // On failure this returns a Library of nulls, and SetUp then fails on module.
        if (!l.module) return l;
        l.init = Export<HttpInitFn>(l.module, "HttpInit");
        l.uninit = Export<HttpUninitFn>(l.module, "HttpUninit");
        l.compress = Export<ZlibCompressFn>(l.module, "zlib_compress");
        l.uncompress = Export<ZlibUncompressFn>(l.module, "zlib_uncompress");
        l.compressBound = Export<ZlibCompressBoundFn>(l.module, "zlib_compressBound");
        return l;
    }();
    return library;
}

// A copy of one event, so checks can run after the callback has returned. nulTerminated records
// whether the byte just past the body is NUL.
struct SeenEvent {
    int32_t status;
    uint32_t error;
    int32_t httpStatus;
    std::string body;
    bool nulTerminated;
};

// Records every event; signals when the final one (2 or 3) arrives.
class EventLog final : public IHttpTaskCallback {
public:
    // Manual reset: once the final event has set it, every later WaitFinished returns at once.
    EventLog() : finished_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~EventLog() { ::CloseHandle(finished_); }

    // Reads body[bodyLength], so body must point to readable memory even when bodyLength is 0. The
    // event is recorded under the lock; finished_ is signalled outside it.
    void OnTaskEvent(IHttpTask* task, const HttpTaskEvent* event) override {
        {
            std::lock_guard<Mutex> hold(mutex_);
            // Events after MarkDetached are still recorded, but they are also counted so tests can
            // assert none arrived.
            if (detached_) ++lateEvents_;
            events_.push_back({event->status, event->error, event->httpStatus,
                               std::string(event->body, event->bodyLength), event->body[event->bodyLength] == '\0'});
        }
        // When ReleaseWhenDone is set, the task is released before finished_ is signalled. A woken
        // waiter must then not touch the task again.
        if (event->status == kHttpTaskCompleted || event->status == kHttpTaskFailed) {
            if (releaseWhenDone_) task->ReleaseTask();  // the usual receiver's pattern
            ::SetEvent(finished_);
        }
    }

    // True only if a final event (completed or failed) arrived within ms.
    bool WaitFinished(DWORD ms = kEventWaitMs) { return ::WaitForSingleObject(finished_, ms) == WAIT_OBJECT_0; }
    // Returns a copy taken under the lock, so callers can iterate while callbacks keep arriving.
    std::vector<SeenEvent> Events() {
        std::lock_guard<Mutex> hold(mutex_);
        return events_;
    }
    // Status -1 marks "no event", so status checks fail instead of indexing an empty vector.
    SeenEvent Final() {
        auto events = Events();
        return events.empty() ? SeenEvent{-1, 0, 0, "", false} : events.back();
    }
    // From now on any event is a fault of the library.
    void MarkDetached() {
        std::lock_guard<Mutex> hold(mutex_);
        detached_ = true;
    }
    int LateEvents() {
        std::lock_guard<Mutex> hold(mutex_);
        return lateEvents_;
    }
    // A plain, unlocked flag. Tests set it before StartRequest, so the callback thread only ever
    // reads it.
    void ReleaseWhenDone() { releaseWhenDone_ = true; }

private:
    // A Win32 lock: the callback runs on a thread the C++ runtime did not start.
    class Mutex {
    public:
        // lock and unlock make this usable with std::lock_guard.
        Mutex() { ::InitializeCriticalSection(&section_); }
        ~Mutex() { ::DeleteCriticalSection(&section_); }
        void lock() { ::EnterCriticalSection(&section_); }
        void unlock() { ::LeaveCriticalSection(&section_); }

    private:
        CRITICAL_SECTION section_;
    };

    // Signalled by the final event and closed in the destructor. An EventLog must outlive every
    // callback made to it.
    HANDLE finished_;
    Mutex mutex_;
    std::vector<SeenEvent> events_;
    bool detached_ = false;
    int lateEvents_ = 0;
    bool releaseWhenDone_ = false;
};

// A recorded request, parsed.
class Recorded {
public:
    // root_ is null for invalid JSON. Every lookup then finds nothing and reads as "<missing>".
    explicit Recorded(const std::string& json) : root_(cJSON_Parse(json.c_str())) {}
    ~Recorded() { cJSON_Delete(root_); }
    bool valid() const { return root_ != nullptr; }
    std::string Text(const char* name) const { return StringOf(cJSON_GetObjectItemCaseSensitive(root_, name)); }
    bool Flag(const char* name) const { return cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(root_, name)); }
    // Header names are matched by exact case, so they must be spelled as the service records them.
    std::string Header(const char* name) const {
        return StringOf(cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(root_, "headers"), name));
    }
    // First value of a form field (decoded as UTF-8), or of its bytes as hex.
    std::string Form(const char* name) const { return First("form", name); }
    std::string FormHex(const char* name) const { return First("form_hex", name); }

private:
    // "<missing>" stands for an absent or non-string value. This lets tests assert a header was
    // not sent, such as Accept-Encoding.
    static std::string StringOf(const cJSON* item) {
        return cJSON_IsString(item) ? std::string(item->valuestring) : std::string("<missing>");
    }
    // Takes element 0 of the array at group/name, since a form field may carry several values.
    std::string First(const char* group, const char* name) const {
        const cJSON* values = cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(root_, group), name);
        return StringOf(cJSON_GetArrayItem(values, 0));
    }
    cJSON* root_;
};

// With length -1, needed counts the terminating NUL; the resize drops it. For example, L"ab" gives
// needed 3 and the result "ab".
std::string Utf8(const wchar_t* text) {
    int needed = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(needed), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], needed, nullptr, nullptr);
    out.resize(static_cast<size_t>(needed - 1));
    return out;
}

// `text` as a JSON string literal.
std::string JsonQuoted(const std::string& text) {
    // Goes through cJSON so quotes, backslashes and non-ASCII text reach the service script
    // intact. If printing fails, an empty JSON string is used.
    cJSON* item = cJSON_CreateString(text.c_str());
    char* printed = cJSON_PrintUnformatted(item);
    std::string out = printed ? printed : "\"\"";
    cJSON_free(printed);
    cJSON_Delete(item);
    return out;
}

// Releases a task through its own operation, as HttpTaskDeletor does.
struct TaskReleaser {
    // The null check lets an empty TaskPtr be destroyed without calling the library.
    void operator()(IHttpTask* task) const {
        if (task) task->ReleaseTask();
    }
};
using TaskPtr = std::unique_ptr<IHttpTask, TaskReleaser>;

// All tests in a suite share one manager, created in SetUpTestSuite and released in
// TearDownTestSuite.
class NetLibrary : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const Library& library = DarIR();
        // If HttpInit is missing or returns null, manager_ stays null and SetUp fails every test.
        if (library.init) manager_ = library.init();
    }
    static void TearDownTestSuite() {
        if (manager_) DarIR().uninit(manager_);
        manager_ = nullptr;
    }

    // A failed ASSERT in SetUp skips the test body, so bodies use manager_, the DLL and the
    // service without checking them again.
    void SetUp() override {
        ASSERT_FALSE(TestService::BaseUrl().empty())
            << "LUMORA_TEST_SERVICE is not set: start tools/testservice/start.sh and export its URL "
               "(./run test does this)";
        ASSERT_NE(DarIR().module, nullptr) << "DarIR.dll not found beside the tests' build folder";
        ASSERT_NE(manager_, nullptr) << "HttpInit returned no manager";
    }

    // A task with the options every request of the program sets.
    TaskPtr NewTask(EventLog* log) {
        // Options and the callback are set only on a non-null task; callers assert the task
        // themselves. Tests that need "gzip" or "ungzip" on set them again after this.
        TaskPtr task(manager_->CreateTask());
        if (task) {
            task->SetOption("ungzip", 0);
            task->SetOption("gzip", 0);
            task->SetCallback(log);
        }
        return task;
    }

    // Example: "/netlib/1234-7/get". Each test reads only the requests recorded for its own path.
    static std::string Path(const char* name) { return TestService::UniquePath("netlib", name); }

    // The only recorded request for `path`.
    static std::string OnlyRequest(const std::string& path) {
        // Uses EXPECT so the test carries on. With no recording it returns "{}", so every Recorded
        // field reads "<missing>".
        std::vector<std::string> lines = TestService::Requests(path);
        EXPECT_EQ(lines.size(), 1u) << "requests recorded for " << path;
        return lines.empty() ? std::string("{}") : lines.front();
    }

    static IHttpManager* manager_;
};

IHttpManager* NetLibrary::manager_ = nullptr;

TEST_F(NetLibrary, ExportsAllFiveFunctionsByName) {
    const Library& library = DarIR();
    EXPECT_NE(library.init, nullptr);
    EXPECT_NE(library.uninit, nullptr);
    EXPECT_NE(library.compress, nullptr);
    EXPECT_NE(library.uncompress, nullptr);
    EXPECT_NE(library.compressBound, nullptr);
}

TEST_F(NetLibrary, GetDeliversBodyAfterIntermediateEvents) {
    std::string path = Path("get");
    // The body contains non-ASCII text, to show that reply bytes arrive unchanged.
    const std::string body = Utf8(L"{\"errno\":0,\"data\":\"1,3,4\",\"msg\":\"成功\"}");
    ASSERT_TRUE(TestService::Script("{\"" + path + "\":{\"body\":" + JsonQuoted(body) + "}}"));

    EventLog log;
    TaskPtr task = NewTask(&log);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->GetStatus(), kHttpTaskIdle);
    // A nonzero return means the request started; only then do events follow.
    ASSERT_NE(task->StartRequest(kHttpGet, TestService::Url(path + "?appver=1.2.3.4&pid=abc").c_str()), 0);
    ASSERT_TRUE(log.WaitFinished());

    std::vector<SeenEvent> events = log.Events();
    // Exactly three events are expected, in order: sent, receiving (carrying the status), then
    // completed with the body.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].status, kHttpTaskSent);
    EXPECT_EQ(events[1].status, kHttpTaskReceiving);
    EXPECT_EQ(events[1].httpStatus, 200);
    // The first two events carry no body, but their body buffer must still be NUL-terminated.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(events[i].body.empty());
        EXPECT_TRUE(events[i].nulTerminated);
    }
    const SeenEvent& last = events.back();
    EXPECT_EQ(last.status, kHttpTaskCompleted);
    EXPECT_EQ(last.error, 0u);
    EXPECT_EQ(last.httpStatus, 200);
    EXPECT_EQ(last.body, body);
    EXPECT_TRUE(last.nulTerminated);
    EXPECT_EQ(task->GetStatus(), kHttpTaskCompleted);
    EXPECT_EQ(task->GetHttpStatus(), 200);
    uint32_t length = 0;
    EXPECT_EQ(std::string(task->GetResponseBody(&length)), body);
    EXPECT_EQ(length, body.size());

    Recorded request(OnlyRequest(path));
    EXPECT_EQ(request.Text("method"), "GET");
    EXPECT_EQ(request.Text("query"), "appver=1.2.3.4&pid=abc");
    // "ungzip" is 0, so the request must not advertise Accept-Encoding.
    EXPECT_EQ(request.Header("Accept-Encoding"), "<missing>");
}

TEST_F(NetLibrary, GetAppendsAddedFieldsToTheQuery) {
    std::string path = Path("get-fields");
    EventLog log;
    TaskPtr task = NewTask(&log);
    task->AddField("a", "1 2");
    task->AddFieldW(L"b", L"中");
    ASSERT_NE(task->StartRequest(kHttpGet, TestService::Url(path + "?x=0").c_str()), 0);
    ASSERT_TRUE(log.WaitFinished());
    EXPECT_EQ(log.Final().status, kHttpTaskCompleted);
    // No script is set for this path, so the service sends its default reply.
    EXPECT_EQ(log.Final().body, "{\"code\":0}");  // the service's default reply
    // Fields follow the existing query after '&'. The space becomes '+', and the wide character is
    // sent as its UTF-8 bytes, percent-encoded.
    EXPECT_EQ(Recorded(OnlyRequest(path)).Text("query"), "x=0&a=1+2&b=%E4%B8%AD");
}

TEST_F(NetLibrary, PostSendsFieldsFormEncodedInOrder) {
    std::string path = Path("post");
    EventLog log;
    TaskPtr task = NewTask(&log);
    task->AddFieldW(L"reason", L"1|3|6");
    task->AddField("phone", "\xD6\xD0\xCE\xC4 13800");  // ANSI code page 936 bytes, sent as they are
    task->AddFieldW(L"suggest", L"中文 建议&=+%");
    task->AddField("empty", "");
    task->AddFieldW(L"mid", L"A-B_C.D~E");
    // The URL ends in an empty query, so only the body carries the fields, in the order they were
    // added.
    ASSERT_NE(task->StartRequest(kHttpPostForm, TestService::Url(path + "?").c_str()), 0);
    ASSERT_TRUE(log.WaitFinished());
    EXPECT_EQ(log.Final().status, kHttpTaskCompleted);

    Recorded request(OnlyRequest(path));
    ASSERT_TRUE(request.valid());
    EXPECT_EQ(request.Text("method"), "POST");
    EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
    // '|', '&', '=', '+' and '%' are percent-encoded, while '-', '_', '.' and '~' stay as they
    // are. AddField bytes are encoded as given; AddFieldW text is converted to UTF-8 first.
    EXPECT_EQ(request.Text("body_text"),
              "reason=1%7C3%7C6&phone=%D6%D0%CE%C4+13800"
              "&suggest=%E4%B8%AD%E6%96%87+%E5%BB%BA%E8%AE%AE%26%3D%2B%25&empty=&mid=A-B_C.D~E");
    EXPECT_EQ(request.Form("reason"), "1|3|6");
    // The phone bytes are not valid UTF-8, so they are checked as hex.
    EXPECT_EQ(request.FormHex("phone"), "d6d0cec4203133383030");
    EXPECT_EQ(request.Form("suggest"), Utf8(L"中文 建议&=+%"));
    EXPECT_EQ(request.Form("empty"), "");
    EXPECT_FALSE(request.Flag("body_gzip"));
}

// An error of 0 means any nonzero error code is accepted.
struct FailingReply {
    const char* name;
    const char* reply;  // scripted reply
    int httpStatus;     // expected in the final event
    uint32_t error;
};

// Inherits the fixture, so each parameter case shares the suite manager and the SetUp checks.
class NetLibraryFailure : public NetLibrary, public ::testing::WithParamInterface<FailingReply> {};

TEST_P(NetLibraryFailure, EndsWithStatus3) {
    const FailingReply& c = GetParam();
    std::string path = Path(c.name);
    ASSERT_TRUE(TestService::Script("{\"" + path + "\":" + c.reply + "}"));
    EventLog log;
    TaskPtr task = NewTask(&log);
    // The 1000-byte limit is below the 5000-byte "huge" replies. "ungzip" 1 makes the task decode
    // the bad-gzip reply, so that case fails.
    task->SetOption("max_response_bytes", 1000);
    task->SetOption("ungzip", 1);
    ASSERT_NE(task->StartRequest(kHttpGet, TestService::Url(path).c_str()), 0);
    ASSERT_TRUE(log.WaitFinished());
    SeenEvent last = log.Final();
    EXPECT_EQ(last.status, kHttpTaskFailed);
    EXPECT_EQ(last.httpStatus, c.httpStatus);
    if (c.error) {
        EXPECT_EQ(last.error, c.error);
    } else {
        EXPECT_NE(last.error, 0u);
    }
    // Failed final events must also carry a NUL-terminated body.
    EXPECT_TRUE(last.nulTerminated);
    EXPECT_EQ(task->GetStatus(), kHttpTaskFailed);
    // GetErrorCode must match the error code in the final event.
    EXPECT_EQ(task->GetErrorCode(), last.error);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, NetLibraryFailure,
    ::testing::Values(
        FailingReply{"not-found", R"({"status":404,"body":"no such page"})", 404, kHttpErrorHttpStatus},
        FailingReply{"server-error", R"({"status":500,"body":"broken"})", 500, kHttpErrorHttpStatus},
        FailingReply{"too-large", R"({"huge":5000})", 200, kHttpErrorTooLarge},
        FailingReply{"too-large-unannounced", R"({"huge":5000,"no_length":true})", 200, kHttpErrorTooLarge},
        FailingReply{"cut-short", R"({"body":"0123456789abcdef","truncate":4})", 200, 0},
        FailingReply{"bad-gzip", R"({"body":"not gzip","headers":{"Content-Encoding":"gzip"}})", 200,
                     kHttpErrorBadEncoding},
        FailingReply{"hang-up", R"({"close":true})", 0, 0}),
    [](const ::testing::TestParamInfo<FailingReply>& info) {
        // gtest parameter names may hold only letters, digits and underscores, so "not-found"
        // becomes "not_found".
        std::string name = info.param.name;
        for (char& c : name)
            if (c == '-') c = '_';
        return name;
    });

// A non-2xx status fails the task, yet the final event still carries the server's body.
TEST_F(NetLibrary, HttpErrorKeepsTheServersBody) {
    std::string path = Path("error-body");
    ASSERT_TRUE(TestService::Script("{\"" + path + "\":{\"status\":404,\"body\":\"no such page\"}}"));
    EventLog log;
    TaskPtr task = NewTask(&log);
    ASSERT_NE(task->StartRequest(kHttpPostForm, TestService::Url(path).c_str()), 0);
    ASSERT_TRUE(log.WaitFinished());
    EXPECT_EQ(log.Final().status, kHttpTaskFailed);
    EXPECT_EQ(log.Final().body, "no such page");
}

TEST_F(NetLibrary, DefaultResponseLimitIsEightMegabytes) {
    std::string path = Path("nine-mib");
    // No max_response_bytes is set, so the default limit applies. 9 MiB is 9437184 bytes, above 8
    // MiB, which is 8388608 bytes.
    ASSERT_TRUE(TestService::Script("{\"" + path + "\":{\"huge\":" + std::to_string(9 * 1024 * 1024) + "}}"));
    EventLog log;
    TaskPtr task = NewTask(&log);
    ASSERT_NE(task->StartRequest(kHttpGet, TestService::Url(path).c_str()), 0);
    ASSERT_TRUE(log.WaitFinished());
    EXPECT_EQ(log.Final().status, kHttpTaskFailed);
    EXPECT_EQ(log.Final().error, static_cast<uint32_t>(kHttpErrorTooLarge));
}

TEST_F(NetLibrary, SlowReplyFailsAtTheTimeOut) {
    std::string path = Path("slow");
    ASSERT_TRUE(TestService::Script("{\"" + path + "\":{\"delay_ms\":8000}}"));
    EventLog log;
    TaskPtr task = NewTask(&log);
    // SetOption returns 1 when it accepts an option.
    ASSERT_EQ(task->SetOption("timeout_ms", 1000), 1);
    ULONGLONG started = ::GetTickCount64();
    ASSERT_NE(task->StartRequest(kHttpGet, TestService::Url(path).c_str()), 0);
    ASSERT_TRUE(log.WaitFinished());
    ULONGLONG elapsed = ::GetTickCount64() - started;
    EXPECT_EQ(log.Final().status, kHttpTaskFailed);
    EXPECT_EQ(log.Final().error, static_cast<uint32_t>(ERROR_WINHTTP_TIMEOUT));
    // The 5 s bound leaves room for scheduling noise but stays well under the 8 s delay.
    EXPECT_LT(elapsed, 5000u) << "the 1000 ms limit must end the request long before the 8 s reply";
}

TEST_F(NetLibrary, SlowBodyFailsAtTheTimeOut) {
    std::string path = Path("slow-body");
    // The headers arrive at once and only the body is held back, so the limit must also cover body
    // reads.
    ASSERT_TRUE(TestService::Script("{\"" + path + "\":{\"body\":\"late\",\"body_delay_ms\":8000}}"));
    EventLog log;
    TaskPtr task = NewTask(&log);
    task->SetOption("timeout_ms", 1000);
    ASSERT_NE(task->StartRequest(kHttpGet, TestService::Url(path).c_str()), 0);
    // The 5 s wait makes the test fail by itself if the 1000 ms limit does not end the body read.
    ASSERT_TRUE(log.WaitFinished(5000));
    EXPECT_EQ(log.Final().status, kHttpTaskFailed);
}

TEST_F(NetLibrary, RefusedConnectionFails) {
    // A port that was just free and is not listening.
    WSADATA wsa;
    ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &wsa), 0);
    SOCKET probe = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof(address);
    // Port 0 makes the system choose a free port; getsockname then reads back which one. After
    // closesocket, nothing listens on it.
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size), 0);
    int port = ntohs(address.sin_port);
    ::closesocket(probe);
    ::WSACleanup();

    EventLog log;
    TaskPtr task = NewTask(&log);
    std::wstring url = L"http://127.0.0.1:" + std::to_wstring(port) + L"/nothing";
    ASSERT_NE(task->StartRequest(kHttpPostForm, url.c_str()), 0);
    ASSERT_TRUE(log.WaitFinished());
    EXPECT_EQ(log.Final().status, kHttpTaskFailed);
    EXPECT_NE(log.Final().error, 0u);
    // No connection means no response, so the HTTP status stays 0.
    EXPECT_EQ(log.Final().httpStatus, 0);
}

TEST_F(NetLibrary, StartRefusesBadInput) {
    EventLog log;
    TaskPtr task = NewTask(&log);
    // Each refused call returns 0 and must not change the task's idle state or produce any event.
    EXPECT_EQ(task->StartRequest(kHttpGet, nullptr), 0);
    EXPECT_EQ(task->StartRequest(kHttpGet, L""), 0);
    EXPECT_EQ(task->StartRequest(kHttpGet, L"ftp://127.0.0.1/x"), 0);
    EXPECT_EQ(task->StartRequest(kHttpGet, L"not a url"), 0);
    EXPECT_EQ(task->StartRequest(1, TestService::Url("/netlib/x").c_str()), 0);
    EXPECT_EQ(task->SetOption("no_such_option", 1), 0);
    EXPECT_EQ(task->SetOption(nullptr, 1), 0);
    // A CR LF inside a header value is refused.
    EXPECT_EQ(task->SetHeader("X-Bad", "a\r\nInjected: 1"), 0);
    EXPECT_EQ(task->AddField(nullptr, "v"), 0);
    EXPECT_EQ(log.Events().size(), 0u) << "a request that did not start reports nothing";
}

TEST_F(NetLibrary, SecondStartWhileRunningIsRefused) {
    std::string path = Path("busy");
    // The 500 ms delay keeps the first request running while the second start is tried.
    ASSERT_TRUE(TestService::Script("{\"" + path + "\":{\"delay_ms\":500}}"));
    EventLog log;
    TaskPtr task = NewTask(&log);
    ASSERT_NE(task->StartRequest(kHttpGet, TestService::Url(path).c_str()), 0);
    EXPECT_EQ(task->StartRequest(kHttpGet, TestService::Url(path).c_str()), 0);
    ASSERT_TRUE(log.WaitFinished());
    EXPECT_EQ(log.Final().status, kHttpTaskCompleted);
    // Only the first start reached the service.
    EXPECT_EQ(TestService::Requests(path).size(), 1u);
}

TEST_F(NetLibrary, TaskReleasedMidRequestReportsNothingMore) {
    std::string path = Path("released");
    ASSERT_TRUE(TestService::Script("{\"" + path + "\":{\"body\":\"late\",\"delay_ms\":1500}}"));
    EventLog log;
    // A raw pointer, because the test releases the task itself part-way through.
    IHttpTask* task = manager_->CreateTask();
    ASSERT_NE(task, nullptr);
    task->SetCallback(&log);
    ASSERT_NE(task->StartRequest(kHttpGet, TestService::Url(path).c_str()), 0);
    ::Sleep(300);  // the request is now in the service's hands
    task->ReleaseTask();
    // Any event after this point counts as late; intermediate events recorded earlier are allowed.
    log.MarkDetached();
    ::Sleep(2500);  // past the moment the service answers
    EXPECT_EQ(log.LateEvents(), 0);
    // Events seen before the release may only be intermediate ones.
    for (const SeenEvent& event : log.Events()) EXPECT_LT(event.status, kHttpTaskCompleted);
}

TEST_F(NetLibrary, TaskReleasedRightAfterStartIsSafe) {
    // Release races the request's first steps; repeated to give the race a chance.
    std::string path = Path("released-at-once");
    for (int i = 0; i < 20; ++i) {
        EventLog log;
        IHttpTask* task = manager_->CreateTask();
        ASSERT_NE(task, nullptr);
        task->SetCallback(&log);
        task->AddFieldW(L"n", std::to_wstring(i).c_str());
        ASSERT_NE(task->StartRequest(kHttpPostForm, TestService::Url(path).c_str()), 0);
        task->ReleaseTask();
        log.MarkDetached();
        EXPECT_EQ(log.LateEvents(), 0);
    }
}

// The callback calls ReleaseTask itself on the final event. No TaskPtr is used, so there is no
// second release.
TEST_F(NetLibrary, TaskReleasedInsideItsCallback) {
    std::string path = Path("release-in-callback");
    EventLog log;
    log.ReleaseWhenDone();
    IHttpTask* task = manager_->CreateTask();
    ASSERT_NE(task, nullptr);
    task->SetCallback(&log);
    ASSERT_NE(task->StartRequest(kHttpGet, TestService::Url(path).c_str()), 0);
    ASSERT_TRUE(log.WaitFinished());
    EXPECT_EQ(log.Final().status, kHttpTaskCompleted);
}

TEST_F(NetLibrary, ParallelTasksEachGetTheirOwnReply) {
    constexpr int kTasks = 12;
    std::vector<std::string> paths;
    std::string script = "{";
    for (int i = 0; i < kTasks; ++i) {
        paths.push_back(Path(("parallel-" + std::to_string(i)).c_str()));
        // Task 0 waits 600 ms and task 11 waits 50 ms, so replies finish in reverse start order.
        // Each log must still get its own body.
        script += (i ? ",\"" : "\"") + paths[i] + "\":{\"body\":\"reply " + std::to_string(i) +
                  "\",\"delay_ms\":" + std::to_string(50 * (kTasks - i)) + "}";
    }
    ASSERT_TRUE(TestService::Script(script + "}"));
    std::vector<std::unique_ptr<EventLog>> logs;
    std::vector<TaskPtr> tasks;
    for (int i = 0; i < kTasks; ++i) {
        logs.push_back(std::make_unique<EventLog>());
        tasks.push_back(NewTask(logs.back().get()));
        ASSERT_NE(tasks.back()->StartRequest(kHttpGet, TestService::Url(paths[i]).c_str()), 0);
    }
    for (int i = 0; i < kTasks; ++i) {
        ASSERT_TRUE(logs[i]->WaitFinished()) << i;
        EXPECT_EQ(logs[i]->Final().status, kHttpTaskCompleted) << i;
        EXPECT_EQ(logs[i]->Final().body, "reply " + std::to_string(i));
    }
}

// Holds the final event for a while, as a slow receiver would.
class SlowReceiver final : public IHttpTaskCallback {
public:
    SlowReceiver()
        : entered_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~SlowReceiver() { ::CloseHandle(entered_); }
    // Ignores intermediate events. On the final one it signals entry, sleeps 600 ms, and only then
    // sets left_.
    void OnTaskEvent(IHttpTask*, const HttpTaskEvent* event) override {
        if (event->status < kHttpTaskCompleted) return;
        ::SetEvent(entered_);
        ::Sleep(600);
        ::InterlockedExchange(&left_, 1);
    }
    bool WaitEntered() { return ::WaitForSingleObject(entered_, kEventWaitMs) == WAIT_OBJECT_0; }
    // Comparing with 0 and exchanging 0 reads left_ atomically without changing it.
    bool Left() { return ::InterlockedCompareExchange(&left_, 0, 0) != 0; }

private:
    HANDLE entered_;
    volatile LONG left_ = 0;
};

TEST_F(NetLibrary, ReleaseWaitsForACallbackRunningOnTheLibraryThread) {
    std::string path = Path("release-during-callback");
    SlowReceiver receiver;
    IHttpTask* task = manager_->CreateTask();
    ASSERT_NE(task, nullptr);
    task->SetCallback(&receiver);
    ASSERT_NE(task->StartRequest(kHttpGet, TestService::Url(path).c_str()), 0);
    ASSERT_TRUE(receiver.WaitEntered());
    // Called while the callback is asleep, so this must block until the callback returns; left_ is
    // then 1.
    task->ReleaseTask();
    // The receiver may be destroyed now: its callback has returned.
    EXPECT_TRUE(receiver.Left());
}

TEST_F(NetLibrary, CancelEndsTheRequestWithStatus3) {
    std::string path = Path("cancelled");
    ASSERT_TRUE(TestService::Script("{\"" + path + "\":{\"delay_ms\":3000}}"));
    EventLog log;
    TaskPtr task = NewTask(&log);
    ASSERT_NE(task->StartRequest(kHttpGet, TestService::Url(path).c_str()), 0);
    ::Sleep(200);
    // After 200 ms the request is in flight. The 2000 ms wait is well under the 3 s scripted
    // delay, so the cancel must end it.
    task->Cancel();
    ASSERT_TRUE(log.WaitFinished(2000));
    EXPECT_EQ(log.Final().status, kHttpTaskFailed);
    EXPECT_EQ(log.Final().error, static_cast<uint32_t>(ERROR_WINHTTP_OPERATION_CANCELLED));
}

TEST_F(NetLibrary, GzipOptionCompressesTheRequestBody) {
    std::string path = Path("gzip-body");
    EventLog log;
    TaskPtr task = NewTask(&log);
    ASSERT_EQ(task->SetOption("gzip", 1), 1);
    task->AddFieldW(L"data", L"压缩 payload");
    ASSERT_NE(task->StartRequest(kHttpPostForm, TestService::Url(path).c_str()), 0);
    ASSERT_TRUE(log.WaitFinished());
    EXPECT_EQ(log.Final().status, kHttpTaskCompleted);
    Recorded request(OnlyRequest(path));
    EXPECT_EQ(request.Header("Content-Encoding"), "gzip");
    // The service reports that the body arrived gzip-encoded, and it still decodes the form field
    // below.
    EXPECT_TRUE(request.Flag("body_gzip"));
    EXPECT_EQ(request.Form("data"), Utf8(L"压缩 payload"));
}

TEST_F(NetLibrary, UngzipOptionInflatesTheResponse) {
    std::string path = Path("gzip-reply");
    const std::string body = "{\"errno\":0,\"data\":\"" + std::string(2000, 'z') + "\"}";
    // The test sends two requests to this one path. The script's "repeat" is used alongside them,
    // so both get the gzip reply.
    ASSERT_TRUE(TestService::Script("{\"" + path + "\":{\"body\":" + JsonQuoted(body) + ",\"gzip\":true,\"repeat\":true}}"));

    EventLog inflated;
    TaskPtr task = NewTask(&inflated);
    ASSERT_EQ(task->SetOption("ungzip", 1), 1);
    ASSERT_NE(task->StartRequest(kHttpGet, TestService::Url(path).c_str()), 0);
    ASSERT_TRUE(inflated.WaitFinished());
    EXPECT_EQ(inflated.Final().status, kHttpTaskCompleted);
    EXPECT_EQ(inflated.Final().body, body);

    // Without the option the body is passed on as the server sent it.
    EventLog raw;
    TaskPtr plain = NewTask(&raw);
    ASSERT_NE(plain->StartRequest(kHttpGet, TestService::Url(path).c_str()), 0);
    ASSERT_TRUE(raw.WaitFinished());
    EXPECT_EQ(raw.Final().status, kHttpTaskCompleted);
    ASSERT_GE(raw.Final().body.size(), 2u);
    // The raw body must begin with the two gzip magic bytes, showing it was not decoded.
    EXPECT_EQ(raw.Final().body.substr(0, 2), "\x1f\x8b");

    std::vector<std::string> requests = TestService::Requests(path);
    ASSERT_EQ(requests.size(), 2u);
    // Only the task with "ungzip" set advertised gzip in Accept-Encoding.
    EXPECT_NE(Recorded(requests[0]).Header("Accept-Encoding").find("gzip"), std::string::npos);
    EXPECT_EQ(Recorded(requests[1]).Header("Accept-Encoding"), "<missing>");
}

TEST_F(NetLibrary, TaskCanBeStartedAgainAfterItFinished) {
    std::string path = Path("again");
    // A script array gives successive requests successive replies: "one", then "two".
    ASSERT_TRUE(TestService::Script("{\"" + path + "\":[{\"body\":\"one\"},{\"body\":\"two\"}]}"));
    EventLog first, second;
    TaskPtr task = NewTask(&first);
    ASSERT_NE(task->StartRequest(kHttpGet, TestService::Url(path).c_str()), 0);
    ASSERT_TRUE(first.WaitFinished());
    // Counts the first log's events, so the last check shows the second run added nothing to it.
    size_t firstEvents = first.Events().size();
    task->SetCallback(&second);
    ASSERT_NE(task->StartRequest(kHttpGet, TestService::Url(path).c_str()), 0);
    ASSERT_TRUE(second.WaitFinished());
    EXPECT_EQ(first.Final().body, "one");
    EXPECT_EQ(second.Final().body, "two");
    EXPECT_EQ(first.Events().size(), firstEvents) << "the replaced callback hears nothing of the second run";
}

TEST_F(NetLibrary, ZlibExportsRoundTrip) {
    const Library& z = DarIR();
    const std::string text = Utf8(L"壁纸 wallpaper ") + std::string(4096, 'w');
    // The bound is at least the input size, so packed can hold any compressed output.
    unsigned long bound = z.compressBound(static_cast<unsigned long>(text.size()));
    ASSERT_GE(bound, text.size());
    std::vector<unsigned char> packed(bound);
    unsigned long packedSize = bound;
    // The size is passed in and out: the buffer capacity going in, the bytes written coming out. 0
    // means success.
    ASSERT_EQ(z.compress(packed.data(), &packedSize, reinterpret_cast<const unsigned char*>(text.data()),
                         static_cast<unsigned long>(text.size())),
              0);
    // The 4096 repeated 'w' characters guarantee real shrinkage.
    EXPECT_LT(packedSize, text.size());

    std::vector<unsigned char> unpacked(text.size());
    unsigned long unpackedSize = static_cast<unsigned long>(unpacked.size());
    ASSERT_EQ(z.uncompress(unpacked.data(), &unpackedSize, packed.data(), packedSize), 0);
    EXPECT_EQ(std::string(unpacked.begin(), unpacked.begin() + unpackedSize), text);

    // Damaged input and missing buffers are refused, not crashed on.
    packed[packedSize / 2] ^= 0x55;
    // The capacity is reset, because the last call wrote the unpacked size into it.
    unpackedSize = static_cast<unsigned long>(unpacked.size());
    EXPECT_LT(z.uncompress(unpacked.data(), &unpackedSize, packed.data(), packedSize), 0);
    // A null buffer and a null size pointer must each return -2 rather than crash.
    EXPECT_EQ(z.uncompress(nullptr, &unpackedSize, packed.data(), packedSize), -2);
    EXPECT_EQ(z.compress(packed.data(), nullptr, packed.data(), 1), -2);
}

TEST_F(NetLibrary, InterfaceSlotsMatchTheBinaryContract) {
    // The program calls through fixed slots; call the library the same way.
    using SetOptionFn = int(__thiscall*)(IHttpTask*, const char*, int);
    using GetStatusFn = int(__thiscall*)(IHttpTask*);
    using ReleaseFn = void(__thiscall*)(IHttpTask*);
    using CreateTaskFn = IHttpTask*(__thiscall*)(IHttpManager*);
    // The first pointer in each object is its table of slots. The test fixes the slot numbers:
    // manager 0 is CreateTask, task 2 is GetStatus, 3 is ReleaseTask and 12 is SetOption. On
    // 32-bit x86, __thiscall passes the object in ECX.
    void** managerSlots = *reinterpret_cast<void***>(manager_);
    IHttpTask* task = reinterpret_cast<CreateTaskFn>(managerSlots[0])(manager_);
    ASSERT_NE(task, nullptr);
    void** slots = *reinterpret_cast<void***>(task);
    EXPECT_EQ(reinterpret_cast<SetOptionFn>(slots[12])(task, "ungzip", 0), 1);
    EXPECT_EQ(reinterpret_cast<SetOptionFn>(slots[12])(task, "bogus", 0), 0);
    EXPECT_EQ(reinterpret_cast<GetStatusFn>(slots[2])(task), kHttpTaskIdle);
    // Released through its slot too, so the task is not leaked.
    reinterpret_cast<ReleaseFn>(slots[3])(task);
}

// Uses its own manager, not the fixture's, so it can check the manager's active count and release
// it.
TEST(NetLibraryShutdown, FinishedRequestsLeaveNothingBehind) {
    ASSERT_FALSE(TestService::BaseUrl().empty()) << "LUMORA_TEST_SERVICE is not set";
    const Library& library = DarIR();
    ASSERT_NE(library.init, nullptr);
    IHttpManager* manager = library.init();
    ASSERT_NE(manager, nullptr);
    std::string path = TestService::UniquePath("netlib", "closed");
    for (int i = 0; i < 3; ++i) {
        EventLog log;
        log.ReleaseWhenDone();
        IHttpTask* task = manager->CreateTask();
        ASSERT_NE(task, nullptr);
        task->SetCallback(&log);
        // The second pass uses a form POST, so both methods are covered.
        ASSERT_NE(task->StartRequest(i == 1 ? kHttpPostForm : kHttpGet, TestService::Url(path).c_str()), 0);
        ASSERT_TRUE(log.WaitFinished());
    }
    // WinHTTP confirms each closed request handle; only then is the request let go.
    for (int wait = 0; wait < 100 && manager->GetActiveRequestCount() != 0; ++wait) ::Sleep(50);
    EXPECT_EQ(manager->GetActiveRequestCount(), 0);
    library.uninit(manager);
}

TEST(NetLibraryShutdown, UninitWithARunningRequestReturnsInTime) {
    ASSERT_FALSE(TestService::BaseUrl().empty()) << "LUMORA_TEST_SERVICE is not set";
    const Library& library = DarIR();
    ASSERT_NE(library.init, nullptr);
    IHttpManager* manager = library.init();
    ASSERT_NE(manager, nullptr);
    std::string path = TestService::UniquePath("netlib", "uninit");
    // The 30 s delay keeps the request running well past the 6 s bound for uninit.
    ASSERT_TRUE(TestService::Script("{\"" + path + "\":{\"delay_ms\":30000}}"));

    EventLog log;
    IHttpTask* task = manager->CreateTask();
    ASSERT_NE(task, nullptr);
    task->SetCallback(&log);
    ASSERT_NE(task->StartRequest(kHttpGet, TestService::Url(path).c_str()), 0);
    ::Sleep(200);

    ULONGLONG started = ::GetTickCount64();
    library.uninit(manager);
    ULONGLONG elapsed = ::GetTickCount64() - started;
    EXPECT_LT(elapsed, 6000u) << "HttpUninit must not wait for the 30 s reply";
    // The running request was told it ended before HttpUninit returned.
    EXPECT_EQ(log.Final().status, kHttpTaskFailed);
    // The running request must end as failed, with the shutdown error.
    EXPECT_EQ(log.Final().error, static_cast<uint32_t>(kHttpErrorShutDown));
    log.MarkDetached();

    // The task stays usable for its release; nothing starts any more.
    EXPECT_EQ(task->StartRequest(kHttpGet, TestService::Url(path).c_str()), 0);
    // Release must still work after shutdown.
    task->ReleaseTask();
    library.uninit(manager);  // a second call is ignored
    ::Sleep(300);
    // The 300 ms sleep gives any stray callback time to arrive and be counted.
    EXPECT_EQ(log.LateEvents(), 0);
}

}  // namespace
