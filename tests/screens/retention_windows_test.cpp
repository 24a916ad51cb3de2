// The four retention windows as the main window opens them: placement on the
// main window, the statistics they report, closing, minimising, the product
// start behind "继续使用" and "登录找回" (a recording, test-signed "lumdesk.exe"
// in a scratch installation folder), the lost-beans overlay and its web page,
// the result state after the hosted input window's success, dragging the input
// window along, and the choice the first problem records. Every window is
// driven by mouse messages posted at its controls.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/PathUtil.h"
#include "base/ProductFacts.h"
#include "base/Registry.h"
#include "screens/retention_test_support.h"
#include "support/LogCapture.h"
#include "ui/screens/AdvFeedbackWnd.h"
#include "ui/screens/DynFeedbackWnd.h"
#include "ui/screens/FewerAdsChoice.h"
#include "ui/screens/UninstallDate.h"
#include "ui/screens/LostFeedbackWnd.h"
#include "ui/screens/QuestionFeedbackWnd.h"
#include "ui/screens/RetentionMessages.h"
#include "ui/screens/RetentionWindows.h"
#include "base/WebAddress.h"
#include "ui/toolkit/LayerControlGroup.h"
#include "ui/toolkit/LayerImageCtrl.h"
#include "ui/ui_test_support.h"

using namespace retention_test;

namespace {

// A retention window opened the way the main window opens one: created by the
// factory, given the main window as notify and anchor window, shown.
struct OpenedWindow {
    // The task is built with the given installation folder before the body runs. The factory gives
    // no window for an index outside 0..3, and then the remaining steps are skipped, so a caller
    // must check `window` before using hwnd(). Notify and anchor windows are set before ShowWnd,
    // because the first showing is expected to land on the main window's place and to post its
    // results there.
    explicit OpenedWindow(int problemIndex, const std::wstring& installDir = std::wstring()) : task(installDir) {
        window = CreateRetentionWindow(problemIndex, task);
        if (!window) return;
        window->SetNotifyWnd(main.hwnd());
        window->SetAnchorWnd(main.hwnd());
        window->ShowWnd();
        // Handles what ShowWnd queued, such as placing the input window, so the checks that follow
        // see the finished layout.
        ui_test::PumpPending();
    }
    // Dereferences `window`, so it is only valid when the factory returned a window.
    HWND hwnd() const { return window->GetHwnd(); }
    RECT Rect() const {
        RECT rect = {0, 0, 0, 0};
        ::GetWindowRect(hwnd(), &rect);
        return rect;
    }
    // The main window heard that the user is done (and nothing else).
    bool Closed() const {
        // Requires exactly one posted result, equal to kRetentionWindowResult with an LPARAM of 0.
        // A second result, or any other result, makes it false even when the window is hidden.
        return !::IsWindowVisible(hwnd()) && main.Results().size() == 1 &&
               main.Results()[0] == std::make_pair(kRetentionWindowResult, LPARAM{0});
    }
    // Only the two windows with a hosted input window answer here. For the other two it returns
    // nullptr, which the tests read as "no input window".
    HWND Input() const {
        if (auto* dyn = dynamic_cast<DynFeedbackWnd*>(window.get())) return dyn->Input().GetHwnd();
        if (auto* question = dynamic_cast<QuestionFeedbackWnd*>(window.get())) return question->Input().GetHwnd();
        return nullptr;
    }

