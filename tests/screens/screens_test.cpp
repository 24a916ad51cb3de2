// The uninstall screens in this process, driven with real mouse and keyboard
// messages at their specified places: the message box of every type, the
// main window's tiles and paths, the questionnaire's choices and text box,
// and the progress window's run and end pages against a stand-in engine.
// Each screen is also photographed (build/screenshots/screens-*.png).
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/ProductFacts.h"
#include "base/Registry.h"
#include "base/RunMode.h"
#include "support/RegistryOverride.h"
#include "support/Screenshot.h"
#include "support/TestSupport.h"
#include "support/WindowDriver.h"
#include "ui/screens/MainWnd.h"
#include "ui/screens/MessageBox.h"
#include "ui/screens/ProgressWnd.h"
#include "ui/screens/QuestionWnd.h"
#include "ui/screens/UninstallDate.h"
#include "ui/toolkit/LayerCheckboxCtrl.h"
#include "ui/toolkit/LayerProgress.h"
#include "ui_test_support.h"

using window_driver::BoxButton;
using window_driver::Screen;

namespace {

constexpr DWORD kWaitMs = 10000;

// Screenshots go to <build dir>\screenshots\screens-<name>.png.
std::wstring ShotPath(const std::wstring& name) {
    return testing_support::BuildDir() + L"\\screenshots\\screens-" + name + L".png";
}

// A picture of a window of this thread as the user sees it: the pointer away
// (no hover look) and everything pending painted first.
void Shoot(HWND window, const std::wstring& name) {
    ::SetCursorPos(0, 0);
    // The first pump handles what the pointer move caused, such as a hover ending. UpdateWindow
    // then paints any invalid area at once, and the second pump takes care of whatever painting
    // queued.
    ui_test::PumpPending();
    ::UpdateWindow(window);
    ui_test::PumpPending();
    screenshot::SaveWindow(window, ShotPath(name));
}

// The engine as the screens see it: records what they ask; the test plays
// the engine's notifications itself.
class FakeTask final : public IUninstallTask {
public:
    int PreInitCheck() override { return kPreInitOk; }
    bool InitConfig(HINSTANCE, UINT, const wchar_t*, const wchar_t*) override { return true; }
    // Keeps the callback, so a test can play the engine's notifications on its own thread.
    // `starts` shows how many times the screens asked for the removal.
    void StartUninstall(IUninstallCallback* cb) override {
        ++starts;
        callback = cb;
    }
    void WriteLog(const wchar_t*) override {}
    bool IsGameCenterPlayed() override { return false; }
    // The setters only record values. -1 in a field means the screen never called the setter.
    void SetUninstallGameCenter(int uninstall) override { uninstallGameCenter = uninstall; }
    bool CheckGameCenterVendor() override { return gameCenterVendor; }
    void SetRemoveAppData(int remove) override { removeAppData = remove; }
    void SetInstallDir(const wchar_t*) override {}
    void GetInstallDir(wchar_t* buffer, int capacity) override {
        // lstrcpynW stops at `capacity` characters including the terminator, so a short buffer
        // gets a truncated, terminated path.
        if (capacity > 0) lstrcpynW(buffer, L"C:\\Lumora", capacity);
    }
    void DetachCallback() override {
        // Ending the program is expected to detach exactly once, which the counter lets tests
        // check.
        callback = nullptr;
        ++detaches;
    }
    bool IsReady() override { return true; }
    void Dispose() override {}

    int starts = 0;
    int detaches = 0;
    IUninstallCallback* callback = nullptr;
    bool gameCenterVendor = false;
    int removeAppData = -1;
    int uninstallGameCenter = -1;
};

// A hidden window that records the results a screen posts to it.
class ResultSink {
public:
    // The class is registered again for each sink. A repeated RegisterClassW fails because the
    // class already exists, and creation then uses the class registered first, which has the same
    // procedure.
    ResultSink() {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = &ResultSink::Proc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"LumoraTestResultSink";
        ::RegisterClassW(&wc);
        // A popup of zero size that is never shown. It exists only to receive posted results.
        hwnd_ = ::CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance,
                                  nullptr);
        ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    // Destroying the window also ends its message handling, so results posted later are lost.
    ~ResultSink() { ::DestroyWindow(hwnd_); }
    HWND hwnd() const { return hwnd_; }
    std::vector<std::pair<WPARAM, LPARAM>> results;

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        // Messages that arrive before GWLP_USERDATA is set, such as those sent during creation,
        // find no sink and go to DefWindowProcW.
        auto* self = reinterpret_cast<ResultSink*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self && message == WM_WND_RESULT) {
            // Results are kept in arrival order, so a test can compare the whole sequence.
            self->results.emplace_back(wParam, lParam);
            return 0;
        }
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
    HWND hwnd_ = nullptr;
};

class SilentRun {
public:
    // Silent mode holds for the object's scope, and the destructor switches it off even when an
    // ASSERT leaves the test early.
    SilentRun() { SetSilentRun(true); }
    ~SilentRun() { SetSilentRun(false); }
};

