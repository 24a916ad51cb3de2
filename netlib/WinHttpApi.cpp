/*
 * Loads winhttp.dll from the system folder once per process and binds the thirteen WinHTTP entry
 * points the network code calls into one static table. GetWinHttp returns that table, or null when
 * the module or any entry point is missing.
 */
#include "netlib/WinHttpApi.h"

#include "base/SystemLibrary.h"

namespace netlib {

namespace {

template <typename Fn>
bool Bind(HMODULE module, const char* name, Fn* slot) {
    *slot = reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
    return *slot != nullptr;
}

BOOL CALLBACK LoadOnce(PINIT_ONCE, PVOID parameter, PVOID*) {
    auto* api = static_cast<WinHttpApi*>(parameter);
    HMODULE module = win::LoadSystemLibrary(L"winhttp.dll");
    // Returning TRUE even on failure marks the one-time setup as done, so a missing module is
    // never retried. Open stays null and GetWinHttp returns null.
    if (!module) return TRUE;
    // The && chain stops at the first missing export and leaves the later slots unset. Clearing
    // Open is enough, because Open alone decides whether the table is usable.
    bool ok = Bind(module, "WinHttpOpen", &api->Open) && Bind(module, "WinHttpConnect", &api->Connect) &&
              Bind(module, "WinHttpOpenRequest", &api->OpenRequest) &&
              Bind(module, "WinHttpSetTimeouts", &api->SetTimeouts) &&
              Bind(module, "WinHttpSetOption", &api->SetOption) &&
              Bind(module, "WinHttpSetStatusCallback", &api->SetStatusCallback) &&
              Bind(module, "WinHttpAddRequestHeaders", &api->AddRequestHeaders) &&
              Bind(module, "WinHttpSendRequest", &api->SendRequest) &&
              Bind(module, "WinHttpReceiveResponse", &api->ReceiveResponse) &&
              Bind(module, "WinHttpQueryHeaders", &api->QueryHeaders) &&
              Bind(module, "WinHttpReadData", &api->ReadData) &&
              Bind(module, "WinHttpCloseHandle", &api->CloseHandle) &&
              Bind(module, "WinHttpCrackUrl", &api->CrackUrl);
    if (!ok) api->Open = nullptr;  // marks the table unusable
    return TRUE;
}

}  // namespace

const WinHttpApi* GetWinHttp() {
    static WinHttpApi api = {};
    static INIT_ONCE once = INIT_ONCE_STATIC_INIT;
    ::InitOnceExecuteOnce(&once, LoadOnce, &api, nullptr);
    return api.Open ? &api : nullptr;
}

}  // namespace netlib
