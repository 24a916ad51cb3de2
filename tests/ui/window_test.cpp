// Drawn windows with synthetic mouse input: routing, dragging, timers, the
// tool tip, window classes, and the layered surface that persists between
// pushes.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <thread>

#include "base/InstanceMutex.h"
#include "ui/toolkit/LayerButtonCtrl.h"
#include "ui/toolkit/LayerCheckboxCtrl.h"
#include "ui/toolkit/LayerControlGroup.h"
#include "ui/toolkit/LayerLabelCtrl.h"
#include "ui/toolkit/ResManager.h"
#include "ui/toolkit/SkinTable.h"
#include "ui_test_support.h"

using namespace ui_test;

namespace {

// COLORREF is 0x00BBGGRR but the surface reads back as 0xAARRGGBB, so a kRed fill shows up below
// as 0xFF0000 and a kBlue fill as 0x0000FF.
constexpr COLORREF kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000;

// A surface pixel within 2 of 0xRRGGBB in every channel (fills at alpha 254
// over other fills at alpha 254 leave a trace of what is below).
::testing::AssertionResult IsColour(uint32_t pixel, uint32_t rgb) {
    // The loop visits blue, green and red at shifts 0, 8 and 16, and never looks at alpha at 24.
    // Example: 0xFEFD0000 against 0xFF0000 differs by 2 in red and passes.
    for (int shift = 0; shift < 24; shift += 8) {
        // The bytes are compared as ints from 0 to 255, so a negative difference cannot wrap. Each
        // direction is checked, and a gap of exactly 2 still passes.
        int got = (pixel >> shift) & 0xFF, want = (rgb >> shift) & 0xFF;
        if (got - want > 2 || want - got > 2)
            return ::testing::AssertionFailure() << std::hex << "pixel 0x" << pixel << " is not 0x" << rgb;
    }
    return ::testing::AssertionSuccess();
}

// A screen with two buttons (the second disabled), a check box, a label and a
// tool tip on the first button.
struct RoutingScreen {
    // OnLayerCreate runs the build lambda during Open, so every control pointer below stays null
    // until Open has succeeded.
    PlainScreen screen;
    // These are the pointers AddControl returned. The struct only reads them and never frees them.
    CLayerButtonCtrl* button = nullptr;
    CLayerButtonCtrl* disabled = nullptr;
    CLayerCheckboxCtrl* box = nullptr;
    CLayerCheckboxCtrl* disabledBox = nullptr;
    CLayerLabelCtrl* label = nullptr;

    RoutingScreen() {
        // The lambda captures this, so creating the window fills in the pointers of this very
        // object.
        screen.build = [this](PlainScreen& s) {
            button = s.AddControl<CLayerButtonCtrl>(1001, 10, 10, 80, 30);
            // The text is set before the tip is enabled. The first hover then registers exactly
            // one tool.
            button->SetToolTipText(L"提示");
            button->EnableToolTip(true);
            button->SetCursor(SkinCursor(skin::kHandCursor));
            disabled = s.AddControl<CLayerButtonCtrl>(1002, 100, 10, 80, 30);
            // It is disabled before the window is shown. The tests expect it never to be pressed
            // and never to send 1002.
            disabled->SetEnabled(false, false);
            box = s.AddControl<CLayerCheckboxCtrl>(1003, 10, 60, 80, 20);
            disabledBox = s.AddControl<CLayerCheckboxCtrl>(1005, 100, 60, 80, 20);
            disabledBox->SetEnabled(false, false);
            // Its rectangle, 10..110 by 100..120, contains (60, 110), the point used by the click
            // and hit tests.
            label = s.AddControl<CLayerLabelCtrl>(1004, 10, 100, 100, 20);
            label->SetText(L"标签", false);
        };
    }
    // When no tool tip window exists yet, the count is zero.
    int ToolCount() {
        HWND tip = screen.GetToolTipWindow();
        return tip ? static_cast<int>(::SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0)) : 0;
    }
    // The press carries MK_LBUTTON and the release carries no flags. Pumping afterwards lets any
    // queued notification reach OnCommand before the caller inspects commands.
    void Click(int x, int y, int releaseX, int releaseY) {
        screen.Mouse(WM_LBUTTONDOWN, x, y, MK_LBUTTON);
        screen.Mouse(WM_LBUTTONUP, releaseX, releaseY);
        PumpPending();
    }
};

