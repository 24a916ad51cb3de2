/*
 * Callbacks the 7-Zip library calls while it opens and extracts an archive. The open callback only
 * answers a password request: it refuses with E_ABORT and records that one was asked. During
 * extraction the library calls GetStream for an item, then PrepareOperation, writes into the
 * returned stream, and ends with SetOperationResult. Per-item state that GetStream fills (paths,
 * attributes, time, open file) is read back in SetOperationResult, so each item depends on that
 * order of calls. An item's path is checked against the output folder before any folder or file is
 * created for it.
 */
#include "config/ArchiveCallbacks.h"

#include <oleauto.h>

#include "base/PathUtil.h"
#include "base/SmartLogger.h"

using sevenzip::Int32;
using sevenzip::UInt32;
using sevenzip::UInt64;

namespace {

// The name given to an item that has no stored path.
constexpr wchar_t kUnnamedItem[] = L"[Content]";

// Attributes that may be given to an extracted file or folder; the archive's
// other bits (Unix mode, directory, reparse) are not applied.
constexpr DWORD kApplicableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                        FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY |
                                        FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Owns one PROPVARIANT, initialised on construction and cleared on destruction, so a BSTR that the
// library returns is freed. put() clears the old value before it hands out the pointer, so one
// object can serve several GetProperty calls without leaking an earlier value.
class PropVariant {
public:
    PropVariant() { ::PropVariantInit(&value_); }
    ~PropVariant() { ::PropVariantClear(&value_); }
    // Copying is deleted because two copies would clear the same BSTR twice.
    PropVariant(const PropVariant&) = delete;
    PropVariant& operator=(const PropVariant&) = delete;
    PROPVARIANT* put() {
        ::PropVariantClear(&value_);
        return &value_;
    }
    const PROPVARIANT& get() const { return value_; }
    VARTYPE type() const { return value_.vt; }

private:
    PROPVARIANT value_;
};

// Creates every folder of `relative` (separated by backslashes) below `base`.
void CreateFolders(const std::wstring& base, const std::wstring& relative) {
    for (size_t at = relative.find(L'\\'); at != std::wstring::npos; at = relative.find(L'\\', at + 1))
        ::CreateDirectoryW((base + relative.substr(0, at)).c_str(), nullptr);
}

}  // namespace

bool IsContainedItemPath(const std::wstring& itemPath) {
    // WhyUnsafeRelativePath gives an empty text when it has nothing to object to, and any reason
    // it returns refuses the item.
    return path::WhyUnsafeRelativePath(itemPath, false).empty();
}

// ---------------------------------------------------------------------------

void* CArchiveOpenCallback::FindInterface(REFIID iid) {
    // IUnknown maps to the IArchiveOpenCallback base, so every query for IUnknown gives the same
    // pointer.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, sevenzip::kIidArchiveOpenCallback))
        return static_cast<sevenzip::IArchiveOpenCallback*>(this);
    if (IsEqualIID(iid, sevenzip::kIidCryptoGetTextPassword))
        return static_cast<sevenzip::ICryptoGetTextPassword*>(this);
    return nullptr;
}

// Progress is ignored, and S_OK lets opening go on.
HRESULT CArchiveOpenCallback::SetTotal(const UInt64*, const UInt64*) { return S_OK; }
HRESULT CArchiveOpenCallback::SetCompleted(const UInt64*, const UInt64*) { return S_OK; }

// Refusing the password makes Open fail. passwordAsked_ lets the caller log an encrypted archive
// differently from an unreadable one.
HRESULT CArchiveOpenCallback::CryptoGetTextPassword(BSTR* password) {
    if (password) *password = nullptr;
    passwordAsked_ = true;
    return E_ABORT;
}

// ---------------------------------------------------------------------------

CArchiveExtractCallback::CArchiveExtractCallback(sevenzip::IInArchive* archive, const std::wstring& outputFolder)
    : archive_(win::ComPtr<sevenzip::IInArchive>::AddRefOf(archive)), outputFolder_(outputFolder) {}

// IUnknown and progress queries get the IArchiveExtractCallback pointer, so each identity query
// gives one pointer.
void* CArchiveExtractCallback::FindInterface(REFIID iid) {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, sevenzip::kIidProgress) ||
        IsEqualIID(iid, sevenzip::kIidArchiveExtractCallback))
        return static_cast<sevenzip::IArchiveExtractCallback*>(this);
    if (IsEqualIID(iid, sevenzip::kIidCryptoGetTextPassword))
        return static_cast<sevenzip::ICryptoGetTextPassword*>(this);
    return nullptr;
}

HRESULT CArchiveExtractCallback::SetTotal(UInt64) { return S_OK; }
HRESULT CArchiveExtractCallback::SetCompleted(const UInt64*) { return S_OK; }

