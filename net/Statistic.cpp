/*
 * Sends usage reports as HTTP GETs whose answers are thrown away. CStatistic, reached through a
 * singleton, keeps the report fields under lock_. ActionUrl fills the empty fields (machine ids,
 * versions, partner id) and expands kUrlTemplate through FillTemplate, and SendUrl swaps in an OEM
 * host that OemConfig decrypts from the registry. Download then either fetches on the caller's
 * thread with a bounded wait (FetchUrl) or hands the URL to a detached ReportThread counted in
 * g_pendingReports, which WaitForPendingReports polls. FetchUrl runs the download on a thread of
 * its own, sharing a reference-counted FetchJob whose bind callback aborts once the waiter gives
 * up or time runs out.
 */
#include "net/Statistic.h"

#include <iphlpapi.h>
#include <urlmon.h>
#include <wininet.h>

#include <cwchar>
#include <memory>
#include <new>
#include <vector>

#include "base/ComObject.h"
#include "base/PathUtil.h"
#include "base/ProductFacts.h"
#include "base/Registry.h"
#include "base/Singleton.h"
#include "base/SystemLibrary.h"
#include "base/WinHandle.h"
#include "net/ServiceHosts.h"
#include "net/TextCodec.h"
#include "sysinfo/AdapterInfoList.h"
#include "sysinfo/MachineId.h"
#include "sysinfo/SystemChecks.h"