    // Members are built in declaration order and destroyed in reverse, so the window is destroyed
    // before the task it was created with and before the main window it notifies.
    MainWindowStandIn main;
    FakeTask task;
    std::unique_ptr<CBaseTipWnd> window;
};

// Expected outer size of each retention window and of its input window, in pixels.
struct WindowCase {
    int problemIndex;
    const wchar_t* name;
    int width;
    int height;
    int inputWidth;  // 0: no input window
    int inputHeight;
};
// Indexed by problem index 0..3, the only indices for which the factory creates a window.
const WindowCase kWindows[] = {
    {0, L"adv", 542, 300, 0, 0},
    {1, L"lost", 542, 415, 0, 0},
    {2, L"dyn", 542, 387, 534, 330},
    {3, L"question", 542, 509, 534, 460},
};

// Whether `upper` lies above `lower` in the z-order.
bool IsAbove(HWND upper, HWND lower) {
    // GW_HWNDNEXT steps to the next window lower in the z-order, so reaching `lower` while walking
    // down from `upper` means `upper` is above it. Passing the same window twice gives false,
    // because the walk starts below it.
    for (HWND next = ::GetWindow(upper, GW_HWNDNEXT); next; next = ::GetWindow(next, GW_HWNDNEXT))
        if (next == lower) return true;
    return false;
}

std::wstring ClassName(HWND hwnd) {
    // GetClassNameW truncates longer names to the 64-character buffer, so two classes that differ
    // only after that point would compare equal.
    wchar_t name[64] = {};
    ::GetClassNameW(hwnd, name, 64);
    return name;
}

TEST(RetentionWindows, EachProblemOpensItsWindowInTheMainWindowsPlace) {
    FakeTask task;
    // Indices below 0 or above 3 produce no window at all.
    EXPECT_EQ(CreateRetentionWindow(-1, task), nullptr);
    EXPECT_EQ(CreateRetentionWindow(4, task), nullptr);

    std::vector<std::wstring> classes;
    for (const WindowCase& c : kWindows) {
        SCOPED_TRACE(testing::Message() << "window " << c.problemIndex);
        // Counted before opening, because the constructor's ShowWnd already reports one showing.
        int shownBefore = CountReports("uninst_cancel_set");
        OpenedWindow opened(c.problemIndex);
        ASSERT_NE(opened.window, nullptr);
        ASSERT_TRUE(::IsWindowVisible(opened.hwnd()));
        RECT rect = opened.Rect();
        EXPECT_EQ(rect.left, MainWindowStandIn::kX);
        EXPECT_EQ(rect.top, MainWindowStandIn::kY);
        EXPECT_EQ(rect.right - rect.left, c.width);
        EXPECT_EQ(rect.bottom - rect.top, c.height);
        // The visible bit is masked out on both sides, so only the remaining style bits must match
        // the fixed value.
        EXPECT_EQ(::GetWindowLongW(opened.hwnd(), GWL_STYLE) & ~WS_VISIBLE, static_cast<LONG>(0x86020000) & ~WS_VISIBLE);
        EXPECT_EQ(::GetWindowLongW(opened.hwnd(), GWL_EXSTYLE) & WS_EX_LAYERED, 0);
        classes.push_back(ClassName(opened.hwnd()));

        if (c.inputWidth) {
            // The input window lies over the content, owned, not layered, not active.
            HWND input = opened.Input();
            ASSERT_TRUE(::IsWindowVisible(input));
            RECT inputRect = {0, 0, 0, 0};
            ::GetWindowRect(input, &inputRect);
            // The input window sits 1 pixel right and 46 pixels down from the host's top-left,
            // below the 46-pixel header. With the main window at kX, its left edge is kX + 1.
            EXPECT_EQ(inputRect.left, MainWindowStandIn::kX + 1);
            EXPECT_EQ(inputRect.top, MainWindowStandIn::kY + 46);
            EXPECT_EQ(inputRect.right - inputRect.left, c.inputWidth);
            EXPECT_EQ(inputRect.bottom - inputRect.top, c.inputHeight);
            EXPECT_EQ(::GetWindow(input, GW_OWNER), opened.hwnd());
            EXPECT_TRUE(IsAbove(input, opened.hwnd()));
            EXPECT_EQ(::GetWindowLongW(input, GWL_EXSTYLE), 0);
            // While the input window covers the content, the host's own content group is hidden,
            // so the two are never drawn together.
            EXPECT_TRUE(opened.window->ContentGroup() && !opened.window->ContentGroup()->IsVisible());
        }
        // On screen, the content (for two windows the input window's) lies below
        // the header: far more than a white sheet with a frame.
        ScreenShot shot = Shoot(opened.hwnd(), (std::wstring(L"retention-") + c.name).c_str());
        // The part below the 46-pixel header. For the adv window it holds 542 × (300 − 46) =
        // 137668 pixels, and more than 8000 of them must differ from white by more than 8.
        const RECT content = {0, 46, c.width, c.height};
        int contentPixels = c.width * (c.height - 46);
        EXPECT_GT(contentPixels - shot.CountNear(content, 0xFFFFFF, 8), 8000);

        // Every showing is reported, also a second one of the same window.
        opened.window->ShowWnd();
        // Plus two: one report from the constructor's ShowWnd and one from the repeated call just
        // above.
        EXPECT_EQ(CountReports("uninst_cancel_set"), shownBefore + 2);
    }
    // A window class per retention window.
    for (size_t i = 0; i < classes.size(); ++i)
        for (size_t j = i + 1; j < classes.size(); ++j) EXPECT_NE(classes[i], classes[j]);
}

TEST(RetentionWindows, CloseEndsTheProgramAndMinimiseMinimises) {
    for (const WindowCase& c : kWindows) {
        SCOPED_TRACE(testing::Message() << "window " << c.problemIndex);
        {
            OpenedWindow opened(c.problemIndex);
            Click(*opened.window, CBaseTipWnd::kCloseId);
            EXPECT_TRUE(opened.Closed());
            // Only windows that host an input window have one to check. The input window must
            // disappear together with its host.
            if (HWND input = opened.Input()) {
                EXPECT_FALSE(::IsWindowVisible(input));
            }
        }
        {
            OpenedWindow opened(c.problemIndex);
            Click(*opened.window, CBaseTipWnd::kMinimizeId);
            EXPECT_TRUE(::IsIconic(opened.hwnd()));
            // Minimising posts no result, so the program does not end.
            EXPECT_TRUE(opened.main.Results().empty());
            HWND input = opened.Input();
            if (input) {
                EXPECT_FALSE(::IsWindowVisible(input));
            }
            // Restored, the input window is back. (Its place above the host is
            // the system's rule for owned windows, which Wine without a window
            // manager keeps only at times: not checked here.)
            ::ShowWindow(opened.hwnd(), SW_RESTORE);
            ui_test::PumpPending();
            if (input) {
                EXPECT_TRUE(::IsWindowVisible(input));
            }
        }
    }
}

TEST(RetentionWindows, DestroyingTheWindowDestroysItsInputWindow) {
    // Only problems 2 and 3 host an input window.
    for (int problemIndex : {2, 3}) {
        OpenedWindow opened(problemIndex);
        HWND input = opened.Input();
        ASSERT_TRUE(::IsWindow(input));
        // DestroyWnd removes both windows but keeps the C++ object, which the ShowWnd below
        // reuses.
        opened.window->DestroyWnd();
        EXPECT_FALSE(::IsWindow(opened.hwnd()));
        EXPECT_FALSE(::IsWindow(input));
        // Shown again, the window comes back whole.
        opened.window->ShowWnd();
        ui_test::PumpPending();
        EXPECT_TRUE(::IsWindowVisible(opened.hwnd()));
        // Input() is asked again, because the old handle no longer names a window after the
        // destruction.
        EXPECT_TRUE(::IsWindowVisible(opened.Input()));
    }
}

TEST(RetentionWindows, MovingTheWindowDragsItsInputWindowAlong) {
    for (int problemIndex : {2, 3}) {
        OpenedWindow opened(problemIndex);
        // The places include the screen origin. At each one the input window must keep its offset
        // of (1, 46).
        const POINT places[] = {{300, 200}, {40, 20}, {0, 0}};
        for (const POINT& place : places) {
            ::SetWindowPos(opened.hwnd(), nullptr, place.x, place.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            ui_test::PumpPending();
            RECT input = {0, 0, 0, 0};
            ::GetWindowRect(opened.Input(), &input);
            // For example, the host at (300, 200) puts the input window at (301, 246).
            EXPECT_EQ(input.left, place.x + 1);
            EXPECT_EQ(input.top, place.y + 46);
        }
    }
}

TEST(RetentionWindows, FewerAdsWindowContinuesByClosing) {
    OpenedWindow opened(0);
    // The adv window hosts no input window, so its content group shows from the start.
    ASSERT_TRUE(opened.window->ContentGroup()->IsVisible());
    Click(*opened.window, CBaseTipWnd::kActionId);
    EXPECT_TRUE(opened.Closed());
}

TEST(RetentionWindows, ContactWindowShowsItsResultAndContinuesByClosing) {
    OpenedWindow opened(3);
    auto& window = static_cast<QuestionFeedbackWnd&>(*opened.window);
    ::PostMessageW(opened.hwnd(), WM_INPUT_DONE, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return window.ShowsResult(); }));
    RECT rect = opened.Rect();
    EXPECT_EQ(rect.left, MainWindowStandIn::kX);
    EXPECT_EQ(rect.top, MainWindowStandIn::kY);
    // The result state shrinks the window to 300 pixels high and keeps it at the main window's
    // place.
    EXPECT_EQ(rect.bottom - rect.top, 300);
    EXPECT_FALSE(::IsWindowVisible(opened.Input()));
    EXPECT_TRUE(window.ContentGroup()->IsVisible());
    // With the input window gone, the header image reaches the new bottom edge.
    EXPECT_EQ(window.HeaderImage()->GetRect().bottom, 300);
    Shoot(opened.hwnd(), L"retention-question-result-posted");
    Click(window, CBaseTipWnd::kActionId);
    EXPECT_TRUE(opened.Closed());
}

