// The uninstall screens in this process, driven with real mouse and keyboard
// messages at their specified places: the message box of every type. Each
// screen is also photographed (build/screenshots/screens-*.png).
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "base/RunMode.h"
#include "support/Screenshot.h"
#include "support/TestSupport.h"
#include "support/WindowDriver.h"
#include "ui/screens/MessageBox.h"
#include "ui_test_support.h"

using window_driver::BoxButton;
using window_driver::Screen;

namespace {

constexpr DWORD kWaitMs = 10000;

std::wstring ShotPath(const std::wstring& name) {
    return testing_support::BuildDir() + L"\\screenshots\\screens-" + name + L".png";
}

class SilentRun {
public:
    SilentRun() { SetSilentRun(true); }
    ~SilentRun() { SetSilentRun(false); }
};

}  // namespace

// ---- Message box -------------------------------------------------------------------

namespace {

struct BoxCase {
    const char* name;
    int type;
    // What the user does: a button by place, or a key.
    enum Action { kFirst, kSecond, kClose, kEscape, kAltF4 } action;
    int expected;
};

// Shows the box on this thread; another thread acts as the user once it is up.
int RunMessageBox(const std::wstring& text, int type, const std::function<void(HWND)>& user) {
    std::atomic<bool> done{false};
    std::thread actor([&] {
        HWND box = window_driver::WaitForScreen(::GetCurrentProcessId(), Screen::kMessageBox, kWaitMs);
        if (box) user(box);
        done = true;
    });
    int result = ShowMessageBox(text, type);
    actor.join();
    return result;
}

}  // namespace

TEST(MessageBox, EveryTypeGivesItsButtonsAndResults) {
    const BoxCase cases[] = {
        {"ok", 0, BoxCase::kFirst, kMessageResultOk},
        {"ok-close", 0, BoxCase::kClose, kMessageResultClosed},
        {"okcancel-cancel", 1, BoxCase::kFirst, kMessageResultCancel},
        {"okcancel-ok", 1, BoxCase::kSecond, kMessageResultOk},
        {"yesno-yes", 4, BoxCase::kFirst, kMessageResultYes},
        {"yesno-no", 4, BoxCase::kSecond, kMessageResultNo},
        {"yesno-escape", 4, BoxCase::kEscape, kMessageResultClosed},
        {"yesno-altf4", 4, BoxCase::kAltF4, kMessageResultClosed},
        {"other-close", 2, BoxCase::kClose, kMessageResultClosed},
    };
    for (const BoxCase& c : cases) {
        const std::wstring text = L"卸载程序已被破坏，请重新下载安装后再进行卸载";
        bool sized = false, tool = false, shown = false;
        int result = RunMessageBox(text, c.type, [&](HWND box) {
            SIZE size = window_driver::ClientSize(box);
            sized = size.cx == CMessageBox::kWidth && size.cy == CMessageBox::kHeight;
            tool = (::GetWindowLongPtrW(box, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0;
            shown = window_driver::DialogText(box) == text;
            if (c.action == BoxCase::kFirst && c.expected != kMessageResultOk)
                screenshot::SaveWindow(box, ShotPath(std::wstring(L"message-box-type") + std::to_wstring(c.type)));
            if (c.type == 0 && c.action == BoxCase::kFirst) screenshot::SaveWindow(box, ShotPath(L"message-box-type0"));
            if (c.type == 2) {
                screenshot::SaveWindow(box, ShotPath(L"message-box-type2"));
                // No button where the first one would be: the click does nothing.
                window_driver::ClickBoxButton(box, BoxButton::kFirst);
            }
            // Enter is no button: the box stays.
            window_driver::PressKey(box, VK_RETURN);
            switch (c.action) {
                case BoxCase::kFirst: window_driver::ClickBoxButton(box, BoxButton::kFirst); break;
                case BoxCase::kSecond: window_driver::ClickBoxButton(box, BoxButton::kSecond); break;
                case BoxCase::kClose: window_driver::ClickBoxButton(box, BoxButton::kClose); break;
                case BoxCase::kEscape: window_driver::PressKey(box, VK_ESCAPE); break;
                case BoxCase::kAltF4: window_driver::PressAltF4(box); break;
            }
        });
        EXPECT_EQ(result, c.expected) << c.name;
        EXPECT_TRUE(sized) << c.name;
        EXPECT_TRUE(tool) << c.name << ": a tool window has no taskbar button";
        EXPECT_TRUE(shown) << c.name;
    }
}

TEST(MessageBox, SilentRunShowsNothing) {
    SilentRun silent;
    EXPECT_EQ(ShowMessageBox(L"x", kMessageYesNo), kMessageResultNotShown);
    EXPECT_EQ(window_driver::FindScreen(::GetCurrentProcessId(), Screen::kMessageBox), nullptr);
}
