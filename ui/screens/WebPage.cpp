#include "ui/screens/WebPage.h"

#include <windows.h>
#include <exdisp.h>
#include <oleauto.h>
#include <servprov.h>
#include <shellapi.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shobjidl.h>

#include "base/SmartLogger.h"
#include "base/WinHandle.h"
#include "net/UninstallConfig.h"

namespace {

// A failed query counts as elevated: the careful answer.
bool IsElevatedProcess() {
    win::UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return true;
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    if (!::GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof(elevation), &size)) return true;
    return elevation.TokenIsElevated != 0;
}

// Has the desktop's shell (Explorer, running with the user's own rights) open
// the address, through the desktop folder view's Shell.Application object.
bool OpenThroughDesktopShell(const std::wstring& url) {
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
    HRESULT result = operation.bstrVal ? shell->ShellExecute(file, none, none, operation, show) : E_OUTOFMEMORY;
    ::VariantClear(&operation);
    ::SysFreeString(file);
    return SUCCEEDED(result);
}

// The program runs elevated: the browser that the address's association names
// is the user's to choose (and to change without any rights), so it must not
// start with the program's rights. The desktop's shell opens the address; only
// a process that is not elevated may fall back to opening it itself.
bool ShellOpen(const std::wstring& url) {
    if (OpenThroughDesktopShell(url)) return true;
    if (IsElevatedProcess()) {
        WriteLog(L"web page not opened: no desktop shell to open it without elevation");
        return false;
    }
    // ShellExecuteW reports success with a value above 32.
    HINSTANCE result = ::ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

WebPageOpener g_opener = &ShellOpen;

}  // namespace

bool OpenWebPage(const std::wstring& url) {
    // The one rule for every address the program opens (the questionnaire's too).
    if (!CUninstallConfig::AcceptableQuestionnaireUrl(url)) {
        WriteLog(L"web page refused: not an http or https address");
        return false;
    }
    return g_opener(url);
}

WebPageOpener SetWebPageOpener(WebPageOpener opener) {
    WebPageOpener previous = g_opener;
    g_opener = opener ? opener : &ShellOpen;
    return previous;
}