RECT WindowRect(HWND hwnd) {
    RECT rect = {0, 0, 0, 0};
    ::GetWindowRect(hwnd, &rect);
    return rect;
}

template <class Control = ILayerControl>
Control* ControlOf(CLayerWindowCore& window, int id) {
    // The cast does not check the control's type, so the caller must name the right class for the
    // id.
    return static_cast<Control*>(window.GetRootView()->FindChild(id));
}

// A control that is missing or not checked both count as unchecked.
bool IsChecked(CLayerWindowCore& window, int id) {
    auto* box = ControlOf<CLayerCheckboxCtrl>(window, id);
    return box && box->GetCheck();
}

// Clicks in the middle of a control's specified rectangle and lets the
// window handle what follows.
void ClickBox(HWND window, const RECT& rect) {
    // ClickAt clicks in the middle of the rectangle, and the pump then lets the window react
    // before the caller checks anything.
    window_driver::ClickAt(window, rect);
    ui_test::PumpPending();
}

// Turns x, y, width and height into a RECT. Box(420, 330, 96, 35) gives {420, 330, 516, 365}.
RECT Box(int x, int y, int width, int height) { return RECT{x, y, x + width, y + height}; }

}  // namespace

// ---- Message box -------------------------------------------------------------------

namespace {

struct BoxCase {
    const char* name;
    // The box type as passed to ShowMessageBox: 0, 1, 2 or 4 in the cases below.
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
    // Joined after the box returns, so everything the lambda captured by reference, and every flag
    // it set, is in place before the result is used.
    actor.join();
    return result;
}

}  // namespace