// ---- Starting the product ------------------------------------------------------------

struct StartCase {
    // Sent as the WPARAM of WM_INPUT_DONE. Any non-zero value means a login token was saved.
    WPARAM tokenSaved;
    const wchar_t* arguments;  // as the program sees them
};

TEST(ProductStart, BeansContinueStartsTheProductLoggingInWhenATokenWasSaved) {
    // A saved token (1) starts the product with "--autologin". No token (0) starts it with an
    // empty command line.
    const StartCase cases[] = {{1, L"--autologin"}, {0, L""}};
    for (const StartCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "token saved " << c.tokenSaved);
        ProductFolder product(ProductFolder::kSigned);
        int continuedBefore = CountReports("bean_continue_use");
        // The task's installation folder is the scratch product folder, so the started program is
        // the recording one.
        OpenedWindow opened(2, product.Dir());
        auto& window = static_cast<DynFeedbackWnd&>(*opened.window);
        ::PostMessageW(opened.hwnd(), WM_INPUT_DONE, c.tokenSaved, 0);
        ASSERT_TRUE(WaitUntil([&] { return window.ShowsResult(); }));
        // AutoLogin is true exactly when the WPARAM was non-zero.
        EXPECT_EQ(window.AutoLogin(), c.tokenSaved != 0);
        EXPECT_EQ(opened.Rect().bottom - opened.Rect().top, 300);
        EXPECT_FALSE(::IsWindowVisible(opened.Input()));
        Click(window, CBaseTipWnd::kActionId);
        EXPECT_TRUE(opened.Closed());
        // The program runs in its own process, so its start is waited for before the test checks
        // that it happened exactly once.
        ASSERT_TRUE(product.WaitForStarts(1));
        ASSERT_EQ(product.Starts().size(), 1u);
        EXPECT_EQ(product.Starts()[0], c.arguments);
        EXPECT_EQ(CountReports("bean_continue_use"), continuedBefore + 1);
    }
}