TEST(RoutingTest, HoverFollowsThePointerAndTheToolTipFollowsTheHover) {
    RoutingScreen r;
    ASSERT_TRUE(r.screen.Open());
    CLayerControlRootView* root = r.screen.GetRootView();

    // (50, 25) lies inside the first button, which spans x 10..90 and y 10..40.
    r.screen.Mouse(WM_MOUSEMOVE, 50, 25);
    EXPECT_TRUE(r.button->IsHover());
    EXPECT_EQ(root->GetHoverControl(), r.button);
    EXPECT_EQ(r.screen.trackingStarts, 1);
    EXPECT_EQ(r.ToolCount(), 1);

    r.screen.Mouse(WM_MOUSEMOVE, 60, 26);  // still on it: tracking is not armed again
    EXPECT_EQ(r.screen.trackingStarts, 1);
    EXPECT_EQ(r.ToolCount(), 1);

    // (250, 150) lies outside every control. Hover clears and the button's tool goes away.
    r.screen.Mouse(WM_MOUSEMOVE, 250, 150);  // background
    EXPECT_FALSE(r.button->IsHover());
    EXPECT_EQ(root->GetHoverControl(), nullptr);
    EXPECT_EQ(r.ToolCount(), 0);

    r.screen.Mouse(WM_MOUSEMOVE, 50, 25);
    EXPECT_EQ(r.ToolCount(), 1);
    // The pointer leaves the window: hover ends, the tool tip goes, tracking re-arms.
    r.screen.Mouse(WM_MOUSELEAVE, 0, 0);
    EXPECT_FALSE(r.button->IsHover());
    EXPECT_EQ(root->GetHoverControl(), nullptr);
    EXPECT_EQ(r.ToolCount(), 0);
    // After WM_MOUSELEAVE, the next move counts as a fresh entry, so StartMouseTracking runs a
    // second time.
    r.screen.Mouse(WM_MOUSEMOVE, 50, 25);
    EXPECT_EQ(r.screen.trackingStarts, 2);

    // An enabled tool tip with an empty text removes any tool tip.
    r.button->SetToolTipText(L"");
    // This is a one-pixel move within the same button. With an empty text, the tip is expected to
    // leave no tool.
    r.screen.Mouse(WM_MOUSEMOVE, 51, 25);
    EXPECT_EQ(r.ToolCount(), 0);
}

TEST(RoutingTest, HandCursorWhileHoveringAControlWithACursor) {
    RoutingScreen r;
    ASSERT_TRUE(r.screen.Open());
    r.screen.Mouse(WM_MOUSEMOVE, 50, 25);
    HWND hwnd = r.screen.GetHwnd();
    EXPECT_EQ(::SendMessageW(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)),
              TRUE);
    // The skin's hand cursor is expected to be the very handle of the system IDC_HAND.
    EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, IDC_HAND));
}

TEST(RoutingTest, ReleaseOutsideStillClicksAndDisabledControlsIgnoreClicks) {
    RoutingScreen r;
    ASSERT_TRUE(r.screen.Open());
    CLayerControlRootView* root = r.screen.GetRootView();

    // The press captures the mouse, so a release anywhere still reaches the window.
    r.screen.Mouse(WM_LBUTTONDOWN, 50, 25, MK_LBUTTON);
    EXPECT_TRUE(r.button->IsPressed());
    EXPECT_EQ(root->GetPressedControl(), r.button);
    EXPECT_EQ(::GetCapture(), r.screen.GetHwnd());
    // (280, 190) lies outside every control, yet the pressed button still counts a click and sends
    // 1001.
    r.screen.Mouse(WM_LBUTTONUP, 280, 190);  // released far away
    EXPECT_FALSE(r.button->IsPressed());
    EXPECT_EQ(::GetCapture(), nullptr);
    PumpPending();
    EXPECT_EQ(r.screen.commands, std::vector<int>{1001});

    // (140, 25) lies inside the disabled button, which spans x 100..180.
    r.Click(140, 25, 140, 25);  // disabled button
    EXPECT_FALSE(r.disabled->IsPressed());
    r.Click(140, 70, 140, 70);  // disabled check box
    EXPECT_FALSE(r.disabledBox->GetCheck());
    EXPECT_EQ(r.screen.commands, std::vector<int>{1001});

    // Each click on the enabled check box toggles it and sends 1003. Two clicks therefore add 1003
    // twice and leave the box unchecked.
    r.Click(50, 70, 50, 70);
    EXPECT_TRUE(r.box->GetCheck());
    r.Click(50, 70, 50, 70);
    EXPECT_FALSE(r.box->GetCheck());
    EXPECT_EQ(r.screen.commands, (std::vector<int>{1001, 1003, 1003}));

    // The first click on the label adds nothing. After SetClickable(true), the same click sends
    // 1004.
    r.Click(60, 110, 60, 110);  // a label is not clickable unless asked
    r.label->SetClickable(true);
    r.Click(60, 110, 60, 110);
    EXPECT_EQ(r.screen.commands, (std::vector<int>{1001, 1003, 1003, 1004}));
}