TEST(MessageBox, EveryTypeGivesItsButtonsAndResults) {
    // With type 1 the first button gives Cancel and the second gives OK. With type 4 they give Yes
    // and No. Type 2 has no button where the first one would be. Escape and Alt+F4 count as
    // closing the box.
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
        // Set by the actor thread. They are read only after the join, which orders the writes
        // before the reads.
        bool sized = false, tool = false, shown = false;
        int result = RunMessageBox(text, c.type, [&](HWND box) {
            SIZE size = window_driver::ClientSize(box);
            sized = size.cx == CMessageBox::kWidth && size.cy == CMessageBox::kHeight;
            tool = (::GetWindowLongPtrW(box, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0;
            shown = window_driver::DialogText(box) == text;
            ::SetCursorPos(0, 0);
            // Takes one picture for each of types 1 and 4, from their cases whose first button is
            // not OK.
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
        // The extended style must include WS_EX_TOOLWINDOW.
        EXPECT_TRUE(tool) << c.name << ": a tool window has no taskbar button";
        EXPECT_TRUE(shown) << c.name;
    }
}

TEST(MessageBox, SilentRunShowsNothing) {
    SilentRun silent;
    // In silent mode the call returns kMessageResultNotShown at once, and no box window exists in
    // the process.
    EXPECT_EQ(ShowMessageBox(L"x", kMessageYesNo), kMessageResultNotShown);
    EXPECT_EQ(window_driver::FindScreen(::GetCurrentProcessId(), Screen::kMessageBox), nullptr);
}

// ---- Main window ---------------------------------------------------------------------

namespace {

struct MainFixture {
    FakeTask task;
    // The window takes the task in its constructor, so `task` is declared first and therefore
    // constructed first.
    CMainWnd window{task};

    bool Open(std::vector<int> offered) {
        // The list is captured by value, so the problem source stays valid after Open returns.
        window.SetProblemSource([offered] { return offered; });
        return window.Create(nullptr, nullptr, WS_POPUP, 0) != nullptr;
    }
};

// A retention window that only records how it was shown.
class RecordingRetention final : public IRetentionWnd {
public:
    // A hidden 10 × 10 STATIC popup, enough for the visibility and activation checks.
    explicit RecordingRetention(int* shows) : shows_(shows) {
        hwnd_ = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    }
    // DestroyWnd clears the handle, so calling it again after an earlier DestroyWnd does nothing
    // more.
    ~RecordingRetention() override { DestroyWnd(); }
    void ShowWnd() override {
        // Counts each showing. SW_SHOWNOACTIVATE leaves activation where it was.
        ++*shows_;
        ::ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
    }
    void HideWnd() override { ::ShowWindow(hwnd_, SW_HIDE); }
    void SetNotifyWnd(HWND notify) override { notify_ = notify; }
    void SetAnchorWnd(HWND) override {}
    void DestroyWnd() override {
        if (hwnd_) ::DestroyWindow(hwnd_);
        hwnd_ = nullptr;
    }
    HWND GetWindow() override { return hwnd_; }
    // Public, so a test can check which window the main window gave as the notify window.
    HWND notify_ = nullptr;

private:
    int* shows_;
    HWND hwnd_ = nullptr;
};

}  // namespace

TEST(MainWindow, TilesFollowTheUsableProblemCodes) {
    struct Case {
        // One row per set of problem codes offered. Only codes 1 to 4 become tiles, each once and
        // in the order first seen. One or two tiles give a height of 380, three or four give 468.
        const wchar_t* name;
        std::vector<int> offered;
        std::vector<int> shown;
        int height;
    } cases[] = {
        {L"none", {}, {}, 380},
        {L"one", {3}, {3}, 380},
        {L"two", {2, 4}, {2, 4}, 380},
        {L"three", {1, 3, 4}, {1, 3, 4}, 468},
        {L"four", {4, 3, 2, 1}, {4, 3, 2, 1}, 468},
        {L"unknown", {0, 5, 99}, {}, 380},
        {L"repeated", {2, 2, 0, 4, 2}, {2, 4}, 380},
    };
    for (const Case& c : cases) {
        MainFixture main;
        ASSERT_TRUE(main.Open(c.offered)) << c.name;
        HWND hwnd = main.window.GetHwnd();
        ui_test::PumpPending();
        EXPECT_EQ(main.window.Problems(), c.shown) << c.name;
        EXPECT_EQ(window_driver::ClientSize(hwnd).cy, c.height) << c.name;
        EXPECT_EQ(window_driver::ClientSize(hwnd).cx, CMainWnd::kWidth) << c.name;
        const int n = static_cast<int>(c.shown.size());
        for (int i = 0; i < n; ++i) {
            // Tile ids are the problem code plus 1007, so code 3 is control 1010.
            ILayerControl* tile = ControlOf(main.window, c.shown[i] + 1007);
            ASSERT_NE(tile, nullptr) << c.name;
            // Two columns 235 pixels apart starting at x = 65, and rows 110 pixels apart starting
            // at 189 for fewer than three tiles, otherwise at 182. The third of three tiles (i =
            // 2) is Box(65, 292, 198, 108).
            RECT expected = Box((i % 2) * 235 + 65, (i / 2) * 110 + (n < 3 ? 189 : 182), 198, 108);
            RECT got = tile->GetRect();
            EXPECT_EQ(got.left, expected.left) << c.name;
            EXPECT_EQ(got.top, expected.top) << c.name;
            EXPECT_EQ(got.right, expected.right) << c.name;
            EXPECT_EQ(got.bottom, expected.bottom) << c.name;
            // Only the first tile starts checked.
            EXPECT_EQ(IsChecked(main.window, c.shown[i] + 1007), i == 0) << c.name;
        }
        // The selection is the first shown code minus one, or -1 with no tiles. Offering {4, 3, 2,
        // 1} selects 3.
        EXPECT_EQ(main.window.SelectedProblem(), n > 0 ? c.shown[0] - 1 : -1) << c.name;
        // Only the "two" case has exactly two codes offered and two shown.
        if (c.shown.size() == 2 && c.offered.size() == 2) Shoot(hwnd, L"main-2-tiles");
        if (c.shown.size() == 4) Shoot(hwnd, L"main-4-tiles");
        // With nothing offered, "解决问题" opens nothing.
        if (n == 0) {
            // The button 50 pixels above the bottom at x = 420.
            ClickBox(hwnd, Box(420, c.height - 50, 96, 35));
            EXPECT_EQ(main.window.ScreenStateNow(), CMainWnd::kStateMain);
            EXPECT_TRUE(::IsWindowVisible(hwnd));
        }
    }
}

TEST(MainWindow, TilesActAsOneRadioGroup) {
    MainFixture main;
    ASSERT_TRUE(main.Open({1, 2, 3, 4}));
    HWND hwnd = main.window.GetHwnd();
    ui_test::PumpPending();
    // Tiles 2, 4, then 4 again: the clicked one always ends checked, alone.
    const struct {
        RECT place;
        int id;
    } clicks[] = {{Box(300, 182, 198, 108), 1009}, {Box(300, 292, 198, 108), 1011}, {Box(300, 292, 198, 108), 1011}};
    for (const auto& click : clicks) {
        ClickBox(hwnd, click.place);
        for (int id = 1008; id <= 1011; ++id) EXPECT_EQ(IsChecked(main.window, id), id == click.id) << id;
        // The selection equals the control id minus 1008, which is the code minus one.
        EXPECT_EQ(main.window.SelectedProblem(), click.id - 1008);
    }
}

TEST(MainWindow, SolveOpensTheRetentionWindowOfTheSelectedProblem) {
    MainFixture main;
    int shows = 0;
    std::vector<int> asked;
    RecordingRetention* opened = nullptr;
    // Records the index the main window asks for and keeps a raw pointer to the window it hands
    // over, for the checks below.
    main.window.SetRetentionFactory([&](int problem) {
        asked.push_back(problem);
        auto window = std::make_unique<RecordingRetention>(&shows);
        opened = window.get();
        return std::unique_ptr<IRetentionWnd>(std::move(window));
    });
    ASSERT_TRUE(main.Open({2, 4}));
    HWND hwnd = main.window.GetHwnd();
    // With two tiles the rows start at 189, so this is the second tile, code 4.
    ClickBox(hwnd, Box(300, 189, 198, 108));  // problem 4
    ClickBox(hwnd, Box(420, 380 - 50, 96, 35));
    // The factory receives code 4 minus one.
    EXPECT_EQ(asked, std::vector<int>{3});
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(main.window.ScreenStateNow(), CMainWnd::kStateRetention);
    EXPECT_FALSE(::IsWindowVisible(hwnd));
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->notify_, hwnd);

    // A second instance raises the retention window, not the hidden main window.
    opened->HideWnd();
    ::SendMessageW(hwnd, WM_ACTIVATE_MAIN, 0, 0);
    EXPECT_TRUE(::IsWindowVisible(opened->GetWindow()));
    EXPECT_FALSE(::IsWindowVisible(hwnd));
}

TEST(MainWindow, EachTileSolvesWithItsOwnRetentionWindow) {
    // Problem 1's remedy writes under HKEY_CURRENT_USER, so that hive is overridden for the test.
    testing_support::RegistryOverride registry({HKEY_CURRENT_USER});
    const wchar_t* names[] = {L"adv", L"lost", L"dyn", L"question"};
    std::vector<std::wstring> classes;
    for (int index = 0; index < 4; ++index) {
        SCOPED_TRACE(testing::Message() << "problem " << index + 1);
        MainFixture main;
        ASSERT_TRUE(main.Open({1, 2, 3, 4}));
        HWND hwnd = main.window.GetHwnd();
        ui_test::PumpPending();
        // Same grid as above: with four tiles the rows start at 182.
        ClickBox(hwnd, Box((index % 2) * 235 + 65, (index / 2) * 110 + 182, 198, 108));
        ClickBox(hwnd, Box(420, 468 - 50, 96, 35));
        ui_test::PumpPending();
        EXPECT_EQ(main.window.ScreenStateNow(), CMainWnd::kStateRetention);
        EXPECT_FALSE(::IsWindowVisible(hwnd));
        // A second instance raises the retention window.
        ::SendMessageW(hwnd, WM_ACTIVATE_MAIN, 0, 0);
        // WM_ACTIVATE_MAIN is expected to bring the retention window to the foreground, so that
        // window is what gets checked.
        HWND retention = ::GetForegroundWindow();
        ASSERT_TRUE(retention && retention != hwnd && ::IsWindowVisible(retention));
        wchar_t name[64] = {};
        ::GetClassNameW(retention, name, 64);
        classes.push_back(name);
        Shoot(retention, std::wstring(L"solve-") + names[index]);
        // Only the first problem's remedy records the user's choice.
        std::wstring date = registry::ReadString(HKEY_CURRENT_USER, product::kProductUserKey,
                                                 product::kFewerAdsDateValue, 64, KEY_WOW64_32KEY);
        // After problem 1 the full 19-character date exists. It is deleted at once, so the later
        // cases read an empty value.
        EXPECT_EQ(date.size(), index == 0 ? 19u : 0u);
        if (index == 0) {
            win::UniqueRegKey user =
                registry::OpenKey(HKEY_CURRENT_USER, product::kProductUserKey, KEY_SET_VALUE | KEY_WOW64_32KEY);
            ::RegDeleteValueW(user.get(), product::kFewerAdsDateValue);
        }
        // Its close button ends the program.
        RECT rect = {};
        ::GetClientRect(retention, &rect);
        // The close button sits 28 pixels from the right edge and 16 from the top, 18 pixels
        // square.
        ClickBox(retention, Box(rect.right - 28, 16, 18, 18));
        ui_test::PumpPending();
        EXPECT_FALSE(::IsWindow(hwnd));
        // Closing detaches the callback exactly once and never starts the removal.
        EXPECT_EQ(main.task.detaches, 1);
        EXPECT_EQ(main.task.starts, 0) << "a retention window never leads to the removal";
    }
    for (size_t i = 0; i < classes.size(); ++i)
        for (size_t j = i + 1; j < classes.size(); ++j) EXPECT_NE(classes[i], classes[j]);
}

TEST(MainWindow, ContinueLeadsThroughTheQuestionnaireToTheRemoval) {
    MainFixture main;
    ASSERT_TRUE(main.Open({1, 2, 3, 4}));
    HWND hwnd = main.window.GetHwnd();
    RECT mainPlace = WindowRect(hwnd);
    // The button at x = 320, left of the one at 420, leads to the questionnaire.
    ClickBox(hwnd, Box(320, 468 - 50, 96, 35));
    EXPECT_EQ(main.window.ScreenStateNow(), CMainWnd::kStateQuestionnaire);
    EXPECT_FALSE(::IsWindowVisible(hwnd));
    HWND question = main.window.Questionnaire().GetHwnd();
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(::IsWindowVisible(question));
    RECT questionPlace = WindowRect(question);
    // The questionnaire opens at the main window's top-left.
    EXPECT_EQ(questionPlace.left, mainPlace.left);
    EXPECT_EQ(questionPlace.top, mainPlace.top);

    // A second instance raises the questionnaire, even minimised.
    ::ShowWindow(question, SW_MINIMIZE);
    ::SendMessageW(hwnd, WM_ACTIVATE_MAIN, 0, 0);
    // Even when minimised, the questionnaire is restored, not just activated.
    EXPECT_FALSE(::IsIconic(question));
    EXPECT_TRUE(::IsWindowVisible(question));
    EXPECT_FALSE(::IsWindowVisible(hwnd));

    ClickBox(question, Box(416, 307, 96, 32));  // 卸载
    // The removal starts only once the click's messages have been handled, so the pump runs until
    // it has.
    ui_test::PumpUntil([&] { return main.task.starts > 0; });
    EXPECT_EQ(main.task.starts, 1);
    EXPECT_EQ(main.window.ScreenStateNow(), CMainWnd::kStateProgress);
    HWND progress = main.window.Progress().GetHwnd();
    ASSERT_NE(progress, nullptr);
    RECT progressPlace = WindowRect(progress);
    // The progress window takes over the questionnaire's place.
    EXPECT_EQ(progressPlace.left, questionPlace.left);
    EXPECT_EQ(progressPlace.top, questionPlace.top);

    // A repeated result does not start the removal again, and the program
    // does not end while it runs.
    ::SendMessageW(hwnd, WM_WND_RESULT, CQuestionWnd::kResultCode, 1);
    ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
    // Both the repeated result and WM_CLOSE are ignored while the progress window runs: still one
    // start, and the main window still exists.
    EXPECT_EQ(main.task.starts, 1);
    EXPECT_TRUE(::IsWindow(hwnd));
}

TEST(MainWindow, CloseButtonAndEscapeEndTheProgram) {
    for (bool escape : {false, true}) {
        MainFixture main;
        ASSERT_TRUE(main.Open({1, 2}));
        HWND hwnd = main.window.GetHwnd();
        if (escape) {
            window_driver::PressKey(hwnd, VK_ESCAPE);
            ui_test::PumpPending();
        } else {
            // The close button of the 542-pixel-wide main window.
            ClickBox(hwnd, Box(542 - 28, 16, 18, 18));
        }
        EXPECT_FALSE(::IsWindow(hwnd)) << escape;
        EXPECT_EQ(main.task.detaches, 1) << escape;
        // Other keys change nothing.
    }
    MainFixture main;
    ASSERT_TRUE(main.Open({1, 2}));
    // None of these keys changes the screen.
    for (UINT key : {UINT(VK_RETURN), UINT(VK_SPACE), UINT(VK_TAB), UINT('A')}) window_driver::PressKey(main.window.GetHwnd(), key);
    ui_test::PumpPending();
    EXPECT_TRUE(::IsWindowVisible(main.window.GetHwnd()));
    EXPECT_EQ(main.window.ScreenStateNow(), CMainWnd::kStateMain);
}

TEST(MainWindow, SilentRunStartsTheRemovalWithoutAnyScreen) {
    SilentRun silent;
    MainFixture main;
    ASSERT_TRUE(main.Open({1, 2, 3, 4}));
    // No click is needed: in silent mode, opening alone starts the removal.
    ui_test::PumpUntil([&] { return main.task.starts > 0; });
    EXPECT_EQ(main.task.starts, 1);
    EXPECT_FALSE(::IsWindowVisible(main.window.GetHwnd()));
    EXPECT_EQ(main.window.Questionnaire().GetHwnd(), nullptr);
    EXPECT_EQ(main.window.Progress().GetHwnd(), nullptr);
    // -1 means SetRemoveAppData was never called.
    EXPECT_EQ(main.task.removeAppData, -1) << "the task keeps its default choices";
}

// ---- Questionnaire -----------------------------------------------------------------------

TEST(Questionnaire, AnswersJoinTheCheckedReasons) {
    const struct {
        // Checks are given by position and reported numbered from 1. Reasons are joined with "|"
        // and checks with ",". The typed text has its surrounding spaces and tabs removed and is
        // cut to 260 characters. The first case checks positions 0, 2 and 5, giving "1|3|6".
        std::vector<bool> checked;
        std::wstring typed;
        std::wstring reasons;
        std::wstring checks;
        std::wstring suggestion;
    } cases[] = {
        {{true, false, true, false, false, true}, L"  更多壁纸  ", L"1|3|6", L"1,3,6", L"更多壁纸"},
        {{false, true, false, false, true, false}, L"", L"2|5", L"2,5", L""},
        {{false, false, false, false, false, false}, L" \t ", L"", L"", L""},
        {{false, false, false, false, false, false}, std::wstring(300, L'x'), L"", L"", std::wstring(260, L'x')},
    };
    for (const auto& c : cases) {
        CQuestionWnd::Answers answers = CQuestionWnd::CollectAnswers(c.checked, c.typed);
        EXPECT_EQ(answers.reasons, c.reasons);
        EXPECT_EQ(answers.checks, c.checks);
        EXPECT_EQ(answers.suggestion, c.suggestion);
    }
}

TEST(Questionnaire, KeepChoicesReachTheTask) {
    // The game library box exists only for the game centre of this product,
    // checked when its library was played.
    const struct {
        // The keep-favourites box always starts checked. The game library box exists only for the
        // vendor, and is checked only when the library was played. Each value the task receives is
        // 1 when its box ends unchecked, 0 when it stays checked, and -1 for the game centre when
        // there is no box.
        bool vendor;
        bool played;
        bool clickFavourites;
        bool clickGameLibrary;
        int removeAppData;
        int uninstallGameCenter;
    } cases[] = {
        {false, false, false, false, 0, -1},
        {false, false, true, false, 1, -1},
        {true, true, false, false, 0, 0},
        {true, true, false, true, 0, 1},
        {true, false, true, false, 1, 1},
    };
    for (const auto& c : cases) {
        testing_support::RegistryOverride registry({HKEY_LOCAL_MACHINE});
        if (c.played) {
            win::UniqueRegKey key;
            ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, product::kGameCenterKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY,
                              nullptr, key.put(), nullptr);
            ::RegSetValueExW(key.get(), L"Played", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"1"), 4);
        }
        FakeTask task;
        task.gameCenterVendor = c.vendor;
        ResultSink sink;
        CQuestionWnd question(task);
        question.SetNotifyWnd(sink.hwnd());
        question.ShowWnd();
        HWND hwnd = question.GetHwnd();
        ASSERT_NE(hwnd, nullptr);
        EXPECT_EQ(ControlOf(question, CQuestionWnd::kKeepGameLibraryId) != nullptr, c.vendor);
        EXPECT_TRUE(IsChecked(question, CQuestionWnd::kKeepFavouritesId));
        EXPECT_EQ(IsChecked(question, CQuestionWnd::kKeepGameLibraryId), c.vendor && c.played);
        // These areas cover the favourites box and the game library box, left to right.
        if (c.clickFavourites) ClickBox(hwnd, RECT{30, 305, 110, 334});
        if (c.clickGameLibrary) ClickBox(hwnd, RECT{110, 305, 200, 334});
        // The same button that starts the removal from the questionnaire. The choices reach the
        // task before the result is posted.
        ClickBox(hwnd, Box(416, 307, 96, 32));
        EXPECT_EQ(task.removeAppData, c.removeAppData);
        EXPECT_EQ(task.uninstallGameCenter, c.uninstallGameCenter);
        ui_test::PumpUntil([&] { return !sink.results.empty(); });
        // Choosing the removal posts WPARAM 3 with LPARAM 1, and the questionnaire hides.
        EXPECT_EQ(sink.results, (std::vector<std::pair<WPARAM, LPARAM>>{{3, 1}}));
        EXPECT_FALSE(::IsWindowVisible(hwnd));
    }
}

