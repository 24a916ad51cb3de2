#include "base/SmartLogger.h"

#include <windows.h>
#include <shlobj.h>
#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <locale.h>

#include "base/FileIdentity.h"
#include "base/PathUtil.h"


namespace {

constexpr unsigned kFallbackCodePage = 936;

// Converts to the runtime locale's code page, writing each line feed as CR LF,
// as a text-mode stream of the runtime library would.
std::string ToTextModeBytes(const std::wstring& text) {
    unsigned codePage = ___lc_codepage_func();
    if (codePage == 0) codePage = kFallbackCodePage;
    // One UTF-16 unit never takes more than 4 bytes, CR included for a line feed.
    std::string out(text.size() * 4 + 1, '\0');
    int converted = text.empty() ? 0
                                 : ::WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()),
                                                         &out[0], static_cast<int>(out.size()), nullptr, nullptr);
    if (converted <= 0) return std::string();
    out.resize(static_cast<size_t>(converted));
    size_t feeds = static_cast<size_t>(std::count(out.begin(), out.end(), '\n'));
    if (feeds == 0) return out;
    std::string withReturns;
    withReturns.reserve(out.size() + feeds);
    for (char c : out) {
        if (c == '\n') withReturns.push_back('\r');
        withReturns.push_back(c);
    }
    return withReturns;
}

// Constructs the process logger during static initialisation.
CSmartLogger& g_processLogger = CSmartLogger::Process();

}  // namespace

std::wstring LogTimeStamp() {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    // Lines come in bursts within one second: format each second once per thread.
    thread_local SYSTEMTIME cachedTime = {};
    thread_local wchar_t cachedStamp[32] = {};
    if (now.wSecond != cachedTime.wSecond || now.wMinute != cachedTime.wMinute || now.wHour != cachedTime.wHour ||
        now.wDay != cachedTime.wDay || now.wMonth != cachedTime.wMonth || now.wYear != cachedTime.wYear ||
        cachedStamp[0] == L'\0') {
        _snwprintf(cachedStamp, 32, L"%04d-%02d-%02d %02d:%02d:%02d ", now.wYear, now.wMonth, now.wDay, now.wHour,
                   now.wMinute, now.wSecond);
        cachedStamp[31] = L'\0';
        cachedTime = now;
    }
    return cachedStamp;
}

CSmartLogger::CSmartLogger() = default;
CSmartLogger::~CSmartLogger() = default;

CSmartLogger& CSmartLogger::Process() {
    static CSmartLogger logger;
    return logger;
}

void CSmartLogger::SetLogPath(const std::wstring& path) {
    _BaseModule::CAutoLocker hold(lock_);
    file_.reset();
    appendLock_.reset();
    lastLockWaitRanOut_ = false;
    path_ = path;
    filePath_ = path;
    refusalNote_.clear();
    sizeCheckPending_ = !path_.empty() && !ApplySizeRule();
}

void CSmartLogger::OmitHeader() {
    _BaseModule::CAutoLocker hold(lock_);
    headerPending_ = 0;
}

std::wstring CSmartLogger::CurrentFile() const {
    _BaseModule::CAutoLocker hold(lock_);
    return filePath_;
}

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr int kFreshNameAttempts = 10;

unsigned long long HandleSize(HANDLE file) {
    LARGE_INTEGER size;
    return ::GetFileSizeEx(file, &size) ? static_cast<unsigned long long>(size.QuadPart) : 0;
}

// The final path the log file must have: its folder's final path and its own name.
std::wstring ExpectedFinalPath(const std::wstring& file) {
    std::wstring folder = fileid::FinalPath(path::Parent(file));
    return folder.empty() ? std::wstring() : path::Join(folder, path::FileName(file));
}

// Why the opened entry must not be written or deleted: it leads elsewhere (a
// link followed by the platform), it is a link, or the same bytes have another
// name. Empty when it is a plain file of its own.
std::wstring WhyRefused(HANDLE file, const std::wstring& expectedFinal) {
    if (expectedFinal.empty()) return L"its folder cannot be opened";
    if (!fileid::NamesEntry(file, expectedFinal)) return L"it leads to another file";
    if (fileid::IsReparsePointHandle(file)) return L"it is a link";
    if (fileid::LinkCount(file) > 1) return L"it has another name (hard link)";
    return std::wstring();
}