// Answering HTCAPTION makes the system drag the window from that point. Controls that take clicks,
// the disabled button included, answer HTCLIENT.
TEST(RoutingTest, BackgroundAndLabelsDragTheWindowButtonsDoNot) {
    RoutingScreen r;
    ASSERT_TRUE(r.screen.Open());
    struct Case {
        int x, y;
        LRESULT hit;
        const char* what;
    } cases[] = {{250, 150, HTCAPTION, "background"},   {60, 110, HTCAPTION, "label"},
                 {50, 25, HTCLIENT, "button"},          {140, 25, HTCLIENT, "disabled button"},
                 {50, 70, HTCLIENT, "check box"}};
    // The streamed name tells which case failed.
    for (const Case& c : cases) EXPECT_EQ(r.screen.HitTestAt(c.x, c.y), c.hit) << c.what;
    // A clickable label stops being a drag area.
    r.label->SetClickable(true);
    EXPECT_EQ(r.screen.HitTestAt(60, 110), HTCLIENT);
    // With dragging off, even the bare background answers HTCLIENT.
    r.screen.SetDraggable(false);
    EXPECT_EQ(r.screen.HitTestAt(250, 150), HTCLIENT);
}

TEST(RoutingTest, TwoChildrenWithOneIdOnTheRoot) {
    PlainScreen screen;
    CLayerButtonCtrl *first = nullptr, *second = nullptr;
    screen.build = [&](PlainScreen& s) {
        // Both children carry id 1200. FindChild returns the one added first.
        first = s.AddControl<CLayerButtonCtrl>(1200, 10, 10, 40, 20);
        second = s.AddControl<CLayerButtonCtrl>(1200, 60, 10, 40, 20);
    };
    ASSERT_TRUE(screen.Open());
    CLayerControlRootView* root = screen.GetRootView();
    EXPECT_EQ(root->FindChild(1200), first);
    // Both still click with their id.
    screen.Mouse(WM_LBUTTONDOWN, 70, 20);
    screen.Mouse(WM_LBUTTONUP, 70, 20);
    PumpPending();
    EXPECT_EQ(screen.commands, std::vector<int>{1200});
    // Hovered and then removed: the root forgets it.
    screen.Mouse(WM_MOUSEMOVE, 70, 20);
    EXPECT_EQ(root->GetHoverControl(), second);
    // The second button is removed while it is hovered. The root must drop its hover pointer so
    // that it never refers to the removed control.
    root->RemoveChild(second, true, true);
    EXPECT_EQ(root->GetHoverControl(), nullptr);
    EXPECT_EQ(root->FindChild(1200), nullptr);
    screen.Mouse(WM_MOUSEMOVE, 20, 20);
    // The first button still takes hover by position.
    EXPECT_EQ(root->GetHoverControl(), first);

    // A removed group takes the hovered and pressed controls inside it along.
    auto* group = screen.AddControl<CLayerControlGroup>(1300, 150, 0, 100, 100);
    // Child coordinates are relative to the group: the group starts at x 150, so this button
    // covers window x 160..200 and y 10..30, which contains (170, 20).
    screen.AddControl<CLayerButtonCtrl>(1301, 10, 10, 40, 20, group);
    screen.Mouse(WM_MOUSEMOVE, 170, 20);
    screen.Mouse(WM_LBUTTONDOWN, 170, 20);
    EXPECT_EQ(root->GetHoverControl(), group->FindChild(1301));
    EXPECT_EQ(root->GetPressedControl(), group->FindChild(1301));
    // The removed group holds both the hovered and the pressed control, so the root clears both.
    root->RemoveChild(group, true, true);
    EXPECT_EQ(root->GetHoverControl(), nullptr);
    EXPECT_EQ(root->GetPressedControl(), nullptr);
    // The release after the removal sends nothing, and commands stays {1200}.
    screen.Mouse(WM_LBUTTONUP, 170, 20);
    PumpPending();
    EXPECT_EQ(screen.commands, std::vector<int>{1200});
}