namespace statistic {

// FillTemplate replaces each {name} placeholder with the field's text as it stands.
const wchar_t kUrlTemplate[] =
    LUMORA_STATISTICS_BASE L"/tapis?pid={pid}&type={type}&action={action}&appver={ver}&mid={mid}&mid2={mid2}";

namespace {

using UrlDownloadToFileFn = HRESULT(WINAPI*)(LPUNKNOWN, LPCWSTR, LPCWSTR, DWORD, LPBINDSTATUSCALLBACK);
using DeleteUrlCacheEntryFn = BOOL(WINAPI*)(LPCWSTR);
using InternetGetConnectedStateFn = BOOL(WINAPI*)(LPDWORD, DWORD);

void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to) {
    // An empty pattern would match at every position and never advance.
    if (from.empty()) return;
    // The search resumes after the inserted text, so a replacement that contains the pattern is
    // not scanned again.
    for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// One fetch, shared by the thread that runs it and the caller that waits for it.
class FetchJob {
public:
    // The timeout counts from construction, not from the start of the download. The manual-reset
    // event stays signalled, so a wait that begins after Finish still returns at once.
    FetchJob(const std::wstring& url, DWORD timeoutMs)
        : url_(url), timeoutMs_(timeoutMs), start_(::GetTickCount()),
          done_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    FetchJob(const FetchJob&) = delete;
    FetchJob& operator=(const FetchJob&) = delete;

    // The creator holds the first reference and the fetch thread and the bind callback each add
    // one. Whichever side lets go last deletes the job.
    void AddRef() { ::InterlockedIncrement(&refs_); }
    void Release() {
        if (::InterlockedDecrement(&refs_) == 0) delete this;
    }

    const std::wstring& Url() const { return url_; }
    HANDLE Done() const { return done_.get(); }
    bool Valid() const { return done_.valid(); }
    // The caller stopped waiting, or the time is up: the download should end.
    bool ShouldStop() const {
        // The compare-exchange of 0 with 0 is an atomic read. The unsigned tick difference stays
        // correct across the wrap of GetTickCount.
        return ::InterlockedCompareExchange(const_cast<volatile LONG*>(&abandoned_), 0, 0) != 0 ||
               ::GetTickCount() - start_ > timeoutMs_;
    }
    void Abandon() { ::InterlockedExchange(&abandoned_, 1); }
    // The result is stored before the event is set, so the waiter reads it only after it is final.
    void Finish(HRESULT result) {
        result_ = result;
        ::SetEvent(done_.get());
    }
    HRESULT Result() const { return result_; }

private:
    // A private destructor means the only way to delete the job is the last Release.
    ~FetchJob() = default;

    volatile LONG refs_ = 1;
    std::wstring url_;
    DWORD timeoutMs_;
    DWORD start_;
    volatile LONG abandoned_ = 0;
    HRESULT result_ = E_FAIL;
    win::UniqueHandle done_;
};

// Aborts the download at its next progress report once the job should stop.
// The download function reports no progress while a server stalls, which is
// why the caller's wait is bounded separately.
class CBoundedBindCallback final : public ComObject<IBindStatusCallback> {
public:
    // The callback holds its own job reference, which its destructor releases.
    explicit CBoundedBindCallback(FetchJob* job) : job_(job) { job_->AddRef(); }

    HRESULT STDMETHODCALLTYPE OnStartBinding(DWORD, IBinding*) override { return Continue(); }
    HRESULT STDMETHODCALLTYPE GetPriority(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnLowResource(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnProgress(ULONG, ULONG, ULONG, LPCWSTR) override { return Continue(); }
    HRESULT STDMETHODCALLTYPE OnStopBinding(HRESULT, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetBindInfo(DWORD*, BINDINFO*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) override { return Continue(); }
    HRESULT STDMETHODCALLTYPE OnObjectAvailable(REFIID, IUnknown*) override { return S_OK; }

private:
    ~CBoundedBindCallback() override { job_->Release(); }
    // Only IUnknown and IBindStatusCallback are answered; any other id gets null.
    void* FindInterface(REFIID iid) override {
        if (iid == IID_IUnknown || iid == IID_IBindStatusCallback) return static_cast<IBindStatusCallback*>(this);
        return nullptr;
    }
    // Returning E_ABORT from a progress or data report makes the download end with a failure.
    HRESULT Continue() const { return job_->ShouldStop() ? E_ABORT : S_OK; }

    FetchJob* job_;
};

void ForgetCachedCopy(const std::wstring& url) {
    // Every report must reach the server, and a report's URL repeats whenever
    // an action does: no copy of an earlier answer may stand in for it.
    if (auto forget = win::SystemFunction<DeleteUrlCacheEntryFn>(L"wininet.dll", "DeleteUrlCacheEntryW"))
        forget(url.c_str());
}

// The answer goes to a private temporary file that is deleted at once: reports
// are fire-and-forget. URLDownloadToCacheFileW is not used: Wine's names the
// cache file after the URL's "extension" (from the last dot on, "/" and "?"
// included), which fails for a dotted host and crashes for long URLs.
HRESULT DownloadAndDiscard(FetchJob* job) {
    // The function is looked up at run time, and its absence yields E_NOTIMPL.
    auto download = win::SystemFunction<UrlDownloadToFileFn>(L"urlmon.dll", "URLDownloadToFileW");
    if (download == nullptr) return E_NOTIMPL;
    std::wstring folder = path::TempDirectory();
    wchar_t file[MAX_PATH] = {};
    // With 0 as the unique number the call creates an empty file, so DeleteFileW runs on every
    // path after this point.
    if (::GetTempFileNameW(folder.c_str(), L"lst", 0, file) == 0) return HRESULT_FROM_WIN32(::GetLastError());
    auto* callback = new (std::nothrow) CBoundedBindCallback(job);
    HRESULT result = E_OUTOFMEMORY;
    if (callback != nullptr) {
        // The cache entry is dropped before the download and again after it, so the next report
        // with the same URL goes to the server as well.
        ForgetCachedCopy(job->Url());
        result = download(nullptr, job->Url().c_str(), file, 0, callback);
        ForgetCachedCopy(job->Url());
        callback->Release();
    }
    ::DeleteFileW(file);
    return result;
}

DWORD WINAPI FetchThread(void* parameter) {
    FetchJob* job = static_cast<FetchJob*>(parameter);
    HRESULT result = E_FAIL;
    {
        // The apartment ends before Finish, so COM is uninitialised on this thread before the
        // waiter wakes.
        win::ComApartment apartment(COINIT_APARTMENTTHREADED);
        result = DownloadAndDiscard(job);
    }
    job->Finish(result);
    // Drops the thread's reference; the job survives if the waiter still holds its own.
    job->Release();
    return 0;
}

// Asynchronous report threads still running.
volatile LONG g_pendingReports = 0;

// Owned by ReportThread once the thread starts.
struct ReportJob {
    std::wstring url;
    DWORD timeoutMs;
};

// Declared ahead because ReportThread uses it before its definition.
bool IsOnlineNow();

DWORD WINAPI ReportThread(void* parameter) {
    std::unique_ptr<ReportJob> job(static_cast<ReportJob*>(parameter));
    // An empty (truncated) URL or an offline machine sends nothing; the count still goes down.
    if (!job->url.empty() && IsOnlineNow()) FetchUrl(job->url, job->timeoutMs);
    // The job is freed before the count drops, so zero pending means every job's memory is gone.
    job.reset();
    ::InterlockedDecrement(&g_pendingReports);
    return 0;
}

bool HasGatewayNow() {
    CAdapterInfoList adapters;
    if (!adapters.Load()) return false;
    for (const IP_ADAPTER_INFO* adapter = adapters.First(); adapter != nullptr; adapter = adapter->Next) {
        // Any adapter with a non-empty first gateway address counts as a connection.
        if (adapter->GatewayList.IpAddress.String[0] != '\0') return true;
    }
    return false;
}

bool IsOnlineNow() {
    auto connectedState =
        win::SystemFunction<InternetGetConnectedStateFn>(L"wininet.dll", "InternetGetConnectedState");
    DWORD flags = 0;
    // A modem, LAN or proxy flag is enough. Without the function, or without such a flag, the
    // gateway check decides.
    if (connectedState != nullptr && connectedState(&flags, 0) &&
        (flags & (INTERNET_CONNECTION_MODEM | INTERNET_CONNECTION_LAN | INTERNET_CONNECTION_PROXY)) != 0)
        return true;
    return HasGatewayNow();
}

}  // namespace

// A placeholder missing from the template, such as {modver} in kUrlTemplate, leaves the URL
// unchanged.
std::wstring FillTemplate(const std::wstring& urlTemplate, const ReportFields& fields) {
    std::wstring url = urlTemplate;
    ReplaceAll(url, L"{type}", fields.type);
    ReplaceAll(url, L"{action}", fields.action);
    ReplaceAll(url, L"{ver}", fields.ver);
    ReplaceAll(url, L"{modver}", fields.modver);
    ReplaceAll(url, L"{mid}", fields.mid);
    ReplaceAll(url, L"{mid2}", fields.mid2);
    ReplaceAll(url, L"{pid}", fields.pid);
    return url;
}

bool FetchUrl(const std::wstring& url, DWORD timeoutMs) {
    // An empty URL or a zero timeout fails at once, without starting a thread.
    if (url.empty() || timeoutMs == 0) return false;
    auto* job = new (std::nothrow) FetchJob(url, timeoutMs);
    if (job == nullptr) return false;
    if (!job->Valid()) {
        job->Release();
        return false;
    }
    job->AddRef();  // the thread's reference
    win::UniqueHandle thread(::CreateThread(nullptr, 0, FetchThread, job, 0, nullptr));
    if (!thread) {
        // Drops the thread's reference that was never handed over; the next line drops the
        // creator's.
        job->Release();
        job->Release();
        return false;
    }
    // A single-threaded apartment keeps serving COM calls and sent messages
    // while it waits; other threads simply wait.
    HANDLE done = job->Done();
    DWORD index = 0;
    // A thread without COM gets CO_E_NOTINITIALIZED and falls back to a plain wait.
    // RPC_S_CALLPENDING stands for a timeout in both paths.
    HRESULT waited = ::CoWaitForMultipleHandles(0, timeoutMs, 1, &done, &index);
    if (waited == CO_E_NOTINITIALIZED)
        waited = ::WaitForSingleObject(done, timeoutMs) == WAIT_OBJECT_0 ? S_OK : RPC_S_CALLPENDING;
    bool finished = waited == S_OK && index == 0;
    bool fetched = finished && job->Result() >= 0;
    // The thread keeps running; its callback sees the flag at the next report and aborts, and the
    // thread's Release frees the job if it is last.
    if (!finished) job->Abandon();
    job->Release();
    return fetched;
}

}  // namespace statistic

// ---- OemConfig ---------------------------------------------------------------

void OemConfig::Load(HKEY root, const std::wstring& productKey) {
    // Earlier state is cleared first, so a repeated Load never mixes values from two reads.
    oem_ = false;
    values_.clear();
    std::wstring flag = registry::ReadString(root, productKey.c_str(), product::kOemFlagValue, 260, KEY_WOW64_32KEY);
    // Only the exact text "1" marks an OEM install; anything else leaves the map empty.
    if (!text::EqualsNoCase(flag, L"1")) return;
    oem_ = true;

    win::UniqueRegKey key;
    std::wstring configKey = productKey + L"\\oemconfig";
    if (::RegOpenKeyExW(root, configKey.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, key.put()) != ERROR_SUCCESS)
        return;

    constexpr DWORD kMaxNameChars = 4096;
    constexpr DWORD kMaxDataBytes = 8192;
    // One extra slot for the terminator, since RegEnumValueW counts the name without it.
    std::vector<wchar_t> name(kMaxNameChars + 1);
    std::vector<BYTE> data(kMaxDataBytes);
    for (DWORD index = 0;; ++index) {
        // Sizes are reset every pass because RegEnumValueW overwrites them with the lengths it
        // found.
        DWORD nameChars = kMaxNameChars + 1;
        DWORD type = 0;
        DWORD size = kMaxDataBytes;
        LONG result = ::RegEnumValueW(key.get(), index, name.data(), &nameChars, nullptr, &type, data.data(), &size);
        // Moves on to the next index, so an over-long value is skipped, not fatal.
        if (result == ERROR_MORE_DATA) continue;  // name or data too long: skipped
        // ERROR_NO_MORE_ITEMS, like any other error, ends the scan.
        if (result != ERROR_SUCCESS) break;
        if (type != REG_SZ && type != REG_EXPAND_SZ) continue;
        // Only whole UTF-16 text that carries its terminator.
        if (size != 0 && (size % sizeof(wchar_t) != 0 ||
                          reinterpret_cast<const wchar_t*>(data.data())[size / sizeof(wchar_t) - 1] != L'\0'))
            continue;
        const wchar_t* text = reinterpret_cast<const wchar_t*>(data.data());
        // wcsnlen stops at the first terminator inside the data; zero bytes give an empty value.
        std::wstring cipherValue(text, size == 0 ? 0 : wcsnlen(text, size / sizeof(wchar_t)));
        std::wstring plainName = DecryptTextW(std::wstring(name.data(), nameChars), kOemConfigKey);
        std::wstring plainValue = DecryptTextW(cipherValue, kOemConfigKey);
        // Entries whose name or value decrypts to empty are dropped, and a later duplicate name
        // overwrites an earlier one.
        if (!plainName.empty() && !plainValue.empty()) values_[plainName] = plainValue;
    }
}

// The pointer points into values_ and stays valid until the next Load.
const std::wstring* OemConfig::Find(const std::wstring& name) const {
    auto found = values_.find(name);
    return found != values_.end() ? &found->second : nullptr;
}

std::wstring ApplyOemHostOverride(const OemConfig& oem, const std::wstring& url) {
    if (!oem.IsOem()) return url;
    const std::wstring* host = oem.Find(L"statis");
    if (host == nullptr) return url;
    size_t scheme = url.find(L"://");
    if (scheme == std::wstring::npos) return url;
    size_t start = scheme + 3;
    size_t end = url.find(L'/', start);
    std::wstring current = url.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    // Searching from index 1 keeps a colon at the very start from cutting the host to nothing.
    size_t port = current.find(L':', 1);
    if (port != std::wstring::npos) current.resize(port);
    std::wstring result = url;
    statistic::ReplaceAll(result, current, *host);
    return result;
}

// ---- CStatistic -----------------------------------------------------------------

CStatistic::CStatistic() : oem_(product::kProductCode) { oem_.Load(HKEY_LOCAL_MACHINE, product::kAppPathsKey); }

CStatistic* CStatistic::Instance() { return CSingletonT<CStatistic>::Instance(); }

bool CStatistic::SendUrl(const wchar_t* url, bool synchronous) {
    if (url == nullptr) return false;
    std::wstring target = ApplyOemHostOverride(oem_, url);
    // A synchronous send maps to a non-asynchronous download.
    return Download(target.c_str(), !synchronous);
}

bool CStatistic::GetFileVersion(const wchar_t* path, wchar_t* out, size_t capacity) {
    return GetFixedFileVersion(path, out, capacity);
}

bool CStatistic::IsOnline() { return statistic::IsOnlineNow(); }

bool CStatistic::HasGateway() { return statistic::HasGatewayNow(); }

bool CStatistic::Download(const wchar_t* url, bool asynchronous) {
    if (url == nullptr) return false;
    // The caller's thread waits up to fetchTimeoutMs_.
    if (!asynchronous) return statistic::FetchUrl(url, fetchTimeoutMs_);

    // The URL is cut to kMaxAsyncUrlChars characters, and the report thread takes ownership of the
    // job.
    auto* job = new (std::nothrow) statistic::ReportJob{std::wstring(url).substr(0, kMaxAsyncUrlChars), fetchTimeoutMs_};
    if (job == nullptr) return false;
    ::InterlockedIncrement(&statistic::g_pendingReports);
    // The report thread runs on its own; nothing waits for it by handle.
    win::UniqueHandle thread(::CreateThread(nullptr, 0, statistic::ReportThread, job, 0, nullptr));
    // The count is undone and the job freed, since no thread will do it.
    if (!thread) {
        ::InterlockedDecrement(&statistic::g_pendingReports);
        delete job;
        return false;
    }
    // The handle closes on return and the thread keeps running.
    return true;
}

void CStatistic::GetMid(wchar_t* out, size_t capacity) { ::GetMid(out, capacity); }

HRESULT CStatistic::GetMid2(wchar_t* out, size_t capacity) { return ::GetMid2(out, capacity); }

void CStatistic::SetUpProduct() {
    SetType(product::kProductCode);
    std::wstring folder = registry::ReadString(HKEY_LOCAL_MACHINE, product::kAppPathsKey, product::kInstallDirValue,
                                               kFieldChars, KEY_WOW64_32KEY);
    // Without an existing install folder ver_ stays as it is; FillEmptyFields later takes the
    // version from the module's own folder.
    if (!folder.empty() && path::DirectoryExists(folder))
        SetVer(path::Join(folder, product::kMainExecutable).c_str());
}

void CStatistic::SetType(const wchar_t* type) {
    _BaseModule::CAutoLocker hold(lock_);
    type_ = type != nullptr ? type : L"";
}

// The version is read outside the lock and only stored under it; a failed read clears ver_.
void CStatistic::SetVer(const wchar_t* path) {
    wchar_t version[kFieldChars] = {};
    bool found = path != nullptr && GetFileVersion(path, version, kFieldChars);
    _BaseModule::CAutoLocker hold(lock_);
    ver_ = found ? version : L"";
}

// Runs with lock_ held by ActionUrl. Each field is filled only while empty, so a failed lookup is
// tried again on the next action.
void CStatistic::FillEmptyFields() {
    wchar_t buffer[kFieldChars];
    if (mid_.empty()) {
        buffer[0] = L'\0';
        GetMid(buffer, kFieldChars);
        // Set even when GetMid writes nothing, because the buffer was reset first.
        mid_ = buffer;
    }
    if (mid2_.empty()) {
        buffer[0] = L'\0';
        if (SUCCEEDED(GetMid2(buffer, kFieldChars))) mid2_ = buffer;
    }
    if (ver_.empty()) {
        std::wstring product = path::Join(path::ModuleDirectory(), product::kMainExecutable);
        buffer[0] = L'\0';
        if (GetFileVersion(product.c_str(), buffer, kFieldChars)) ver_ = buffer;
    }
    if (pid_.empty())
        pid_ = registry::ReadString(HKEY_CURRENT_USER, product::kProductUserKey, product::kPartnerIdValue, kFieldChars);
    if (modver_.empty()) {
        std::wstring self = path::ModulePath();
        buffer[0] = L'\0';
        if (GetFileVersion(self.c_str(), buffer, kFieldChars)) modver_ = buffer;
    }
}

// No action, or no type set through SetType or SetUpProduct, gives an empty URL, which SendAction
// treats as failure. Fields are copied under the lock and the URL is built outside it; extra is
// appended unchanged.
std::wstring CStatistic::ActionUrl(const wchar_t* action, const wchar_t* extra) {
    if (action == nullptr || *action == L'\0') return std::wstring();
    statistic::ReportFields fields;
    {
        _BaseModule::CAutoLocker hold(lock_);
        if (type_.empty()) return std::wstring();
        FillEmptyFields();
        fields = {type_, action, ver_, modver_, mid_, mid2_, pid_};
    }
    std::wstring url = statistic::FillTemplate(statistic::kUrlTemplate, fields);
    if (extra != nullptr) url += extra;
    return url;
}

bool CStatistic::SendAction(const wchar_t* action, const wchar_t* extra, bool synchronous) {
    std::wstring url = ActionUrl(action, extra);
    if (url.empty()) return false;
    return SendUrl(url.c_str(), synchronous);
}

bool CStatistic::WaitForPendingReports(DWORD timeoutMs) {
    DWORD start = ::GetTickCount();
    // Polls every 10 ms; a zero timeout returns false at once while any report is still running.
    while (::InterlockedCompareExchange(&statistic::g_pendingReports, 0, 0) != 0) {
        if (::GetTickCount() - start >= timeoutMs) return false;
        ::Sleep(10);
    }
    return true;
}