TEST(ProductStart, LostBeansLoginStartsTheProductWithoutParameters) {
    // The recorder catches pages the windows open, here the account page opened by the first
    // click, instead of a browser.
    WebPageRecorder pages;
    ProductFolder product(ProductFolder::kSigned);
    OpenedWindow opened(1, product.Dir());
    // The first click shows the overlay. The login control on it is what starts the product.
    Click(*opened.window, CBaseTipWnd::kActionId);
    Click(*opened.window, LostFeedbackWnd::kLoginId);
    EXPECT_TRUE(opened.Closed());
    ASSERT_TRUE(product.WaitForStarts(1));
    // Exactly one start, with empty arguments.
    EXPECT_EQ(product.Starts(), std::vector<std::wstring>{L""});
}

TEST(ProductStart, OnlyASignedProgramInAnAbsoluteFolderIsStarted) {
    struct Case {
        const char* name;
        ProductFolder::Program program;
        // The task's folder: the product folder, empty, or relative to the current directory.
        enum { kProductDir, kEmpty, kRelative } folder;
    };
    const Case cases[] = {
        {"unsigned program", ProductFolder::kUnsigned, Case::kProductDir},
        {"missing program", ProductFolder::kMissing, Case::kProductDir},
        {"no installation folder, a program in the current one", ProductFolder::kSigned, Case::kEmpty},
        {"relative installation folder", ProductFolder::kSigned, Case::kRelative},
    };
    // Saved so that each case can put the current directory back before the next one runs.
    wchar_t previousDirectory[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, previousDirectory);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::LogCapture log;
        ProductFolder product(c.program);
        std::wstring folder = product.Dir();
        if (c.folder == Case::kEmpty) {
            ::SetCurrentDirectoryW(product.Dir().c_str());
            folder.clear();
        } else if (c.folder == Case::kRelative) {
            ::SetCurrentDirectoryW(path::Parent(product.Dir()).c_str());
            folder = path::FileName(product.Dir());
        }
        {
            WebPageRecorder pages;
            OpenedWindow opened(1, folder);
            Click(*opened.window, CBaseTipWnd::kActionId);
            Click(*opened.window, LostFeedbackWnd::kLoginId);
            // The window closes all the same.
            EXPECT_TRUE(opened.Closed());
        }
        ::SetCurrentDirectoryW(previousDirectory);
        // The decision is taken before anything would start: no program ran.
        EXPECT_TRUE(product.Starts().empty());
        if (c.folder == Case::kProductDir) {
            // For an absolute folder the attempt is logged with the program path, an empty
            // parameter list and result 0.
            EXPECT_TRUE(log.HasLine(L"start product [" + product.ProgramPath() + L"] param[] result[0]"));
        } else {
            // Without an absolute folder the log names the missing folder, and the program path
            // never appears in any line.
            EXPECT_TRUE(log.HasLine(L"start product: no installation folder"));
            EXPECT_FALSE(log.Has(L"[" + product.ProgramPath() + L"]"));
        }
    }
}

