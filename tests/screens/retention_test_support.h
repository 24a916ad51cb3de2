// Shared pieces of the retention window tests: the program-wide environment
// (scratch per-user registry, a partner id of this program's own so its
// statistics reports can be told apart, the network library from the build
// folder), a stand-in for the main window, clicks posted at controls, bounded
// waits, the product's installation folder with a recording "lumdesk.exe",
// the per-user config.set, the opened web pages and screenshots.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/IUninstallTask.h"
#include "support/ScopedOverride.h"
#include "support/TestSupport.h"
#include "base/WebAddress.h"
#include "ui/toolkit/LayerControlGroup.h"
#include "ui/toolkit/LayerWindowCore.h"

namespace retention_test {

constexpr DWORD kWaitMs = 20000;

// Pumps messages until `done` holds, looking at least every 20 ms (also for
// conditions outside the message queue: files, the service's records). False
// when `boundMs` passed first.
bool WaitUntil(const std::function<bool()>& done, DWORD boundMs = kWaitMs);

// The control with `id` anywhere below `group`; null when there is none.
ILayerControl* FindControl(CLayerControlGroup* group, int id);
ILayerControl* FindControl(CLayerWindowCore& window, int id);
// Posts a left click (button down, then up) at a client point of `hwnd`.
void PostClick(HWND hwnd, int x, int y);
// Posts a click at the centre of control `id` of `window`, then dispatches it.
void Click(CLayerWindowCore& window, int id);
// Types `text` into an edit box as WM_CHAR messages.
void Type(HWND edit, const std::wstring& text);

// Statistics reports of this program for `action`, once every pending report
// has been sent.
int CountReports(const char* action);

// The requests the service recorded for `path`, and the form fields of the
// latest one in the order sent (values as the service decoded them).
size_t CountRequests(const char* path);
std::vector<std::pair<std::string, std::string>> LatestFields(const char* path);

// Stands in for the main window: hidden, 542 x 468 at (100, 100); records the
// WM_WND_RESULT messages the retention windows post to it.
class MainWindowStandIn {
public:
    MainWindowStandIn();
    ~MainWindowStandIn();
    MainWindowStandIn(const MainWindowStandIn&) = delete;
    MainWindowStandIn& operator=(const MainWindowStandIn&) = delete;
    HWND hwnd() const { return hwnd_; }
    const std::vector<std::pair<WPARAM, LPARAM>>& Results() const { return results_; }
    static constexpr int kX = 100, kY = 100;

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    HWND hwnd_ = nullptr;
    std::vector<std::pair<WPARAM, LPARAM>> results_;
};

// The uninstall task as the retention windows see it: only the installation folder.
class FakeTask final : public IUninstallTask {
public:
    explicit FakeTask(std::wstring installDir = std::wstring()) : installDir_(std::move(installDir)) {}
    void SetInstallDir(const wchar_t* directory) override { installDir_ = directory ? directory : L""; }
    void GetInstallDir(wchar_t* buffer, int capacity) override;
    int PreInitCheck() override { return kPreInitOk; }
    bool InitConfig(HINSTANCE, UINT, const wchar_t*, const wchar_t*) override { return true; }
    void StartUninstall(IUninstallCallback*) override {}
    void WriteLog(const wchar_t*) override {}
    bool IsGameCenterPlayed() override { return false; }
    void SetUninstallGameCenter(int) override {}
    bool CheckGameCenterVendor() override { return false; }
    void SetRemoveAppData(int) override {}
    void DetachCallback() override {}
    bool IsReady() override { return true; }
    void Dispose() override {}

private:
    std::wstring installDir_;
};

// A scratch installation folder whose "lumdesk.exe" records every start (with
// its arguments) in a file of its own.
class ProductFolder {
public:
    enum Program { kSigned, kUnsigned, kMissing };
    explicit ProductFolder(Program program);
    // Waits for every recorded program to have ended, so the folder can go.
    ~ProductFolder();
    ProductFolder(const ProductFolder&) = delete;
    ProductFolder& operator=(const ProductFolder&) = delete;

    const std::wstring& Dir() const { return dir_; }
    std::wstring ProgramPath() const;
    // The argument texts of the recorded starts, oldest first.
    std::vector<std::wstring> Starts() const;
    // Waits (bounded) until `count` starts were recorded.
    bool WaitForStarts(size_t count) const;

private:
    struct Record {
        DWORD processId;
        std::wstring argument;
    };
    std::vector<Record> Records(const wchar_t* detail) const;

    testing_support::ScopedTempDir temp_;
    std::wstring dir_;
    std::wstring recordFile_;
};

// The current user's "%APPDATA%\Kelwp": a folder that exists before the test
// is moved aside and put back afterwards; what the test leaves there goes.
class ScopedUserData {
public:
    ScopedUserData();
    ~ScopedUserData();
    ScopedUserData(const ScopedUserData&) = delete;
    ScopedUserData& operator=(const ScopedUserData&) = delete;

    const std::wstring& Folder() const { return folder_; }
    std::wstring ConfigFile() const;
    std::wstring Read(const wchar_t* section, const wchar_t* key) const;
    bool Write(const wchar_t* section, const wchar_t* key, const std::wstring& value) const;
    // Makes the folder a link to `target` (removed again at the end).
    bool LinkTo(const std::wstring& target);

private:
    std::wstring folder_;
    std::wstring saved_;
    bool linked_ = false;
};

// Records the web pages the program opens instead of starting a browser.
class WebPageRecorder {
public:
    WebPageRecorder();
    ~WebPageRecorder();
    static std::vector<std::wstring>& Opened();

private:
    static bool Record(const std::wstring& url);
    testing_support::ScopedOverride<web::Opener> installed_{&web::SetOpener, &WebPageRecorder::Record};
};

// The screen's pixels (0xAARRGGBB) under a window's rectangle: what the user
// sees there, owned windows on top included.
struct ScreenShot {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    // Pixels in a rectangle whose colour is within `tolerance` of 0xRRGGBB.
    int CountNear(const RECT& rect, uint32_t rgb, int tolerance) const;
};
// Repaints the window (and the windows it owns), then takes its rectangle from
// the screen; saved as build/screenshots/<name>.png when a name is given.
ScreenShot Shoot(HWND window, const wchar_t* name = nullptr);

}  // namespace retention_test