TEST(TimerTest, StartingTwiceCountsAndKeepsTheFirstInterval) {
    PlainScreen screen;
    ASSERT_TRUE(screen.Open());
    EXPECT_TRUE(screen.SetLayerTimer(77, 10));
    // The second start only raises the count. The tick must still come from the 10 ms interval,
    // well within PumpUntil's 5000 ms bound.
    EXPECT_TRUE(screen.SetLayerTimer(77, 600000));  // would tick after ten minutes
    EXPECT_EQ(screen.GetTimerStartCount(77), 2);
    EXPECT_TRUE(PumpUntil([&] { return !screen.timerTicks.empty(); }));
    EXPECT_EQ(screen.timerTicks.front(), 77u);
    // One kill stops it whatever its count.
    EXPECT_TRUE(screen.KillLayerTimer(77));
    EXPECT_FALSE(::KillTimer(screen.GetHwnd(), 77));
    EXPECT_FALSE(screen.KillLayerTimer(77));
    EXPECT_EQ(screen.GetTimerStartCount(77), 0);
}

TEST(WindowClassTest, EachScreenClassHasItsOwnClassAndTheMainOneItsFixedName) {
    struct MainScreen : CLayerWindowBase<MainScreen> {
        DECLARE_WND_CLASS_NAME(product::kMainWindowClass)
    };
    struct OtherScreen : CLayerWindowBase<OtherScreen> {};
    MainScreen main;
    OtherScreen other;
    PlainScreen plain;
    ASSERT_TRUE(main.Create());
    ASSERT_TRUE(other.Create());
    ASSERT_TRUE(plain.Open());
    // Only the class with DECLARE_WND_CLASS_NAME is expected to carry that fixed name.
    EXPECT_EQ(::FindWindowW(product::kMainWindowClass, nullptr), main.GetHwnd());
    wchar_t otherClass[64] = {}, plainClass[64] = {};
    ::GetClassNameW(other.GetHwnd(), otherClass, 64);
    ::GetClassNameW(plain.GetHwnd(), plainClass, 64);
    // rfind with position 0 matches only at the start, so the check means the name begins with
    // "ATL:".
    EXPECT_EQ(std::wstring(otherClass).rfind(L"ATL:", 0), 0u);
    // Different window classes get different generated class names.
    EXPECT_STRNE(otherClass, plainClass);
    EXPECT_EQ(CWindowImplBase::FromHandle(other.GetHwnd()), &other);
    EXPECT_EQ(::GetWindowLongW(main.GetHwnd(), GWL_STYLE) & 0x86020000, static_cast<LONG>(0x86020000));
    ::DestroyWindow(main.GetHwnd());
    ::DestroyWindow(other.GetHwnd());
    // After DestroyWindow, the object's handle is expected to be reset to null. The plain screen
    // is destroyed by its own destructor.
    EXPECT_EQ(main.GetHwnd(), nullptr);
}