HRESULT CArchiveExtractCallback::GetStream(UInt32 index, sevenzip::ISequentialOutStream** outStream,
                                           Int32 askExtractMode) {
    // Every piece of per-item state is reset first, so an early return leaves nothing from the
    // previous item for SetOperationResult to apply.
    if (outStream) *outStream = nullptr;
    outFile_.reset();
    index_ = index;
    itemPath_.clear();
    fullPath_.clear();
    isDirectory_ = false;
    attributesKnown_ = false;
    modificationTimeKnown_ = false;
    if (!archive_) return E_FAIL;

    PropVariant property;
    // kpidPath may be a BSTR or empty, and any other type is refused with E_FAIL.
    HRESULT hr = archive_->GetProperty(index, sevenzip::kpidPath, property.put());
    if (FAILED(hr)) return hr;
    if (property.type() == VT_BSTR) {
        BSTR path = property.get().bstrVal;
        // The copy uses SysStringLen for its length, and a null BSTR counts as an empty text.
        itemPath_.assign(path ? path : L"", path ? ::SysStringLen(path) : 0);
        // The library reports a nameless item as an empty text.
        if (itemPath_.empty()) itemPath_ = kUnnamedItem;
    } else if (property.type() == VT_EMPTY) {
        itemPath_ = kUnnamedItem;
    } else {
        return E_FAIL;
    }
    // Slashes become backslashes, so CreateFolders sees one separator: a/b.txt becomes a\b.txt.
    for (wchar_t& c : itemPath_)
        if (c == L'/') c = L'\\';

    // In test or skip mode only the path is kept, for the log in SetOperationResult. outStream
    // stays null, so nothing is written.
    if (askExtractMode != sevenzip::kExtract) return S_OK;
    if (!outStream) return E_POINTER;

    // A missing attribute or time leaves its known flag false, so SetOperationResult leaves that
    // property of the file as it was created.
    hr = archive_->GetProperty(index, sevenzip::kpidAttrib, property.put());
    if (FAILED(hr)) return hr;
    if (property.type() == VT_UI4) {
        attributesKnown_ = true;
        attributes_ = property.get().ulVal;
    } else if (property.type() != VT_EMPTY) {
        return E_FAIL;
    }

    hr = archive_->GetProperty(index, sevenzip::kpidIsDir, property.put());
    if (FAILED(hr)) return hr;
    // Any value other than VARIANT_FALSE counts as a folder.
    if (property.type() == VT_BOOL) isDirectory_ = property.get().boolVal != VARIANT_FALSE;
    else if (property.type() != VT_EMPTY) return E_FAIL;

    hr = archive_->GetProperty(index, sevenzip::kpidMTime, property.put());
    if (FAILED(hr)) return hr;
    if (property.type() == VT_FILETIME) {
        modificationTimeKnown_ = true;
        modificationTime_ = property.get().filetime;
    } else if (property.type() != VT_EMPTY) {
        return E_FAIL;
    }

    // The check runs before any folder is created, so an item such as ..\x or C:\x stops the whole
    // extraction before the disk is touched.
    if (!IsContainedItemPath(itemPath_)) {
        WriteLog(L"archive item [%s] leaves the output folder, extraction stopped", itemPath_.c_str());
        return E_ABORT;
    }

    CreateFolders(outputFolder_, itemPath_);
    // outputFolder_ ends with a separator, so plain concatenation gives the full path.
    fullPath_ = outputFolder_ + itemPath_;
    // A folder gets no stream. fullPath_ stays set, so SetOperationResult can still apply the
    // folder's attributes.
    if (isDirectory_) {
        ::CreateDirectoryW(fullPath_.c_str(), nullptr);
        return S_OK;
    }

    // An existing file is deleted first. If it cannot be deleted (for example a read-only file),
    // the item is not written over and extraction aborts.
    if (path::Exists(fullPath_) && !::DeleteFileW(fullPath_.c_str())) {
        WriteLog(L"extract: existing file [%s] cannot be replaced, error %u", fullPath_.c_str(),
                 static_cast<unsigned>(::GetLastError()));
        return E_ABORT;
    }
    win::ComPtr<COutFileStream> stream = win::ComPtr<COutFileStream>::Attach(new COutFileStream());
    if (!stream->Create(fullPath_)) {
        WriteLog(L"extract: cannot create [%s], error %u", fullPath_.c_str(),
                 static_cast<unsigned>(::GetLastError()));
        return E_ABORT;
    }
    // outFile_ keeps its own reference, so the file can still be dated and closed in
    // SetOperationResult after the library has written it.
    outFile_ = stream;
    *outStream = stream.detach();  // the library's reference
    return S_OK;
}

HRESULT CArchiveExtractCallback::PrepareOperation(Int32 askExtractMode) {
    // Only extract mode applies attributes later, while test and skip modes leave extracting_
    // false.
    extracting_ = askExtractMode == sevenzip::kExtract;
    return S_OK;
}

HRESULT CArchiveExtractCallback::SetOperationResult(Int32 operationResult) {
    // A failed item is counted and logged, but its file is still closed and kept on disk.
    if (operationResult != sevenzip::kOk) {
        ++failedItems_;
        WriteLog(L"extract: item [%s] failed, result[%d]", itemPath_.c_str(), static_cast<int>(operationResult));
    }
    if (outFile_) {
        // The time is set after all data is written, so no later write can change it.
        if (modificationTimeKnown_) outFile_->SetModificationTime(modificationTime_);
        HRESULT closed = outFile_->Close();
        outFile_.reset();
        // A close error goes back to the library before any attributes are applied.
        if (FAILED(closed)) return closed;
    }
    // Attributes are set after the file is closed, so read-only cannot block the writes. For
    // example, 0x21 (read-only and archive) is applied as it is, while 0x10 (directory alone)
    // masks to 0 and is sent as FILE_ATTRIBUTE_NORMAL.
    if (extracting_ && attributesKnown_ && !fullPath_.empty()) {
        DWORD attributes = attributes_ & kApplicableAttributes;
        ::SetFileAttributesW(fullPath_.c_str(), attributes ? attributes : FILE_ATTRIBUTE_NORMAL);
    }
    return S_OK;
}

// Same refusal as when opening: the password is refused and the request is recorded for the
// caller's log.
HRESULT CArchiveExtractCallback::CryptoGetTextPassword(BSTR* password) {
    if (password) *password = nullptr;
    passwordAsked_ = true;
    return E_ABORT;
}