TEST(Questionnaire, TextBoxTakesAtMost260CharactersAndComesBackOnAClick) {
    FakeTask task;
    ResultSink sink;
    CQuestionWnd question(task);
    question.SetNotifyWnd(sink.hwnd());
    question.ShowWnd();
    HWND hwnd = question.GetHwnd();
    HWND box = window_driver::ChildById(hwnd, CQuestionWnd::kSuggestionId);
    ASSERT_NE(box, nullptr);
    RECT place = WindowRect(box);
    POINT topLeft = {place.left, place.top};
    ::ScreenToClient(hwnd, &topLeft);
    // Client coordinates of the text box.
    EXPECT_EQ(topLeft.x, 31);
    EXPECT_EQ(topLeft.y, 197);

    // Empty and without the focus it hides; a click on its frame brings it back.
    ::SetFocus(box);
    ::SetFocus(hwnd);
    ui_test::PumpPending();
    EXPECT_FALSE(::IsWindowVisible(box));
    ClickBox(hwnd, Box(30, 196, 482, 80));
    EXPECT_TRUE(::IsWindowVisible(box));
    EXPECT_EQ(::GetFocus(), box);

    std::wstring longText(10000, L'长');
    // 300 characters followed by three control characters. The length stays 260, so the limit cuts
    // the rest and the control characters add nothing.
    window_driver::TypeText(box, longText.substr(0, 300) + L"\x01\x1b\t");
    EXPECT_EQ(::GetWindowTextLengthW(box), 260);
    Shoot(hwnd, L"questionnaire");

    // Esc in the box does what the close button does.
    window_driver::PressKey(box, VK_ESCAPE);
    ui_test::PumpUntil([&] { return !sink.results.empty(); });
    // Esc gives LPARAM 0, where the removal button gives 1.
    EXPECT_EQ(sink.results, (std::vector<std::pair<WPARAM, LPARAM>>{{3, 0}}));
    EXPECT_FALSE(::IsWindowVisible(hwnd));
}

