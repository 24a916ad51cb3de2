// What drawing costs: on the layered path (the progress window's 542x255) a
// full composition and push, and a single control's hover change pushed
// through its clip rectangle; on the plain path (the main window's 542x468)
// one full WM_PAINT. Prints figures; the goal is a hover change under a tenth
// of a full frame.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "ui/toolkit/FontChooser.h"
#include "ui/toolkit/GdiPlusSession.h"
#include "ui/toolkit/LayerButtonCtrl.h"
#include "ui/toolkit/LayerImageCtrl.h"
#include "ui/toolkit/LayerLabelCtrl.h"
#include "ui/toolkit/LayerProgress.h"
#include "ui/toolkit/LayerWindowBase.h"
#include "ui/toolkit/ResInitializer.h"
#include "ui/toolkit/ResManager.h"
#include "ui/toolkit/SkinTable.h"

namespace {

// A screen laid out like the drawn windows: background picture and fill,
// texts, a progress bar and buttons (stand-in pictures of the skin's sizes).
template <class Traits>
class BenchScreen : public CLayerWindowBase<BenchScreen<Traits>, Traits> {
public:
    BenchScreen(int width, int height, int backgroundImage) : width_(width), height_(height), image_(backgroundImage) {}
    CLayerButtonCtrl* hoverTarget = nullptr;

    void OnLayerCreate() override {
        ::SetWindowPos(this->GetHwnd(), nullptr, 40, 40, width_, height_, SWP_NOZORDER | SWP_NOACTIVATE);
        auto* background = this->template AddControl<CLayerImageCtrl>(1000, 0, 0, width_, height_);
        background->SetImage(SkinImage(image_), false);
        auto* title = this->template AddControl<CLayerLabelCtrl>(1001, 30, 20, 480, 30);
        title->SetFont(SkinFont(skin::kFont18));
        title->SetText(L"正在卸载...", false);
        title->SetTextColor(0x333333, false);
        auto* note = this->template AddControl<CLayerLabelCtrl>(1002, 30, 60, 480, 60);
        note->SetFont(SkinFont(skin::kFont12));
        note->SetFormat(0);
        note->SetText(L"卸载程序正在删除壁纸、设置和快捷方式，请稍候。完成后可以选择填写一份简短的问卷。", false);
        auto* bar = this->template AddControl<CLayerProgress>(1003, 27, 140, 489, 23);
        bar->SetBackgroundImage(SkinImage(247), 0, 0);
        bar->SetBarImage(SkinImage(248), 0, 0);
        bar->SetPos(37, false);
        bar->SetFont(SkinFont(skin::kFont12));
        bar->SetShowText(true);
        for (int i = 0; i < 3; ++i) {
            auto* button = this->template AddControl<CLayerButtonCtrl>(1004 + i, 150 + i * 120, height_ - 60, 96, 32);
            button->SetImage(SkinImage(323));
            button->SetStateBackgroundColors(0xFFC44C, 0xFFD47C, 0xE0A030, 0xCCCCCC);
            button->SetFont(SkinFont(skin::kFont14));
            button->SetText(L"完成", false);
            button->SetTextColor(0xFFFFFF, false);
            if (i == 1) hoverTarget = button;
        }
    }
    void DrawBackground(HDC dc, const RECT& client) override { FillLayerRect(dc, client, 0xFFFFFF); }

private:
    int width_, height_, image_;
};

void Pump() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
}

double NowMs() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return 1000.0 * static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Median and best of `runs` timed runs: the machine is shared, so the best
// run shows the cost itself and the median what a typical run paid.
struct Timing {
    double median;
    double best;
};

template <typename F>
Timing MsPerRun(int runs, F run) {
    run();  // warm: pictures decoded, fonts made, surfaces created
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        double start = NowMs();
        run();
        times.push_back(NowMs() - start);
    }
    std::sort(times.begin(), times.end());
    return {times[runs / 2], times.front()};
}

}  // namespace

int main() {
    gdip::CGdiPlusSession gdiplus;
    if (!gdiplus.Start()) {
        std::printf("GDI+ is not available\n");
        return 1;
    }
    CFontChooser::Instance()->ChooseFace();
    ResInitializer resources(::GetModuleHandleW(nullptr));
    const int runs = 200;

    BenchScreen<CLayeredPopupTraits> layered(542, 255, 244);
    layered.Create();
    ::ShowWindow(layered.GetHwnd(), SW_SHOWNOACTIVATE);
    Pump();
    HWND layeredWindow = layered.GetHwnd();
    Timing fullFrame = MsPerRun(runs, [&] { ::SendMessageW(layeredWindow, WM_LAYER_INVALIDATE, 0, 0); });
    Timing fullFrameWithBackground = MsPerRun(runs, [&] {
        layered.InvalidateLayer(nullptr, true);
        Pump();
    });
    bool hover = false;
    Timing hoverChange = MsPerRun(runs, [&] {
        hover = !hover;
        if (hover) layered.hoverTarget->OnMouseHover(0, 1, 1);
        else layered.hoverTarget->OnMouseLeave();
        Pump();
    });

    // The floor of any partial push: a 1x1 rectangle composed and pushed.
    Timing onePixel = MsPerRun(runs, [&] {
        ::SendMessageW(layeredWindow, WM_LAYER_INVALIDATE, 0, reinterpret_cast<LPARAM>(new RECT{300, 5, 301, 6}));
    });

    BenchScreen<CLayerPopupTraits> plain(542, 468, 305);
    plain.Create();
    ::ShowWindow(plain.GetHwnd(), SW_SHOWNOACTIVATE);
    Pump();
    HWND plainWindow = plain.GetHwnd();
    Timing fullPaint = MsPerRun(runs, [&] {
        ::InvalidateRect(plainWindow, nullptr, FALSE);
        ::UpdateWindow(plainWindow);
    });

    std::printf("median / best of %d runs, milliseconds\n", runs);
    std::printf("layered 542x255: full frame (compose + push)          %7.3f / %7.3f\n", fullFrame.median,
                fullFrame.best);
    std::printf("layered 542x255: full frame, background redrawn      %7.3f / %7.3f\n",
                fullFrameWithBackground.median, fullFrameWithBackground.best);
    std::printf("layered 542x255: one button's hover change (clipped)  %7.3f / %7.3f  (%.1f %% / %.1f %% of a full frame)\n",
                hoverChange.median, hoverChange.best, 100.0 * hoverChange.median / fullFrame.median,
                100.0 * hoverChange.best / fullFrame.best);
    std::printf("layered 542x255: a 1x1 rectangle (the push's floor)  %7.3f / %7.3f\n", onePixel.median,
                onePixel.best);
    std::printf("plain   542x468: one full WM_PAINT                    %7.3f / %7.3f\n", fullPaint.median,
                fullPaint.best);
    ::DestroyWindow(layeredWindow);
    ::DestroyWindow(plainWindow);
    resources.FreeAll();
    return 0;
}