// ---- Lost beans ----------------------------------------------------------------------------

TEST(LostBeans, BindingShowsTheOverlayOpensTheAccountPageAndReportsIt) {
    WebPageRecorder pages;
    OpenedWindow opened(1);
    auto& window = static_cast<LostFeedbackWnd&>(*opened.window);
    // Hidden at first, so the action click below is what shows it.
    ASSERT_FALSE(window.Overlay()->IsVisible());
    int boundBefore = CountReports("bind_phone_number");

    Click(window, CBaseTipWnd::kActionId);
    EXPECT_TRUE(window.Overlay()->IsVisible());
    ASSERT_EQ(WebPageRecorder::Opened().size(), 1u);
    EXPECT_EQ(WebPageRecorder::Opened()[0], product::kAccountPageUrl);
    EXPECT_EQ(WebPageRecorder::Opened()[0].rfind(L"https://", 0), 0u);
    Shoot(opened.hwnd(), L"retention-lost-overlay");

    // The overlay takes every click: the close button below it does nothing.
    Click(window, CBaseTipWnd::kCloseId);
    EXPECT_TRUE(opened.main.Results().empty());

    Click(window, LostFeedbackWnd::kOverlayCloseId);
    EXPECT_FALSE(window.Overlay()->IsVisible());
    // 205 with the overlay hidden does nothing.
    ::SendMessageW(opened.hwnd(), WM_COMMAND, LostFeedbackWnd::kOverlayCloseId, 0);
    EXPECT_FALSE(window.Overlay()->IsVisible());

    // The link area on the picture does what the button does.
    Click(window, LostFeedbackWnd::kPictureLinkId);
    EXPECT_TRUE(window.Overlay()->IsVisible());
    EXPECT_EQ(WebPageRecorder::Opened().size(), 2u);
    EXPECT_EQ(CountReports("bind_phone_number"), boundBefore + 2);
    // Binding never closes the window.
    EXPECT_TRUE(::IsWindowVisible(opened.hwnd()));
}