TEST(Questionnaire, SilentRunSkipsTheScreen) {
    SilentRun silent;
    FakeTask task;
    ResultSink sink;
    CQuestionWnd question(task);
    question.SetNotifyWnd(sink.hwnd());
    question.ShowWnd();
    ui_test::PumpUntil([&] { return !sink.results.empty(); });
    // Silent mode creates no window and posts the same result as choosing the removal.
    EXPECT_EQ(question.GetHwnd(), nullptr);
    EXPECT_EQ(sink.results, (std::vector<std::pair<WPARAM, LPARAM>>{{3, 1}}));
}

// ---- Progress window --------------------------------------------------------------------

namespace {

struct ProgressFixture {
    testing_support::RegistryOverride registry;
    FakeTask task;
    ResultSink sink;
    // Declared after the task and the sink, so both exist when the window is built and when the
    // constructor gives it the sink as notify window.
    CProgressWnd progress{task};

    ProgressFixture() { progress.SetNotifyWnd(sink.hwnd()); }
    HWND hwnd() const { return progress.GetHwnd(); }
    // A missing control counts as not visible.
    bool Visible(int id) {
        ILayerControl* control = ControlOf(progress, id);
        return control && control->IsVisible();
    }
};

std::wstring ReadUninstallDate() {
    // Read from the 32-bit view, with at most 260 characters.
    return registry::ReadString(HKEY_CURRENT_USER, product::kProductEverKey, product::kUninstallDateValue, 260,
                                KEY_WOW64_32KEY);
}

}  // namespace

