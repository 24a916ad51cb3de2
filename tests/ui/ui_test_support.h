// Shared pieces of the toolkit tests: the GDI+ session and registry for the
// whole program, an offscreen 32-bit canvas, bounded message pumping, and a
// test screen that records what reaches it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "ui/toolkit/LayerSurface.h"
#include "ui/toolkit/LayerWindowBase.h"

namespace ui_test {

// Fixture pictures of the test program (see make_ui_fixtures.py), registered
// under these image ids with their frame counts.
constexpr int kStrip3 = 9001;  // 3 frames of 20x8: 5 wide columns, then 15 narrow ones
constexpr int kCheck8 = 9002;  // 8 frames of 6x6, one colour each
constexpr int kNine = 9003;    // 30x30, nine 10x10 regions

// 0xRRGGBB of the fixture colours.
constexpr uint32_t kStrip3Wide[3] = {0xFF0000, 0x00FF00, 0x0000FF};
constexpr uint32_t kStrip3Narrow[3] = {0x800000, 0x008000, 0x000080};
constexpr uint32_t kCheck8Colours[8] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00,
                                        0xFF00FF, 0x00FFFF, 0x804000, 0x004080};
constexpr uint32_t kNineColours[3][3] = {
    {0xC80000, 0x00C800, 0x0000C8}, {0xC8C800, 0xC800C8, 0x00C8C8}, {0x643200, 0x006432, 0x320064}};

inline uint32_t Rgb(uint32_t pixel) { return pixel & 0xFFFFFF; }
inline uint32_t Alpha(uint32_t pixel) { return pixel >> 24; }

// A transparent 32-bit DIB with a memory DC, like a window's surface.
class Canvas {
public:
    Canvas(int width, int height);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    HDC dc() const { return dc_; }
    uint32_t Pixel(int x, int y) const { return surface_.Pixel(x, y); }
    int width() const { return surface_.Width(); }
    int height() const { return surface_.Height(); }
    // Pixels with any alpha.
    int CountDrawn() const;

private:
    CLayerSurface surface_;
    HDC dc_ = nullptr;
    HGDIOBJ previous_ = nullptr;
};

// Dispatches what is queued now.
void PumpPending();
// Dispatches messages until `done` holds or `boundMs` passed; the result of `done`.
bool PumpUntil(const std::function<bool()>& done, DWORD boundMs = 5000);

// A screen that builds what the test asks for and records commands, timer
// ticks and mouse tracking. Mouse input is synthetic, so tracking is only
// counted (the real pointer is elsewhere and would end every hover at once).
template <class Traits>
class TestScreenT : public CLayerWindowBase<TestScreenT<Traits>, Traits> {
public:
    using Base = CLayerWindowBase<TestScreenT<Traits>, Traits>;

    BEGIN_MSG_MAP(TestScreenT)
        CHAIN_MSG_MAP(Base)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    END_MSG_MAP()

    int width = 300;
    int height = 200;
    COLORREF background = 0xFFFFFF;
    std::function<void(TestScreenT&)> build;
    std::vector<int> commands;
    std::vector<UINT> timerTicks;
    int trackingStarts = 0;

    // Creates the window at (100, 100) and shows it; false on failure.
    bool Open() {
        RECT rect = {100, 100, 100 + width, 100 + height};
        if (!this->Create(nullptr, &rect)) return false;
        ::ShowWindow(this->GetHwnd(), SW_SHOWNOACTIVATE);
        PumpPending();
        return true;
    }
    ~TestScreenT() override {
        if (this->IsWindow()) ::DestroyWindow(this->GetHwnd());
    }

    void OnLayerCreate() override {
        if (build) build(*this);
    }
    void OnLayerTimer(UINT id) override { timerTicks.push_back(id); }
    void StartMouseTracking() override { ++trackingStarts; }
    void DrawBackground(HDC dc, const RECT& client) override { FillLayerRect(dc, client, background); }

    // Client coordinates to the lParam of a mouse message.
    static LPARAM At(int x, int y) { return MAKELPARAM(x, y); }
    LRESULT Mouse(UINT message, int x, int y, WPARAM flags = 0) {
        return ::SendMessageW(this->GetHwnd(), message, flags, At(x, y));
    }
    LRESULT HitTestAt(int x, int y) {
        POINT screen = {x, y};
        ::ClientToScreen(this->GetHwnd(), &screen);
        return ::SendMessageW(this->GetHwnd(), WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
    }

private:
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, bool&) {
        commands.push_back(LOWORD(wParam));
        return 0;
    }
};

using PlainScreen = TestScreenT<CLayerPopupTraits>;
using LayeredScreen = TestScreenT<CLayeredPopupTraits>;

}  // namespace ui_test
