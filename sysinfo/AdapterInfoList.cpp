/*
 * Loads the chained records of GetAdaptersInfo into a vector of 64-bit words, which keeps them
 * 8-byte aligned, and First returns the head of that chain.
 */
#include "sysinfo/AdapterInfoList.h"

#include "base/SystemLibrary.h"

namespace {
using GetAdaptersInfoFn = ULONG(WINAPI*)(PIP_ADAPTER_INFO, PULONG);
// Room for one record: the common case needs a single call.
constexpr ULONG kFirstGuessBytes = sizeof(IP_ADAPTER_INFO);
}  // namespace

bool CAdapterInfoList::Load() {
    storage_.clear();
    auto getAdaptersInfo = win::SystemFunction<GetAdaptersInfoFn>(L"iphlpapi.dll", "GetAdaptersInfo");
    if (getAdaptersInfo == nullptr) return false;
    ULONG size = kFirstGuessBytes;
    // Whole words, rounded up: a size of 645 bytes gives 81 words.
    std::vector<uint64_t> buffer((size + 7) / 8);
    ULONG result = getAdaptersInfo(reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data()), &size);
    // There is one retry, using the size the first call reported. Sizes of kMaxBytes or more fail.
    if (result == ERROR_BUFFER_OVERFLOW && size > 0 && size < kMaxBytes) {
        buffer.assign((size + 7) / 8, 0);
        result = getAdaptersInfo(reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data()), &size);
    }
    if (result != ERROR_SUCCESS) return false;
    // storage_ is set only on success, so First returns null after a failed Load.
    storage_ = std::move(buffer);
    return true;
}

const IP_ADAPTER_INFO* CAdapterInfoList::First() const {
    return storage_.empty() ? nullptr : reinterpret_cast<const IP_ADAPTER_INFO*>(storage_.data());
}
