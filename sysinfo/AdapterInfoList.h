// The system's IPv4 adapter list as GetAdaptersInfo returns it, held in
// storage aligned for the records it chains.
#pragma once

#include <windows.h>
#include <iptypes.h>

#include <cstdint>
#include <vector>

class CAdapterInfoList {
public:
    // Reads the list; false when the helper library is missing, the call fails
    // or the list would be larger than kMaxBytes.
    bool Load();
    // The first record (follow `Next`), or null when nothing was loaded.
    const IP_ADAPTER_INFO* First() const;

    static constexpr ULONG kMaxBytes = 16u << 20;

private:
    std::vector<uint64_t> storage_;
};
