/*
 * File streams through which the 7-Zip library reads an archive and writes extracted items, each
 * wrapping one Windows file handle. Both pass 7-Zip seek origins straight to SetFilePointerEx and
 * turn Windows errors into HRESULTs through LastErrorResult. Read and Write zero processedSize
 * first, so a failing call reports no bytes done. The output stream counts the bytes it writes and
 * has a separate Close, so its owner can set the file time first and see the close error.
 */
#include "config/FileStreams.h"

using sevenzip::Int64;
using sevenzip::UInt32;
using sevenzip::UInt64;

HRESULT LastErrorResult() {
    DWORD error = ::GetLastError();
    // HRESULT_FROM_WIN32(0) is S_OK, so a failed call that left no error code would read as
    // success without this check.
    return error == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(error);
}

namespace {

HRESULT SeekFile(HANDLE file, Int64 offset, UInt32 origin, UInt64* newPosition) {
    // 7-Zip's origins (begin 0, current 1, end 2) equal FILE_BEGIN, FILE_CURRENT and FILE_END, so
    // the origin is passed through unchanged.
    if (origin > sevenzip::kSeekEnd) return STG_E_INVALIDFUNCTION;
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER position;
    position.QuadPart = 0;
    if (!::SetFilePointerEx(file, distance, &position, origin)) return LastErrorResult();
    if (newPosition) *newPosition = static_cast<UInt64>(position.QuadPart);
    return S_OK;
}

}  // namespace

// ---------------------------------------------------------------------------

bool CInFileStream::Open(const std::wstring& path) {
    file_.reset(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    return file_.valid();
}

void* CInFileStream::FindInterface(REFIID iid) {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, sevenzip::kIidSequentialInStream) ||
        IsEqualIID(iid, sevenzip::kIidInStream))
        return static_cast<sevenzip::IInStream*>(this);
    if (IsEqualIID(iid, sevenzip::kIidStreamGetSize)) return static_cast<sevenzip::IStreamGetSize*>(this);
    return nullptr;
}

HRESULT CInFileStream::Read(void* data, UInt32 size, UInt32* processedSize) {
    if (processedSize) *processedSize = 0;
    if (!file_) return E_FAIL;
    // A zero-byte request succeeds without touching data, so a null buffer is accepted only in
    // that case.
    if (size == 0) return S_OK;
    if (!data) return E_POINTER;
    DWORD read = 0;
    // A read at end of file succeeds with read = 0, which tells the library that the stream has
    // ended.
    if (!::ReadFile(file_.get(), data, size, &read, nullptr)) return LastErrorResult();
    if (processedSize) *processedSize = read;
    return S_OK;
}

HRESULT CInFileStream::Seek(Int64 offset, UInt32 seekOrigin, UInt64* newPosition) {
    if (!file_) return E_FAIL;
    return SeekFile(file_.get(), offset, seekOrigin, newPosition);
}

HRESULT CInFileStream::GetSize(UInt64* size) {
    if (!size) return E_POINTER;
    LARGE_INTEGER length;
    if (!file_ || !::GetFileSizeEx(file_.get(), &length)) return file_ ? LastErrorResult() : E_FAIL;
    *size = static_cast<UInt64>(length.QuadPart);
    return S_OK;
}

// ---------------------------------------------------------------------------

bool COutFileStream::Create(const std::wstring& path) {
    file_.reset(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    // The count starts again, so it covers only the newly created file.
    bytesWritten_ = 0;
    return file_.valid();
}

HRESULT COutFileStream::SetModificationTime(const FILETIME& time) {
    if (!file_) return E_FAIL;
    return ::SetFileTime(file_.get(), nullptr, nullptr, &time) ? S_OK : LastErrorResult();
}

HRESULT COutFileStream::Close() {
    // After a close, file_ is empty, so a second Close returns S_OK.
    if (!file_) return S_OK;
    // release() takes the handle out of file_ before CloseHandle, so the close error can be
    // returned to the caller.
    HANDLE handle = file_.release();
    return ::CloseHandle(handle) ? S_OK : LastErrorResult();
}

void* COutFileStream::FindInterface(REFIID iid) {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, sevenzip::kIidSequentialOutStream) ||
        IsEqualIID(iid, sevenzip::kIidOutStream))
        return static_cast<sevenzip::IOutStream*>(this);
    return nullptr;
}

HRESULT COutFileStream::Write(const void* data, UInt32 size, UInt32* processedSize) {
    if (processedSize) *processedSize = 0;
    if (!file_) return E_FAIL;
    if (size == 0) return S_OK;
    if (!data) return E_POINTER;
    DWORD written = 0;
    if (!::WriteFile(file_.get(), data, size, &written, nullptr)) return LastErrorResult();
    bytesWritten_ += written;
    if (processedSize) *processedSize = written;
    return S_OK;
}

HRESULT COutFileStream::Seek(Int64 offset, UInt32 seekOrigin, UInt64* newPosition) {
    if (!file_) return E_FAIL;
    return SeekFile(file_.get(), offset, seekOrigin, newPosition);
}

// Truncating or extending needs the file pointer at newSize, so the current position is saved
// first and restored afterwards. For example, at position 10, SetSize(40) leaves a 40-byte file
// with the pointer back at 10.
HRESULT COutFileStream::SetSize(UInt64 newSize) {
    if (!file_) return E_FAIL;
    LARGE_INTEGER current;
    current.QuadPart = 0;
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    if (!::SetFilePointerEx(file_.get(), zero, &current, FILE_CURRENT)) return LastErrorResult();
    LARGE_INTEGER target;
    target.QuadPart = static_cast<LONGLONG>(newSize);
    if (!::SetFilePointerEx(file_.get(), target, nullptr, FILE_BEGIN) || !::SetEndOfFile(file_.get()))
        return LastErrorResult();
    // Keep the write position where it was.
    return ::SetFilePointerEx(file_.get(), current, nullptr, FILE_BEGIN) ? S_OK : LastErrorResult();
}