// Opens `file` for `access` without creating or writing anything through a
// link: an existing entry is opened as itself and checked; a missing one is
// created as a new file only (a planted dangling link makes that fail).
win::UniqueFile OpenChecked(const std::wstring& file, DWORD access, DWORD share, std::wstring& why) {
    why.clear();
    std::wstring expected = ExpectedFinalPath(file);
    win::UniqueFile handle;
    // Twice: another process may create the file between the two opens.
    for (int attempt = 0; attempt < 2 && !handle; ++attempt) {
        handle.reset(::CreateFileW(file.c_str(), access, share, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (handle || ::GetLastError() != ERROR_FILE_NOT_FOUND) break;
        handle.reset(::CreateFileW(file.c_str(), access, share, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (handle || ::GetLastError() != ERROR_FILE_EXISTS) break;
    }
    // A name that exists but cannot be found when opened: a link to nothing.
    if (!handle && ::GetLastError() == ERROR_FILE_EXISTS) why = L"a name that cannot be opened is in its place";
    if (!handle) return handle;
    why = WhyRefused(handle.get(), expected);
    if (!why.empty()) handle.reset();
    return handle;
}

std::wstring RandomTag() {
    GUID guid = {};
    ::CoCreateGuid(&guid);
    wchar_t tag[16];
    _snwprintf(tag, 16, L"%08lX", static_cast<unsigned long>(guid.Data1 ^ ::GetTickCount()));
    tag[15] = L'\0';
    return tag;
}

// Renames a refused log out of the way when that moves only its own name: a
// hard link, or a link the platform opens as itself. True when the name is free.
bool SetAside(const std::wstring& file, std::wstring& asidePath) {
    std::wstring expected = ExpectedFinalPath(file);
    win::UniqueFile handle(::CreateFileW(file.c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle || expected.empty() || !fileid::NamesEntry(handle.get(), expected)) return false;
    for (int attempt = 0; attempt < kFreshNameAttempts; ++attempt) {
        asidePath = file + L"." + RandomTag() + L".refused";
        if (fileid::RenameByHandle(handle.get(), asidePath)) return true;
    }
    return false;
}

// A new file beside `file` ("name.<tag>.log"), created as new only.
win::UniqueFile CreateFreshBeside(const std::wstring& file, std::wstring& freshPath) {
    std::wstring stem = file;
    size_t dot = stem.find_last_of(L'.');
    if (dot != std::wstring::npos && dot > stem.find_last_of(L'\\') + 1) stem.resize(dot);
    for (int attempt = 0; attempt < kFreshNameAttempts; ++attempt) {
        freshPath = stem + L"." + RandomTag() + L".log";
        win::UniqueFile handle(::CreateFileW(freshPath.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                             nullptr));
        if (handle) return handle;
    }
    freshPath.clear();
    return win::UniqueFile();
}

}  // namespace

bool CSmartLogger::ApplySizeRule() {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(filePath_.c_str(), GetFileExInfoStandard, &data)) return true;
    unsigned long long size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    if (size <= kMaxFileSize) return true;

    // Nobody else has it open: delete it, checked on the handle (the size seen
    // above may be a link's target, which is never ours to delete).
    file_.reset();
    std::wstring why;
    {
        win::UniqueFile sole = OpenChecked(filePath_, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 0, why);
        if (sole) {
            if (HandleSize(sole.get()) > kMaxFileSize) fileid::DeleteByHandle(sole.get());
            return true;
        }
        if (!why.empty()) return true;  // refused: set aside when it is opened for writing
        if (::GetLastError() != ERROR_SHARING_VIOLATION) return false;
    }
    // Another process writes it: empty it in place under the append lock, so
    // that process keeps appending to the same file.
    if (!OpenFile()) return false;
    if (!AcquireAppendLock()) return false;
    bool emptied = true;
    if (HandleSize(file_.get()) > kMaxFileSize) {
        LARGE_INTEGER zero = {};
        emptied = ::SetFilePointerEx(file_.get(), zero, nullptr, FILE_BEGIN) && ::SetEndOfFile(file_.get());
    }
    appendLock_->Release();
    return emptied;
}

size_t CSmartLogger::AddLine(const std::wstring& text) {
    _BaseModule::CAutoLocker hold(lock_);
    std::wstring line = LogTimeStamp() + text;
    if (!text.empty() && text.back() != L'\n') line.push_back(L'\n');
    pending_.push_back(std::move(line));
    size_t count = pending_.size();
    if (count > kMaxPendingLines) Flush();
    return count;
}

bool CSmartLogger::OpenFile() {
    std::wstring directory = path::Parent(path_);
    if (!directory.empty() && !path::DirectoryExists(directory))
        ::SHCreateDirectoryExW(nullptr, directory.c_str(), nullptr);
    if (!directory.empty() && !path::DirectoryExists(directory)) return false;
    std::wstring why;
    file_ = OpenChecked(filePath_, GENERIC_WRITE | FILE_READ_ATTRIBUTES, kShareAll, why);
    if (!file_ && !why.empty()) {
        // Never written through: the refused name is set aside when only its
        // own name moves, and the lines go to a fresh file otherwise.
        std::wstring refused = filePath_, aside, fresh;
        std::wstring again;
        if (SetAside(refused, aside)) file_ = OpenChecked(refused, GENERIC_WRITE | FILE_READ_ATTRIBUTES, kShareAll, again);
        if (file_) {
            refusalNote_ = L"log file " + refused + L" refused (" + why + L"), set aside as " + aside + L"\n";
        } else {
            file_ = CreateFreshBeside(refused, fresh);
            if (!file_) return false;
            filePath_ = fresh;
            refusalNote_ = L"log file " + refused + L" refused (" + why + L"), writing to " + fresh + L"\n";
        }
        appendLock_.reset();
    }
    if (!file_) return false;
    if (!appendLock_) appendLock_ = std::make_unique<CCrossProcessLock>(filePath_);
    return true;
}

bool CSmartLogger::AcquireAppendLock() {
    if (!appendLock_) return false;
    // Serialise every write; a holder that does not let go costs one full wait,
    // then short ones until the lock is taken again.
    bool locked = appendLock_->Acquire(lastLockWaitRanOut_ ? kAppendLockRetryWaitMs : kAppendLockWaitMs);
    lastLockWaitRanOut_ = !locked;
    return locked;
}

bool CSmartLogger::AppendToFile(const std::string& bytes) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!file_ && !OpenFile()) return false;
        // Writers of the same log, in this or another process, take the append
        // lock around "seek to the end, write", so no line overwrites another.
        // A writer that cannot get it in time writes anyway.
        bool locked = AcquireAppendLock();
        LARGE_INTEGER zero = {};
        DWORD written = 0;
        bool ok = ::SetFilePointerEx(file_.get(), zero, nullptr, FILE_END) &&
                  ::WriteFile(file_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size();
        if (locked) appendLock_->Release();
        if (ok) return true;
        // The kept handle went stale (file deleted or replaced): reopen once.
        file_.reset();
    }
    return false;
}

int CSmartLogger::Flush() {
    _BaseModule::CAutoLocker hold(lock_);
    if (path_.empty()) return 0;

    int result = 0;
    if (sizeCheckPending_) sizeCheckPending_ = !ApplySizeRule();
    if (!file_) OpenFile();
    std::wstring batch;
    if (headerPending_)
        batch = L"\r\n================== Start Log:" + LogTimeStamp() + L" ==================\n";
    if (!refusalNote_.empty()) batch += LogTimeStamp() + refusalNote_;
    for (const std::wstring& line : pending_) batch += line;
    if (AppendToFile(ToTextModeBytes(batch))) {
        headerPending_ = 0;
        refusalNote_.clear();
        result = 1;
    }
    // Lines that could not be written are dropped, as when the file is unavailable.
    pending_.clear();
    return result;
}

void CSmartLogger::WriteV(const wchar_t* format, va_list args) {
    if (format == nullptr) return;
    wchar_t message[kMaxMessageChars + 1];
    int length = _vsnwprintf(message, kMaxMessageChars, format, args);
    if (length < 0 || length > kMaxMessageChars) return;
    message[length] = L'\0';
    AddLine(std::wstring(message, static_cast<size_t>(length)));
    Flush();
}

void WriteLog(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    CSmartLogger::Process().WriteV(format, args);
    va_end(args);
}
