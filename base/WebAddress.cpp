/*
 * Checks that an address is an absolute http or https address with a host, then passes it to the
 * current opener. By default the opener first asks the desktop shell's Shell.Application object to
 * open it and, if that fails, uses ShellExecuteExW. SetOpener swaps the file-level opener pointer,
 * and OpenWebAddress validates before calling it, so even a replaced opener never sees a rejected
 * address.
 */
#include "base/WebAddress.h"

#include <windows.h>
#include <exdisp.h>
#include <oleauto.h>
#include <servprov.h>
#include <shellapi.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shobjidl.h>

#include "base/PathUtil.h"
#include "base/Registry.h"
#include "base/SmartLogger.h"
#include "base/WinHandle.h"

namespace web {

namespace {

constexpr size_t kMaxAddressChars = 2048;

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
    return text.size() >= prefix.size() && text::EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// Any failure to read the token counts as elevated, which sends ShellExecuteAddress down its
// machine-registration path.
bool IsElevated() {
    win::UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return true;  // assume the worst
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    if (!::GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof(elevation), &size)) return true;
    return elevation.TokenIsElevated != 0;
}

}  // namespace

bool IsWebAddress(const std::wstring& address) {
    size_t hostStart = StartsWithNoCase(address, L"http://") ? 7 : StartsWithNoCase(address, L"https://") ? 8 : 0;
    if (hostStart == 0 || address.size() <= hostStart || address.size() > kMaxAddressChars) return false;
    if (address[hostStart] == L'/' || address[hostStart] == L'\\') return false;  // no host
    // Blanks and control characters would end the address for the shell or
    // let the rest be read as something else.
    for (wchar_t c : address) {
        if (c <= L' ' || c == 0x7F) return false;
    }
    return true;
}

namespace {

// Has the desktop's shell (Explorer, running with the user's own rights) open
// the address, through the desktop folder view's Shell.Application object.
bool OpenThroughDesktopShell(const std::wstring& url) {
    // CLSCTX_LOCAL_SERVER asks for the shell windows object of the running shell process, not an
    // in-process copy.
    win::ComPtr<IShellWindows> windows;
    if (FAILED(::CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                                  windows.put_void())))
        return false;
    VARIANT location = {};
    location.vt = VT_EMPTY;
    VARIANT root = {};
    root.vt = VT_EMPTY;
    long desktopWindow = 0;
    win::ComPtr<IDispatch> desktop;
    // Compared to S_OK rather than tested with FAILED, so a success code such as S_FALSE also
    // means no desktop window.
    if (windows->FindWindowSW(&location, &root, SWC_DESKTOP, &desktopWindow, SWFO_NEEDDISPATCH, desktop.put()) !=
            S_OK ||
        !desktop)
        return false;
    win::ComPtr<IServiceProvider> services;
    win::ComPtr<IShellBrowser> browser;
    win::ComPtr<IShellView> view;
    win::ComPtr<IDispatch> background;
    win::ComPtr<IShellFolderViewDual> folderView;
    win::ComPtr<IDispatch> application;
    win::ComPtr<IShellDispatch2> shell;
    // Walks from the desktop window to the folder view's background object, whose Application
    // property is the Shell.Application object; any failed step ends the attempt with false.
    if (FAILED(desktop->QueryInterface(IID_IServiceProvider, services.put_void())) ||
        FAILED(services->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, browser.put_void())) ||
        FAILED(browser->QueryActiveShellView(view.put())) ||
        FAILED(view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, background.put_void())) ||
        FAILED(background->QueryInterface(IID_IShellFolderViewDual, folderView.put_void())) ||
        FAILED(folderView->get_Application(application.put())) ||
        FAILED(application->QueryInterface(IID_IShellDispatch2, shell.put_void())))
        return false;

    BSTR file = ::SysAllocString(url.c_str());
    if (!file) return false;
    VARIANT none = {};
    none.vt = VT_EMPTY;
    VARIANT operation = {};
    operation.vt = VT_BSTR;
    operation.bstrVal = ::SysAllocString(L"open");
    VARIANT show = {};
    show.vt = VT_I4;
    show.lVal = SW_SHOWNORMAL;
    // The string in operation is freed by VariantClear and file by SysFreeString, on success and
    // failure alike.
    HRESULT result = operation.bstrVal ? shell->ShellExecute(file, none, none, operation, show) : E_OUTOFMEMORY;
    ::VariantClear(&operation);
    ::SysFreeString(file);
    return SUCCEEDED(result);
}

// The shell's own registration lookup, limited to the machine's registration
// when this process is elevated.
bool ShellExecuteAddress(const std::wstring& address) {
    // IsWebAddress has already required a ':' after the scheme, so this yields "http" or "https"
    // in the address's own letter case.
    std::wstring scheme = address.substr(0, address.find(L':'));
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    // NOASYNC makes the call finish the launch before it returns, and FLAG_NO_UI keeps error
    // dialogs from appearing.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = address.c_str();
    info.nShow = SW_SHOWNORMAL;
    // Declared outside the branch so the key stays open until ShellExecuteExW has used hkeyClass.
    win::UniqueRegKey machineClass;
    if (IsElevated()) {
        machineClass = registry::OpenKey(HKEY_LOCAL_MACHINE, (L"SOFTWARE\\Classes\\" + scheme).c_str(), KEY_READ);
        if (!machineClass) {
            WriteLog(L"no browser registered for %s on this machine, address not opened", scheme.c_str());
            return false;
        }
        info.fMask |= SEE_MASK_CLASSKEY;
        info.hkeyClass = machineClass.get();
    }
    if (!::ShellExecuteExW(&info)) {
        WriteLog(L"address not opened, error %u", static_cast<unsigned>(::GetLastError()));
        return false;
    }
    return true;
}

bool OpenInBrowser(const std::wstring& address) {
    // The registration lookup runs only when the desktop shell route returns false.
    return OpenThroughDesktopShell(address) || ShellExecuteAddress(address);
}

Opener g_opener = &OpenInBrowser;

}  // namespace

bool OpenWebAddress(const std::wstring& address) {
    if (!IsWebAddress(address)) {
        WriteLog(L"not a web address, not opened");
        return false;
    }
    return g_opener(address);
}

Opener SetOpener(Opener opener) {
    Opener previous = g_opener;
    g_opener = opener ? opener : &OpenInBrowser;
    return previous;
}

}  // namespace web
