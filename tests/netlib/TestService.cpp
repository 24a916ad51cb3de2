/*
 * Gives the tests a client for the local test service. HttpExchange makes one blocking WinHTTP
 * request and returns the numeric status and the whole reply body. It looks up each WinHTTP
 * function at run time through win::SystemFunction. TestService builds service URLs from a base
 * URL held in an environment variable and from paths unique to each process and call. It uses
 * HttpExchange to post JSON scripts to the control endpoint and to fetch the requests recorded for
 * a path, one line per request. Helpers report failure by returning false or an empty result, so
 * callers must check it.
 */
#include "netlib/TestService.h"

#include <windows.h>
#include <winhttp.h>

#include <atomic>

#include "base/SystemLibrary.h"

namespace testing_support {

namespace {

// Returns the named winhttp.dll export as a pointer of type Fn. HttpExchange checks every pointer
// it fetches for null before making any call.
template <typename Fn>
Fn Api(const char* name) {
    return win::SystemFunction<Fn>(L"winhttp.dll", name);
}

// Closes its WinHTTP handle when it leaves scope, so each early return in HttpExchange releases
// what was opened so far. Locals are destroyed in reverse order, so request closes before
// connection and connection before session.
struct InternetHandle {
    HINTERNET value = nullptr;
    ~InternetHandle() {
        if (value) Api<decltype(&::WinHttpCloseHandle)>("WinHttpCloseHandle")(value);
    }
};

// Turns each byte into one wchar_t. Only ASCII text keeps its characters, so this suits service
// paths but not UTF-8 text.
std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

// Succeeds only when every step works, from cracking the URL to reading the last body byte. On
// success *status holds the numeric HTTP status and *response the full body. On failure *status
// may be unset, and *response may hold part of a body.
bool HttpExchange(const wchar_t* verb, const std::wstring& url, const std::string& body,
                  const wchar_t* contentType, int* status, std::string* response) {
    auto open = Api<decltype(&::WinHttpOpen)>("WinHttpOpen");
    auto crack = Api<decltype(&::WinHttpCrackUrl)>("WinHttpCrackUrl");
    auto connect = Api<decltype(&::WinHttpConnect)>("WinHttpConnect");
    auto openRequest = Api<decltype(&::WinHttpOpenRequest)>("WinHttpOpenRequest");
    auto setTimeouts = Api<decltype(&::WinHttpSetTimeouts)>("WinHttpSetTimeouts");
    auto send = Api<decltype(&::WinHttpSendRequest)>("WinHttpSendRequest");
    auto receive = Api<decltype(&::WinHttpReceiveResponse)>("WinHttpReceiveResponse");
    auto query = Api<decltype(&::WinHttpQueryHeaders)>("WinHttpQueryHeaders");
    auto read = Api<decltype(&::WinHttpReadData)>("WinHttpReadData");
    // All nine exports are checked before any is called, so a missing one fails the exchange
    // cleanly.
    if (!open || !crack || !connect || !openRequest || !setTimeouts || !send || !receive || !query || !read)
        return false;

    URL_COMPONENTS parts = {};
    parts.dwStructSize = sizeof(parts);
    // Setting lengths to -1 with null pointers makes WinHttpCrackUrl return pointers into url
    // instead of copies. The host, path and query are therefore copied into strings straight away,
    // while url still lives.
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!crack(url.c_str(), 0, 0, &parts)) return false;
    std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring object(parts.lpszUrlPath, parts.dwUrlPathLength);
    // The object name is the path followed by the query, e.g. "/a/b" and "?x=1" give "/a/b?x=1".
    object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);

    InternetHandle session, connection, request;
    // No proxy is used, so requests go straight to the service's host and port.
    session.value = open(L"LumoraTests", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                         WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session.value) return false;
    // nPort comes from the cracked URL, which fills in the scheme's default port when the URL
    // names none.
    connection.value = connect(session.value, host.c_str(), parts.nPort, 0);
    if (!connection.value) return false;
    request.value = openRequest(connection.value, verb, object.c_str(), nullptr, WINHTTP_NO_REFERER,
                                WINHTTP_DEFAULT_ACCEPT_TYPES, 0);
    if (!request.value) return false;
    // Sets resolve and connect timeouts of 5 s and send and receive timeouts of 10 s, so a stalled
    // service fails the exchange instead of hanging the test. The return value is not checked.
    setTimeouts(request.value, 5000, 5000, 10000, 10000);
    std::wstring headers;
    // A header length of -1 tells WinHTTP the header string ends at its NUL. Without a content
    // type, no extra headers are sent.
    if (contentType) headers = std::wstring(L"Content-Type: ") + contentType;
    // The body is sent in a single call: the optional data length and the total length are both
    // body.size().
    void* data = body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data());
    if (!send(request.value, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
              headers.empty() ? 0 : static_cast<DWORD>(-1), data, static_cast<DWORD>(body.size()),
              static_cast<DWORD>(body.size()), 0) ||
        !receive(request.value, nullptr))
        return false;
    DWORD code = 0;
    DWORD size = sizeof(code);
    // WINHTTP_QUERY_FLAG_NUMBER returns the status as a DWORD rather than as text.
    if (!query(request.value, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
               &code, &size, WINHTTP_NO_HEADER_INDEX))
        return false;
    *status = static_cast<int>(code);
    response->clear();
    // A 16 KiB stack buffer is reused for every read. The loop ends only when a read reports 0
    // bytes, meaning the body is finished.
    char buffer[16 * 1024];
    for (;;) {
        DWORD got = 0;
        if (!read(request.value, buffer, sizeof(buffer), &got)) return false;
        if (got == 0) break;
        response->append(buffer, got);
    }
    return true;
}

std::wstring TestService::BaseUrl() {
    wchar_t buffer[512] = {};
    DWORD length = ::GetEnvironmentVariableW(L"LUMORA_TEST_SERVICE", buffer, 512);
    if (length == 0 || length >= 512) return std::wstring();
    std::wstring url(buffer, length);
    while (!url.empty() && url.back() == L'/') url.pop_back();
    return url;
}

// Example: prefix "netlib", name "get", process 1234, first call gives "/netlib/1234-1/get". The
// atomic counter keeps calls within one process apart; the process id keeps processes apart.
std::string TestService::UniquePath(const std::string& prefix, const std::string& name) {
    static std::atomic<int> counter{0};
    return "/" + prefix + "/" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++counter) + "/" +
           name;
}

// BaseUrl is read again on each call. When the variable is unset, the result is only the path.
std::wstring TestService::Url(const std::string& path) { return BaseUrl() + Widen(path); }

// Returns true only when the exchange succeeds with status 200; the reply body is ignored.
bool TestService::Script(const std::string& json) {
    int status = 0;
    std::string response;
    return HttpExchange(L"POST", Url("/__control/script"), json, L"application/json", &status, &response) &&
           status == 200;
}

// The path goes into the query string as it is. On any failure the result is empty, which looks
// the same as "no requests recorded".
std::vector<std::string> TestService::Requests(const std::string& path) {
    std::vector<std::string> lines;
    int status = 0;
    std::string response;
    if (!HttpExchange(L"GET", Url("/__requests?path=" + path), std::string(), nullptr, &status, &response) ||
        status != 200)
        return lines;
    // Splits on '\n', skipping empty lines and keeping a last line with no newline, e.g. "a\n\nb"
    // gives {"a", "b"}.
    size_t start = 0;
    while (start < response.size()) {
        size_t end = response.find('\n', start);
        if (end == std::string::npos) end = response.size();
        if (end > start) lines.push_back(response.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace testing_support