TEST(ProgressWindow, RunsOnceAndCannotBeClosedBeforeTheEnd) {
    ProgressFixture f;
    f.progress.ShowWnd();
    f.progress.ShowWnd();
    ASSERT_NE(f.hwnd(), nullptr);
    // The second ShowWnd neither starts the removal again nor creates a second window.
    EXPECT_EQ(f.task.starts, 1) << "the removal starts once";
    EXPECT_EQ(window_driver::ClientSize(f.hwnd()).cx, CProgressWnd::kWidth);
    EXPECT_EQ(window_driver::ClientSize(f.hwnd()).cy, CProgressWnd::kHeight);
    EXPECT_TRUE((::GetWindowLongPtrW(f.hwnd(), GWL_EXSTYLE) & WS_EX_LAYERED) != 0);

    // The test plays the engine's notifications on its own thread, through the callback stored by
    // the fake task.
    f.task.callback->OnUninstallStart();
    f.task.callback->OnUninstallProgress(45);
    ui_test::PumpPending();
    EXPECT_EQ(ControlOf<CLayerProgress>(f.progress, CProgressWnd::kProgressId)->GetPos(), 45u);
    Shoot(f.hwnd(), L"progress-45");

    // The close button, Alt+F4, Esc, Enter and WM_CLOSE all leave the window up while the removal
    // runs, and nothing is posted.
    ClickBox(f.hwnd(), Box(542 - 28, 16, 18, 18));
    window_driver::PressAltF4(f.hwnd());
    window_driver::PressKey(f.hwnd(), VK_ESCAPE);
    window_driver::PressKey(f.hwnd(), VK_RETURN);
    ::SendMessageW(f.hwnd(), WM_CLOSE, 0, 0);
    ui_test::PumpPending();
    EXPECT_TRUE(::IsWindowVisible(f.hwnd()));
    EXPECT_TRUE(f.sink.results.empty());
    // No end event exists before the end page.
    EXPECT_EQ(f.progress.EndEvent(), nullptr);
}