TEST(PlainPathTest, ResizingRecreatesTheSurfaceAndRedrawsTheBackground) {
    PlainScreen screen;
    // The green drawn first lets a blue pixel after the resize prove that the background was
    // redrawn.
    screen.background = kGreen;
    ASSERT_TRUE(screen.Open());
    ::UpdateWindow(screen.GetHwnd());
    EXPECT_EQ(screen.GetLayerSurface().Width(), 300);
    screen.background = kBlue;
    ::SetWindowPos(screen.GetHwnd(), nullptr, 0, 0, 200, 120, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::UpdateWindow(screen.GetHwnd());
    EXPECT_EQ(screen.GetLayerSurface().Width(), 200);
    EXPECT_EQ(screen.GetLayerSurface().Height(), 120);
    EXPECT_EQ(screen.GetRootView()->GetRect().right, 200);
    // The low byte of an 0xAARRGGBB pixel is blue, which is where kBlue ends up.
    EXPECT_GT(screen.GetLayerSurface().Pixel(100, 60) & 0xFF, 0xF0u);  // the new background, blue
}

// A layered window with two buttons whose fills show their state.
struct LayeredButtons {
    LayeredScreen screen;
    CLayerButtonCtrl* left = nullptr;
    CLayerButtonCtrl* right = nullptr;
    LayeredButtons() {
        screen.width = 120;
        screen.height = 40;
        screen.build = [this](LayeredScreen& s) {
            left = s.AddControl<CLayerButtonCtrl>(1, 10, 10, 40, 20);
            right = s.AddControl<CLayerButtonCtrl>(2, 70, 10, 40, 20);
            // Only the second colour differs from the others, and the hover below shows it as
            // green.
            for (CLayerButtonCtrl* b : {left, right}) b->SetStateBackgroundColors(kRed, kGreen, kRed, kRed);
        };
    }
    // Alpha is dropped, so the comparisons see only colour.
    uint32_t At(int x, int y) const { return Rgb(screen.GetLayerSurface().Pixel(x, y)); }
};

TEST(LayeredPathTest, APartialPushRecomposesOnlyItsRectangleAndKeepsTheRest) {
    LayeredButtons w;
    ASSERT_TRUE(w.screen.Open());
    // The layered surface becomes valid only after its first composition, which happens while
    // messages are processed, so the test pumps for it.
    ASSERT_TRUE(PumpUntil([&] { return w.screen.GetLayerSurface().IsValid(); }));
    EXPECT_TRUE(::GetWindowLongW(w.screen.GetHwnd(), GWL_EXSTYLE) & WS_EX_LAYERED);
    EXPECT_TRUE(IsColour(w.At(30, 20), 0xFF0000));  // red over white
    EXPECT_TRUE(IsColour(w.At(90, 20), 0xFF0000));
    EXPECT_EQ(w.screen.GetLayerSurface().Pixel(60, 5), 0xFEFEFEFEu);  // white background, alpha 254

    // The left button changes without asking for a repaint; the right one
    // asks for its own rectangle only.
    w.left->SetStateBackgroundColors(kBlue, kBlue, kBlue, kBlue);
    // The hover repaints only the right button's rectangle. The left button's blue is not composed
    // because it lies outside that clip.
    w.right->OnMouseHover(0, 5, 5);
    PumpPending();
    EXPECT_TRUE(IsColour(w.At(90, 20), 0x00FF00));  // repainted: green
    EXPECT_TRUE(IsColour(w.At(30, 20), 0xFF0000));  // outside the clip: kept as it was
    EXPECT_EQ(w.screen.GetLayerSurface().Pixel(60, 5), 0xFEFEFEFEu);

    // A whole-window request brings everything up to date.
    w.screen.InvalidateLayer(nullptr, false);
    PumpPending();
    EXPECT_TRUE(IsColour(w.At(30, 20), 0x0000FF));
}

TEST(LayeredPathTest, InvalidateLayerFromAnotherThreadRedrawsTheBackground) {
    LayeredButtons w;
    ASSERT_TRUE(w.screen.Open());
    ASSERT_TRUE(PumpUntil([&] { return w.screen.GetLayerSurface().IsValid(); }));
    EXPECT_FALSE(w.screen.IsBackgroundDirty());
    w.screen.background = kBlue;
    RECT corner = {0, 0, 8, 8};
    // The second argument asks for the background. The flag is already set right after join,
    // before any pump, and drawing waits for the window's own thread.
    std::thread network([&] { w.screen.InvalidateLayer(&corner, true); });
    network.join();
    EXPECT_TRUE(w.screen.IsBackgroundDirty());
    // A later control request for its own rectangle does not cancel the background.
    w.right->OnMouseHover(0, 5, 5);
    ASSERT_TRUE(PumpUntil([&] { return !w.screen.IsBackgroundDirty(); }));
    PumpPending();
    // Blue filled at alpha 254 reads FE in the blue byte. The corner spans 0..8 on each axis, so
    // (2, 2) is inside it.
    EXPECT_TRUE(IsColour(w.At(2, 2), 0x0000FE));      // in the requested corner: the new background
    // (60, 35) is outside the corner and below both buttons, which span y 10..30, so it keeps the
    // white from before.
    EXPECT_TRUE(IsColour(w.At(60, 35), 0xFEFEFE));    // elsewhere the surface keeps the old one
}

TEST(LayeredPathTest, UntouchedAreasStayTransparent) {
    struct Bare : CLayerWindowBase<Bare, CLayeredPopupTraits> {
        // Nothing is drawn here, so every pixel that no control covers stays 0, fully transparent.
        void DrawBackground(HDC, const RECT&) override {}
        void OnLayerCreate() override {
            ::SetWindowPos(GetHwnd(), nullptr, 0, 0, 50, 20, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            AddControl<CLayerButtonCtrl>(1, 0, 0, 10, 10)->SetStateBackgroundColors(kRed, kRed, kRed, kRed);
        }
    } bare;
    ASSERT_TRUE(bare.Create());
    ASSERT_TRUE(PumpUntil([&] { return bare.GetLayerSurface().IsValid(); }));
    // Alpha FE and red FE: the red fill at alpha 254.
    EXPECT_EQ(bare.GetLayerSurface().Pixel(5, 5), 0xFEFE0000u);
    EXPECT_EQ(bare.GetLayerSurface().Pixel(30, 15), 0u);
    ::DestroyWindow(bare.GetHwnd());
}

}  // namespace
