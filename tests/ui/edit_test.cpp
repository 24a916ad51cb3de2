// The text box: placeholder, Enter, and hiding when left empty.
#include <gtest/gtest.h>

#include "ui/toolkit/EditEx.h"
#include "ui/toolkit/FontChooser.h"
#include "ui_test_support.h"

using namespace ui_test;

namespace {

// Counts every Enter the edit reports. The tests compare this count with the keys sent.
class EnterCounter : public IEditEnterListener {
public:
    void OnEnter(HWND) override { ++count; }
    int count = 0;
};

class EditTest : public ::testing::Test {
protected:
    // The edit is made a child of the host window. Focus ends on the host, so each test starts
    // with an empty, unfocused edit.
    void SetUp() override {
        ASSERT_TRUE(host.Open());
        ::SetForegroundWindow(host.GetHwnd());
        // The style value is passed through unchanged, with control id 2000.
        ASSERT_TRUE(edit.Create(host.GetHwnd(), RECT{10, 10, 210, 40}, 0x56000080, 2000));
        ::SendMessageW(edit.GetHwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(CFontChooser::Instance()->GetFont()),
                       TRUE);
        edit.SetPlaceholder(L"如有其他建议，请在这里告诉我们");
        ::SendMessageW(edit.GetHwnd(), EM_LIMITTEXT, 260, 0);
        ::SetFocus(host.GetHwnd());
    }

    // Rows (top) and count of pixels painted in the placeholder colour.
    struct Painted {
        int count = 0;
        int topRow = -1;
    };
    // InvalidateRect followed by UpdateWindow forces a paint before the copy. The window's pixels
    // are then copied into a canvas and scanned top to bottom, so topRow is the first row holding
    // the colour.
    Painted PaintedPlaceholder() {
        ::InvalidateRect(edit.GetHwnd(), nullptr, TRUE);
        ::UpdateWindow(edit.GetHwnd());
        RECT client;
        ::GetClientRect(edit.GetHwnd(), &client);
        Canvas canvas(client.right, client.bottom);
        HDC dc = ::GetDC(edit.GetHwnd());
        ::BitBlt(canvas.dc(), 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
        ::ReleaseDC(edit.GetHwnd(), dc);
        Painted painted;
        for (int y = 0; y < client.bottom; ++y)
            for (int x = 0; x < client.right; ++x)
                if (Rgb(canvas.Pixel(x, y)) == 0xD7D7D7) {
                    ++painted.count;
                    if (painted.topRow < 0) painted.topRow = y;
                }
        return painted;
    }

    PlainScreen host;
    CEditEx edit;
};

// The placeholder shows while the edit is unfocused and disappears on focus. Passing true makes it
// show even with focus, and any text removes it.
TEST_F(EditTest, PlaceholderShowsWhileEmptyAndUnfocusedAtTheTopLeft) {
    EXPECT_TRUE(edit.ShowsPlaceholder());
    Painted shown = PaintedPlaceholder();
    EXPECT_GT(shown.count, 20);
    EXPECT_LE(shown.topRow, 4);  // not centred vertically

    ::SetFocus(edit.GetHwnd());
    // The assert ensures the focus change happened before the placeholder check relies on it.
    ASSERT_EQ(::GetFocus(), edit.GetHwnd());
    EXPECT_FALSE(edit.ShowsPlaceholder());
    EXPECT_EQ(PaintedPlaceholder().count, 0);

    edit.SetPlaceholder(L"如有其他建议", true);  // always shown
    EXPECT_TRUE(edit.ShowsPlaceholder());
    EXPECT_GT(PaintedPlaceholder().count, 0);

    ::SetWindowTextW(edit.GetHwnd(), L"x");
    EXPECT_FALSE(edit.ShowsPlaceholder());
}

// The two Enters reach the listener and leave no characters, so the text stays "ab". With the
// listener cleared, Enter still inserts nothing.
TEST_F(EditTest, EnterCallsTheListenerAndInsertsNothing) {
    EnterCounter listener;
    edit.SetEnterListener(&listener);
    ::SetFocus(edit.GetHwnd());
    ::SendMessageW(edit.GetHwnd(), WM_CHAR, 'a', 0);
    ::SendMessageW(edit.GetHwnd(), WM_CHAR, VK_RETURN, 0);
    ::SendMessageW(edit.GetHwnd(), WM_CHAR, VK_RETURN, 0);
    ::SendMessageW(edit.GetHwnd(), WM_CHAR, 'b', 0);
    EXPECT_EQ(listener.count, 2);
    EXPECT_EQ(edit.GetText(), L"ab");

    edit.SetEnterListener(nullptr);
    ::SendMessageW(edit.GetHwnd(), WM_CHAR, VK_RETURN, 0);
    EXPECT_EQ(edit.GetText(), L"ab");
}

// Focus passing through an empty edit hides it. After a typed '1' the same change leaves it
// visible with its text kept.
TEST_F(EditTest, AnEmptyBoxHidesWhenItLosesTheFocus) {
    ::SetFocus(edit.GetHwnd());
    ::SetFocus(host.GetHwnd());
    EXPECT_FALSE(::IsWindowVisible(edit.GetHwnd()));

    ::ShowWindow(edit.GetHwnd(), SW_SHOW);
    ::SetFocus(edit.GetHwnd());
    ::SendMessageW(edit.GetHwnd(), WM_CHAR, '1', 0);
    ::SetFocus(host.GetHwnd());
    EXPECT_TRUE(::IsWindowVisible(edit.GetHwnd()));
    EXPECT_EQ(edit.GetText(), L"1");
}

}  // namespace