TEST(ProgressWindow, EndPageRecordsTheDateAndEndsOnEnter) {
    ProgressFixture f;
    {
        win::UniqueRegKey key;
        ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, product::kAppPathsKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY,
                          nullptr, key.put(), nullptr);
        const wchar_t date[] = L"2020-02-29 23:59:59";
        ::RegSetValueExW(key.get(), product::kInstallDateValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(date),
                         sizeof(date));
    }
    f.progress.ShowWnd();
    f.task.callback->OnUninstallStart();
    // The install date is read when the removal starts.
    EXPECT_EQ(f.progress.InstallDate(), L"2020-02-29 23:59:59");
    f.task.callback->OnUninstallEnd();
    ui_test::PumpPending();
    EXPECT_TRUE(f.progress.IsFinished());
    EXPECT_FALSE(f.Visible(CProgressWnd::kProgressId));
    EXPECT_FALSE(f.Visible(CProgressWnd::kStatusId));
    EXPECT_TRUE(f.Visible(CProgressWnd::kEndTextId));
    EXPECT_TRUE(f.Visible(CProgressWnd::kDoneId));
    EXPECT_EQ(ControlOf(f.progress, CProgressWnd::kEndTextId)->GetText(), CProgressWnd::kEndText);
    SYSTEMTIME written;
    // The end page writes an uninstall date that Parse accepts.
    EXPECT_TRUE(uninstall_date::Parse(ReadUninstallDate(), &written)) << ReadUninstallDate();
    Shoot(f.hwnd(), L"end-page");

    // The engine's last act (on its worker thread) only sets the event.
    ASSERT_NE(f.progress.EndEvent(), nullptr);
    // OnRealUninstallEnd comes from another thread and only signals the event. A zero timeout
    // checks its state without blocking.
    std::thread worker([&] { f.task.callback->OnRealUninstallEnd(); });
    worker.join();
    EXPECT_EQ(::WaitForSingleObject(f.progress.EndEvent(), 0), WAIT_OBJECT_0);

    window_driver::PressKey(f.hwnd(), VK_RETURN);
    ui_test::PumpUntil([&] { return !f.sink.results.empty(); });
    // Enter on the end page posts WPARAM 4 with LPARAM 0.
    EXPECT_EQ(f.sink.results, (std::vector<std::pair<WPARAM, LPARAM>>{{4, 0}}));
    EXPECT_FALSE(::IsWindowVisible(f.hwnd()));
}

