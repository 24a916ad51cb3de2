/*
 * Derives the two machine identifiers, "mid" and "mid2", and serves them through plain functions
 * and a single COM-style provider object. ResolveMid trusts a registry entry whose trailing hash
 * matches; otherwise it hashes probe text and stores the result. ResolveMid2 weighs a CRC-checked
 * cache entry against freshly composed hardware values, probes again once after a pause, and then
 * decides what to store. All hardware access goes through IHardwareProbe and all storage through a
 * CacheLocation. CNoxMID2::Instance creates the provider without a lock, and its GetMid2 resolves
 * the identifier under a lock on the first call only.
 */
#include "sysinfo/MachineId.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "base/Registry.h"
#include "base/WinHandle.h"
#include "sysinfo/Crc8.h"
#include "sysinfo/Md5Variant.h"
#include "sysinfo/Sha1.h"

// {5B3E6F21-9C47-4D0A-8E2B-6A1F0C9D7E43}
const IID IID_INewMID = {0x5b3e6f21, 0x9c47, 0x4d0a, {0x8e, 0x2b, 0x6a, 0x1f, 0x0c, 0x9d, 0x7e, 0x43}};

namespace machine_id {

const char kMidFailedText[] = "Mid2Failed";

namespace {

constexpr size_t kIdentityTextLimit = 4095;
constexpr DWORD kMidCacheReadLimit = 1024;
// Lead digits of a random "mid2" digest; ParseMid2Cache marks such entries as random, and
// ResolveMid2 prefers keeping them over writing a new random value.
constexpr char kRandomPrefix[] = "ffffffff";
// Overwrites the first eight digest digits of a non-random "mid2" composed without elevation, so
// those values never equal elevated ones.
constexpr char kNotElevatedPrefix[] = "eeeeeeee";
constexpr DWORD kRetryPauseMs = 500;

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool AllHex(const std::string& text) { return std::all_of(text.begin(), text.end(), IsHex); }

bool EqualsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    size_t length = std::strlen(prefix);
    return text.size() >= length && EqualsNoCase(text.substr(0, length), prefix);
}

// Keeps only the low byte of each wchar_t, so only ASCII names convert unchanged; both cache
// locations use ASCII value names.
std::string Narrow(const std::wstring& ascii) { return std::string(ascii.begin(), ascii.end()); }

win::UniqueRegKey OpenCacheKey(const CacheLocation& cache, REGSAM access) {
    // The location's view flag is OR'd into the access mask, so reads and writes always land in
    // the same registry view.
    return registry::OpenKey(cache.root, cache.subkey.c_str(), access | cache.view);
}

win::UniqueRegKey CreateCacheKey(const CacheLocation& cache) {
    win::UniqueRegKey key;
    if (::RegCreateKeyExW(cache.root, cache.subkey.c_str(), 0, nullptr, 0,
                          KEY_QUERY_VALUE | KEY_SET_VALUE | cache.view, nullptr, key.put(),
                          nullptr) != ERROR_SUCCESS)
        key.reset();
    return key;
}

// ---- "mid" cache: ANSI strings written without their terminating zero ------

bool ReadAnsiString(HKEY key, const std::wstring& name, std::string& text) {
    return registry::ReadAnsiString(key, Narrow(name).c_str(), kMidCacheReadLimit, text);
}

bool WriteAnsiString(HKEY key, const std::wstring& name, const std::string& text) {
    // The size is text.size(), so no terminating zero is stored; readers of this value must not
    // expect one.
    return ::RegSetValueExA(key, Narrow(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                            static_cast<DWORD>(text.size())) == ERROR_SUCCESS;
}

// A different, non-empty prior entry is first moved to the old-value name; the new entry is the
// identifier followed by its own hash, the 64-character form ParseMidCache expects.
void StoreMid(const CacheLocation& cache, const std::string& id) {
    win::UniqueRegKey key = CreateCacheKey(cache);
    if (!key) return;
    std::string current;
    if (ReadAnsiString(key.get(), cache.value, current) && !current.empty() && current != id)
        WriteAnsiString(key.get(), cache.oldValue, current);
    WriteAnsiString(key.get(), cache.value, id + MidHash(id));
}

void AppendLimited(std::string& text, const std::string& part) {
    // Example: with 4000 characters present and a 200-character part, only 95 are appended,
    // bringing the text to exactly 4095.
    if (text.size() >= kIdentityTextLimit) return;
    text.append(part, 0, kIdentityTextLimit - text.size());
}

// ---- "mid2" cache: wide strings with their terminating zero ------------------

bool ReadWideString(HKEY key, const std::wstring& name, std::wstring& text) {
    return registry::ReadString(key, name.c_str(), kMidCacheReadLimit - 1, true, text);
}

bool WriteWideString(HKEY key, const std::wstring& name, const std::wstring& text) {
    return ::RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

std::string Hex2(unsigned value) {
    char text[3];
    // Only the low byte is printed, always as two lower-case digits: 0x2b gives "2b" and 0x123
    // gives "23".
    std::snprintf(text, sizeof text, "%02x", value & 0xff);
    return text;
}

std::string GuidHex(const GUID& guid) {
    // Bytes are taken in memory order, not GUID text order, giving 32 hex digits for the 16-byte
    // structure.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&guid);
    std::string text;
    for (size_t i = 0; i < sizeof guid; ++i) text += Hex2(bytes[i]);
    return text;
}

// Asks the probe for the components still missing; true when any turned up.
bool Collect(IHardwareProbe& probe, Mid2Components& components) {
    bool found = false;
    // Filled slots are never queried again, so a second call asks only for what the first missed;
    // found turns true only when an empty slot gets text.
    auto fill = [&](std::string& slot, std::string (IHardwareProbe::*query)()) {
        if (!slot.empty()) return;
        slot = (probe.*query)();
        found = found || !slot.empty();
    };
    fill(components.adapter, &IHardwareProbe::Mid2AdapterText);
    fill(components.disk, &IHardwareProbe::Mid2DiskText);
    fill(components.processor, &IHardwareProbe::Mid2ProcessorText);
    return found;
}

// Processor text alone does not count: without an adapter or disk, ComposeMid2 takes the random
// path.
bool HasHardware(const Mid2Components& c) { return !c.adapter.empty() || !c.disk.empty(); }

}  // namespace

CacheLocation MidCacheLocation() {
    return {HKEY_LOCAL_MACHINE, L"Software\\Orbis2\\Virira", KEY_WOW64_32KEY, L"mid", L"mid_old"};
}

CacheLocation Mid2CacheLocation() {
    return {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Trivela", KEY_WOW64_32KEY, L"m2", L"m2_old"};
}

// ---- "mid" ------------------------------------------------------------------

bool ParseMidCache(const std::string& cached, std::string& identifier) {
    if (cached.size() != 64) return false;
    std::string head = cached.substr(0, 32);
    // Only a hex identifier is accepted: the text goes into request addresses.
    if (!AllHex(head) || !EqualsNoCase(cached.substr(32), MidHash(head))) return false;
    identifier = head;
    return true;
}

std::string ResolveMid(IHardwareProbe& probe, const CacheLocation& cache) {
    if (win::UniqueRegKey key = OpenCacheKey(cache, KEY_QUERY_VALUE)) {
        std::string cached, identifier;
        if (ReadAnsiString(key.get(), cache.value, cached) && ParseMidCache(cached, identifier)) return identifier;
    }

    std::string identity;
    AppendLimited(identity, probe.MidProcessorText());
    AppendLimited(identity, probe.MidDiskSerial());
    AppendLimited(identity, probe.MidMacAddress());
    // The parts are joined without separators in processor, disk, MAC order; changing the order
    // changes every computed identifier.
    bool failed = identity.empty();
    if (failed) identity = kMidFailedText;

    // When the probe gave nothing, the fixed failure text is hashed, so all such machines share
    // one identifier.
    std::string id = MidHash(identity);
    // A machine that gave no data keeps no cache, so a later run may do better.
    if (!failed) StoreMid(cache, id);
    return id;
}

// ---- "mid2" -----------------------------------------------------------------

bool ComposeMid2(const Mid2Components& components, bool elevated, IHardwareProbe& probe, std::string& id) {
    // The digest is 40 characters, either SHA-1 of the present parts or the random prefix plus 32
    // GUID digits; two flag digits and two CRC digits follow. Example: all three parts with
    // hashing give flags 0x01|0x02|0x08|0x20 = 0x2b.
    std::string digits;
    unsigned flags = 0;
    bool real = false;
    if (HasHardware(components)) {
        std::string input;
        if (!components.adapter.empty()) {
            input += components.adapter;
            flags |= kMid2FlagAdapter;
        }
        if (!components.disk.empty()) {
            input += components.disk;
            flags |= kMid2FlagDisk;
        }
        if (!components.processor.empty()) {
            input += components.processor;
            flags |= kMid2FlagProcessor;
        }
        if (Sha1Hex(input, digits)) {
            flags |= kMid2FlagHashed;
            real = true;
        }
    } else {
        flags = kMid2FlagRandom;
        GUID guid;
        if (probe.NewGuid(guid)) digits = kRandomPrefix + GuidHex(guid);
    }

    // A failed hash or GUID leaves no digest; forty zeros are used and the result is never
    // reported as real.
    if (digits.empty()) {
        digits.assign(40, '0');
        real = false;
    } else if (!elevated && !StartsWithNoCase(digits, kRandomPrefix)) {
        digits.replace(0, 8, kNotElevatedPrefix);
    }

    // The CRC covers exactly the 42 digest and flag characters, which is what ParseMid2Cache
    // recomputes.
    std::string text = digits + Hex2(flags);
    text += Hex2(Crc8Maxim(text.data(), text.size()));
    id = text;
    return real;
}

Mid2CacheState ParseMid2Cache(DWORD type, const void* data, DWORD size) {
    Mid2CacheState state;
    // The value must be exactly 45 wide characters including the terminator (90 bytes); any other
    // size is rejected before copying.
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || data == nullptr || size != (kMid2Length + 1) * sizeof(wchar_t))
        return state;
    wchar_t chars[kMid2Length + 1];
    std::memcpy(chars, data, sizeof chars);
    if (chars[kMid2Length] != L'\0') return state;
    std::string text;
    for (size_t i = 0; i < kMid2Length; ++i) {
        // Every character must be a hex digit: the value goes into request
        // addresses, and anything else cannot have come from this algorithm.
        if (chars[i] > 0x7f || !IsHex(static_cast<char>(chars[i]))) return state;
        text += static_cast<char>(chars[i]);
    }
    unsigned long check = std::strtoul(text.substr(42).c_str(), nullptr, 16);
    if (check != Crc8Maxim(text.data(), 42)) return state;
    state.valid = true;
    state.random = StartsWithNoCase(text, kRandomPrefix);
    state.value = text;
    return state;
}

Mid2CacheState ReadMid2Cache(const CacheLocation& cache) {
    win::UniqueRegKey key = OpenCacheKey(cache, KEY_QUERY_VALUE);
    if (!key) return Mid2CacheState();
    // A few spare characters let a slightly longer value be read and then rejected by size; a
    // value that does not fit makes the query fail, which counts as no cache.
    wchar_t buffer[kMid2Length + 8] = {};
    DWORD type = 0;
    DWORD size = sizeof buffer;
    if (::RegQueryValueExW(key.get(), cache.value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
        ERROR_SUCCESS)
        return Mid2CacheState();
    return ParseMid2Cache(type, buffer, size);
}

bool WriteMid2Cache(const CacheLocation& cache, const std::string& value) {
    win::UniqueRegKey key = CreateCacheKey(cache);
    if (!key) return false;
    std::wstring wide(value.begin(), value.end());
    std::wstring previous;
    // The comparison ignores case, so a value that differs only in letter case is not copied to
    // the old slot; only the main write decides the result.
    if (ReadWideString(key.get(), cache.value, previous) && !previous.empty() &&
        ::CompareStringOrdinal(previous.c_str(), -1, wide.c_str(), -1, TRUE) != CSTR_EQUAL)
        WriteWideString(key.get(), cache.oldValue, previous);
    return WriteWideString(key.get(), cache.value, wide);
}

std::string ResolveMid2(IHardwareProbe& probe, const CacheLocation& cache) {
    const Mid2CacheState cached = ReadMid2Cache(cache);
    const bool elevated = probe.IsElevated();

    // 1. Only an elevated run may replace a stored value, so others take it as is.
    if (cached.valid && !elevated) return cached.value;

    // 2.
    Mid2Components components;
    Collect(probe, components);

    // 3, 4.
    std::string early;
    bool haveEarly = false;
    // With hardware and a valid cache, a value is composed now: a failed hash keeps the cache, a
    // case-insensitive match returns it without writing, and a mismatch waits for the retry.
    if (HasHardware(components) && cached.valid) {
        if (!ComposeMid2(components, elevated, probe, early)) return cached.value;
        if (EqualsNoCase(early, cached.value)) return cached.value;
        haveEarly = true;
    } else if (!HasHardware(components) && cached.valid && cached.random) {
        return cached.value;
    }

    // 5. Devices may still be starting (early in a session): one more look.
    bool bothBefore = !components.adapter.empty() && !components.disk.empty();
    bool foundNew = false;
    // The retry runs only while the adapter or disk is missing, and Collect then fills just the
    // empty slots.
    if (!bothBefore) {
        probe.Pause(kRetryPauseMs);
        foundNew = Collect(probe, components);
    }

    // 6.
    if ((bothBefore || !foundNew) && haveEarly) {
        WriteMid2Cache(cache, early);
        return early;
    }

    // 7.
    std::string id;
    bool real = ComposeMid2(components, elevated, probe, id);
    // A result that is not real does not replace a random cache entry; anything real, or any case
    // without a random cache, is written and returned.
    if (real || !cached.valid || !cached.random) {
        WriteMid2Cache(cache, id);
        return id;
    }
    return cached.value;
}

}  // namespace machine_id

// ---- Public entry points -------------------------------------------------------

void GetMid(wchar_t* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return;
    std::string mid = machine_id::ResolveMid(machine_id::RealHardwareProbe(), machine_id::MidCacheLocation());
    // The first call only sizes the output in the thread's ANSI code page; the second fills it.
    int length = ::MultiByteToWideChar(CP_THREAD_ACP, 0, mid.data(), static_cast<int>(mid.size()), nullptr, 0);
    std::wstring wide(length > 0 ? length : 0, L'\0');
    if (length > 0)
        ::MultiByteToWideChar(CP_THREAD_ACP, 0, mid.data(), static_cast<int>(mid.size()), &wide[0], length);
    size_t copied = std::min(wide.size(), size - 1);
    std::wmemcpy(buffer, wide.data(), copied);
    buffer[copied] = L'\0';
}

HRESULT GetMid2(wchar_t* buffer, size_t size) {
    // The buffer must hold kMid2MaxLength characters plus a terminator, so at least 50.
    if (buffer == nullptr || size < machine_id::kMid2MaxLength + 1) return E_INVALIDARG;
    CNoxMID2* provider = CNoxMID2::Instance();
    if (provider == nullptr) return E_OUTOFMEMORY;
    return provider->GetMid2(buffer, static_cast<ULONG>(std::min<size_t>(size, ULONG_MAX)));
}

CNoxMID2::CNoxMID2(machine_id::IHardwareProbe& probe, machine_id::CacheLocation cache)
    : probe_(probe), cache_(std::move(cache)) {}

HRESULT CNoxMID2::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    // Both IIDs yield the INewMID subobject, chosen explicitly because the class has two IUnknown
    // bases; no AddRef is needed since counting does nothing.
    if (::IsEqualIID(iid, IID_IUnknown) || ::IsEqualIID(iid, IID_INewMID)) {
        *object = static_cast<INewMID*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT CNoxMID2::GetMid2(wchar_t* buffer, ULONG size) {
    if (buffer == nullptr || size == 0) return E_INVALIDARG;
    {
        // The lock spans the whole first computation, so concurrent first callers wait and the
        // registry is consulted once per instance.
        _BaseModule::CAutoLocker hold(lock_);
        if (!computed_) {
            std::string id = machine_id::ResolveMid2(probe_, cache_);
            size_t length = std::min(id.size(), machine_id::kMid2MaxLength);
            // Each byte passes through unsigned char, so values above 0x7f become U+0080 to U+00FF
            // instead of sign-extending.
            for (size_t i = 0; i < length; ++i) id_[i] = static_cast<unsigned char>(id[i]);
            id_[length] = L'\0';
            computed_ = true;
        }
    }
    // Read outside the lock: once computed_ is set, id_ is never written again.
    size_t length = wcslen(id_);
    size_t copied = std::min<size_t>(length, size - 1);
    std::wmemcpy(buffer, id_, copied);
    buffer[copied] = L'\0';
    return copied == length ? S_OK : HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
}

namespace {

// 0: not created, 1: being created, 2: ready.
volatile LONG g_mid2State = 0;
CNoxMID2* volatile g_mid2Instance = nullptr;

}  // namespace

// The caller that moves the state from 0 to 1 creates the object; others sleep 1 ms and retry
// until the state is 2, or 0 after a failed allocation, when the next round tries creating it
// itself.
CNoxMID2* CNoxMID2::Instance() {
    for (;;) {
        LONG state = ::InterlockedCompareExchange(&g_mid2State, 1, 0);
        if (state == 0) {
            CNoxMID2* created =
                new (std::nothrow) CNoxMID2(machine_id::RealHardwareProbe(), machine_id::Mid2CacheLocation());
            // The pointer is stored before the state becomes 2, and the barrier keeps that order,
            // so a reader that sees 2 also sees the pointer.
            g_mid2Instance = created;
            ::MemoryBarrier();
            // Without memory the next caller tries again instead of waiting forever.
            ::InterlockedExchange(&g_mid2State, created ? 2 : 0);
            return created;
        }
        if (state == 2) {
            ::MemoryBarrier();
            return g_mid2Instance;
        }
        ::Sleep(1);
    }
}