TEST(WebPages, OnlyAbsoluteHttpAddressesAreOpened) {
    // The scheme is matched without regard to case. Other schemes, bare paths and names, a scheme
    // without a host, a space, CR/LF and the empty string are all refused.
    WebPageRecorder pages;
    const struct {
        const wchar_t* url;
        bool opened;
    } cases[] = {
        {L"https://user.lumorapaper.com/account", true},
        {L"http://example.com/a?b=c", true},
        {L"HTTPS://EXAMPLE.COM/", true},
        {L"file:///C:/Windows/notepad.exe", false},
        {L"C:\\Windows\\notepad.exe", false},
        {L"notepad.exe", false},
        {L"javascript:alert(1)", false},
        {L"https://", false},
        {L"https://host/a b", false},
        {L"https://host/\r\nx", false},
        {L"", false},
    };
    for (const auto& c : cases) {
        // Cleared for every case, so the count checked below covers this call only.
        WebPageRecorder::Opened().clear();
        EXPECT_EQ(web::OpenWebAddress(c.url), c.opened) << text::ToUtf8(c.url);
        EXPECT_EQ(WebPageRecorder::Opened().size(), c.opened ? 1u : 0u);
    }
}

// ---- The first problem's choice ---------------------------------------------------------

TEST(FewerAds, ChoiceRecordsTheDateAndTurnsTheAdvertisementPopupsOff) {
    // SYSTEMTIME fields in order: year, month, day of week, day, hour, minute, second,
    // milliseconds. Format ignores the day of week and the milliseconds and pads each field to two
    // digits, giving "2024-03-05 07:08:09".
    SYSTEMTIME fixed = {2024, 3, 2, 5, 7, 8, 9, 0};
    EXPECT_EQ(uninstall_date::Format(fixed), L"2024-03-05 07:08:09");

    SYSTEMTIME before = {};
    ::GetLocalTime(&before);
    // Local time is read before recording, and only the year and its dash are compared below, so a
    // run across a day or month boundary still matches.
    ASSERT_TRUE(RecordFewerAdsChoice());
    std::wstring date = registry::ReadString(HKEY_CURRENT_USER, L"SOFTWARE\\KelWallPaper", L"fbdata", 64);
    // 19 characters is the length of "YYYY-MM-DD hh:mm:ss". The checks below look at the
    // separators at positions 4, 10 and 13.
    ASSERT_EQ(date.size(), 19u);
    EXPECT_EQ(date.substr(0, 5), uninstall_date::Format(before).substr(0, 5));
    EXPECT_EQ(date[4], L'-');
    EXPECT_EQ(date[10], L' ');
    EXPECT_EQ(date[13], L':');

    win::UniqueRegKey key = registry::OpenKey(HKEY_CURRENT_USER, L"SOFTWARE\\Ostrel Inc.\\newsling_tapis");
    ASSERT_TRUE(key);
    // `value` starts at 1, so a read that leaves it untouched fails the check against 0.
    DWORD type = 0, value = 1, size = sizeof(value);
    ASSERT_EQ(::RegQueryValueExW(key.get(), L"show", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(value, 0u);
}

}  // namespace