TEST(ProgressWindow, FailedRunShowsItsOwnEndAndRecordsNoDate) {
    ProgressFixture f;
    // The run outcome is forced to failure.
    f.progress.SetRunOutcomeSource([] { return false; });
    f.progress.ShowWnd();
    f.task.callback->OnUninstallStart();
    f.task.callback->OnUninstallEnd();
    ui_test::PumpPending();
    EXPECT_TRUE(f.Visible(CProgressWnd::kEndTextId));
    EXPECT_EQ(ControlOf(f.progress, CProgressWnd::kEndTextId)->GetText(), CProgressWnd::kFailedText);
    EXPECT_EQ(ReadUninstallDate(), L"");
    Shoot(f.hwnd(), L"end-page-failed");
    // The end button's area. It ends the same way as Enter on the successful page.
    ClickBox(f.hwnd(), Box(123, 170, 296, 41));
    ui_test::PumpUntil([&] { return !f.sink.results.empty(); });
    EXPECT_EQ(f.sink.results, (std::vector<std::pair<WPARAM, LPARAM>>{{4, 0}}));
}

TEST(ProgressWindow, SilentRunHasNoWindowAndEndsAtOnce) {
    SilentRun silent;
    ProgressFixture f;
    f.progress.ShowWnd();
    EXPECT_EQ(f.hwnd(), nullptr);
    // Even without a window the removal starts, so the callback is set.
    ASSERT_NE(f.task.callback, nullptr);
    f.task.callback->OnUninstallStart();
    f.task.callback->OnUninstallProgress(50);
    f.task.callback->OnUninstallEnd();
    ui_test::PumpUntil([&] { return !f.sink.results.empty(); });
    EXPECT_EQ(f.sink.results, (std::vector<std::pair<WPARAM, LPARAM>>{{4, 0}}));
    // A silent run still records the uninstall date.
    EXPECT_FALSE(ReadUninstallDate().empty());
}

// ---- Dates and problem codes -------------------------------------------------------------

TEST(UninstallDate, DaysCountCalendarDatesOnly) {
    SYSTEMTIME today = {};
    today.wYear = 2024, today.wMonth = 3, today.wDay = 1, today.wHour = 0, today.wMinute = 0, today.wSecond = 5;
    const struct {
        const wchar_t* installDate;
        int days;
    } cases[] = {
        {L"2024-03-01 00:00:01", 0},  {L"2024-02-29 23:59:59", 1}, {L"2023-03-01 12:00:00", 366},
        {L"2024-03-02 08:00:00", -1}, {L"", 0},                      {L"yesterday", 0},
        {L"2023-02-29 10:00:00", 0},  {L"2024-13-01 10:00:00", 0},   {L"2024-03-01 24:00:00", 0},
        {L"2024-03-01", 0},
    };
    // Days count calendar dates only: "2024-02-29 23:59:59" is 1 day before 00:00:05 on March 1,
    // although only 6 seconds lie between them. A year back gives 366, because February 29 lies in
    // between. A later date gives -1. Unreadable or impossible dates (29 February 2023, month 13,
    // hour 24, no time part, empty) give 0.
    for (const auto& c : cases) EXPECT_EQ(uninstall_date::DaysSinceInstall(c.installDate, today), c.days) << c.installDate;
    // Each field is zero-padded to two digits.
    EXPECT_EQ(uninstall_date::Format(today), L"2024-03-01 00:00:05");
}

TEST(UninstallDate, EscapedDateCannotAddParameters) {
    // The space becomes %20, and "&", "=" and "#" are escaped too, so the value cannot end its
    // parameter.
    EXPECT_EQ(uninstall_date::EscapeForQuery(L"2024-01-02 03:04:05"), L"2024-01-02%2003:04:05");
    EXPECT_EQ(uninstall_date::EscapeForQuery(L"a&action=x#y"), L"a%26action%3Dx%23y");
    // Non-ASCII characters are escaped as their UTF-8 bytes, here three of them.
    EXPECT_EQ(uninstall_date::EscapeForQuery(L"安"), L"%E5%AE%89");
    std::wstring escaped = uninstall_date::EscapeForQuery(std::wstring(5000, L' '));
    EXPECT_LE(escaped.size(), uninstall_date::kMaxEscapedChars);
    // 5000 spaces are cut to at most kMaxEscapedChars, and only at whole three-character escapes.
    EXPECT_EQ(escaped.size() % 3, 0u) << "no escape is cut in half";
}

TEST(MainWindow, UsableProblemsKeepCodesOneToFourOnceInOrder) {
    // Codes outside 1..4 are dropped, and repeated codes are kept once, where they first appeared.
    EXPECT_EQ(CMainWnd::UsableProblems({4, 0, 1, 5, 99, 4, -1, 2}), (std::vector<int>{4, 1, 2}));
    EXPECT_EQ(CMainWnd::UsableProblems({}), std::vector<int>{});
}
