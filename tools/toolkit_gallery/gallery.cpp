// The toolkit gallery: one window of each composing path with one control of
// each kind, for looking at (see shoot.sh). Runs for the seconds given on its
// command line (default 5), then closes.
#include <windows.h>

#include <cstdlib>

#include "ui/toolkit/EditEx.h"
#include "ui/toolkit/FontChooser.h"
#include "ui/toolkit/GdiPlusSession.h"
#include "ui/toolkit/LayerAnimateCtrl.h"
#include "ui/toolkit/LayerButtonCtrl.h"
#include "ui/toolkit/LayerCheckboxCtrl.h"
#include "ui/toolkit/LayerIconButtonCtrl.h"
#include "ui/toolkit/LayerImageCtrl.h"
#include "ui/toolkit/LayerLabelCtrl.h"
#include "ui/toolkit/LayerProgressSpecial.h"
#include "ui/toolkit/LayerWindowBase.h"
#include "ui/toolkit/ResInitializer.h"
#include "ui/toolkit/ResManager.h"
#include "ui/toolkit/SkinTable.h"

namespace {

constexpr COLORREF kSkyBlue = 0xFFC44C;  // COLORREF: blue FF, green C4, red 4C
// As a COLORREF this is blue FF, green 9B, red 4C. It colours the top band, the card's stripe and
// the outline.
constexpr COLORREF kBand = 0xFF9B4C;

// Default traits, so this window uses the plain path. The close button at 542 - 28 and the bottom
// buttons at 468 - 50 are placed from the size set in OnLayerCreate, so changing that size means
// moving them too.
class PlainGallery : public CLayerWindowBase<PlainGallery> {
public:
    // The edit is a member, so its object lives as long as the window that hosts it.
    CEditEx edit;

    void OnLayerCreate() override {
        ::SetWindowPos(GetHwnd(), nullptr, 20, 20, 542, 468, SWP_NOZORDER | SWP_NOACTIVATE);
        auto* title = AddControl<CLayerLabelCtrl>(1000, 30, 30, 480, 40);
        title->SetFont(SkinFont(skin::kFont22));
        title->SetTextColor(0xFFFFFF, false);
        title->SetShadowColor(0x80502A);
        title->SetText(L"您在使用的过程中遇到了什么问题吗？", false);
        auto* close = AddControl<CLayerButtonCtrl>(1004, 542 - 28, 16, 18, 18);
        close->SetImage(SkinImage(301));

        auto* first = AddControl<CLayerCheckboxCtrl>(1008, 40, 140, 220, 24);
        first->SetImage(SkinImage(239));
        first->SetFont(SkinFont(skin::kFont14));
        first->SetText(L"广告太多", false);
        // The first box starts checked and the second unchecked, so both looks appear side by
        // side.
        first->SetCheck(true, false);
        auto* second = AddControl<CLayerCheckboxCtrl>(1009, 280, 140, 220, 24);
        second->SetImage(SkinImage(239));
        second->SetFont(SkinFont(skin::kFont14));
        second->SetText(L"壁纸豆丢失", false);

        auto* outlined = AddControl<CLayerLabelCtrl>(1010, 40, 180, 460, 30);
        outlined->SetFont(SkinFont(skin::kFont18));
        outlined->SetTextColor(0xFFFFFF, false);
        outlined->SetOutlineColor(kBand);
        outlined->SetText(L"描边文字 Outline 0123", false);

        auto* wrapped = AddControl<CLayerLabelCtrl>(1011, 40, 215, 300, 40);
        wrapped->SetFont(SkinFont(skin::kFont12));
        wrapped->SetFormat(0);
        wrapped->SetTextColor(0x666666, false);
        wrapped->SetText(L"多行文字自动换行：卸载完成后，残留的文件将在下次重新启动时删除。", false);

        auto* ninePart = AddControl<CLayerImageCtrl>(1012, 360, 215, 140, 40);
        ninePart->SetMode(CLayerImageCtrl::kNineGrid);
        ninePart->SetNineGrid(RECT{4, 4, 6, 26});
        ninePart->SetImage(SkinImage(246), false);
        ninePart->SetFont(SkinFont(skin::kFont12));
        ninePart->SetText(L"九宫格", false);

        auto* progress = AddControl<CLayerProgress>(1013, 27, 270, 489, 23);
        progress->SetBackgroundImage(SkinImage(247), 0, 0);
        progress->SetBarImage(SkinImage(248), 0, 0);
        progress->SetRange(1000, false);
        progress->SetPos(375, false);
        progress->SetShowText(true);
        progress->SetFont(SkinFont(skin::kFont12));
        progress->SetTextColor(0x333333, false);

        auto* creeping = AddControl<CLayerProgressSpecial>(1014, 27, 300, 489, 8);
        creeping->SetBackgroundColor(0xEEEEEE);
        creeping->SetBarColor(kSkyBlue);
        creeping->SetCreepColor(0xFFE0B0);
        creeping->SetPos(40, false);
        creeping->Start();

        auto* icon = AddControl<CLayerImageCtrl>(1015, 40, 320, 60, 60);
        icon->SetImage(SkinImage(252), false);
        auto* iconButton = AddControl<CLayerIconButtonCtrl>(1016, 110, 335, 130, 30);
        iconButton->SetIcons(SkinImage(252), nullptr, nullptr, nullptr);
        iconButton->SetFont(SkinFont(skin::kFont12));
        iconButton->SetText(L"图标按钮", false);

        auto* disabled = AddControl<CLayerButtonCtrl>(1017, 260, 335, 96, 32);
        disabled->SetImage(SkinImage(323));
        disabled->SetFont(SkinFont(skin::kFont14));
        disabled->SetText(L"不可用", false);
        disabled->SetTextColor(0xFFFFFF, false);
        disabled->SetEnabled(false, false);

        auto* animation = AddControl<CLayerAnimateCtrl>(1018, 380, 330, 18, 18);
        animation->SetAnimation(SkinImage(239), 300);
        animation->Play();

        auto* proceed = AddControl<CLayerButtonCtrl>(1003, 320, 468 - 50, 96, 35);
        proceed->SetFont(SkinFont(skin::kFont14));
        proceed->SetText(L"继续卸载", false);
        proceed->SetTextColor(kSkyBlue, false);
        proceed->SetCursor(SkinCursor(skin::kHandCursor));
        auto* solve = AddControl<CLayerButtonCtrl>(1001, 420, 468 - 50, 96, 32);
        solve->SetImage(SkinImage(323));
        solve->SetFont(SkinFont(skin::kFont14));
        solve->SetText(L"解决问题", false);
        solve->SetTextColor(0xFFFFFF, false);
        solve->SetCursor(SkinCursor(skin::kHandCursor));
        // Calling the hover handler directly puts the button into its hover state with no real
        // pointer.
        solve->OnMouseHover(0, 1, 1);  // shown in its hover frame

        // This is a real child window rather than a drawn control. It sits inside the pale field
        // that DrawBackground fills at 30..310 by 380..420.
        edit.Create(GetHwnd(), RECT{40, 390, 300, 410}, 0x56000080, 2000);
        ::SendMessageW(edit.GetHwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(CFontChooser::Instance()->GetFont()), TRUE);
        edit.SetPlaceholder(L"如有其他建议，请在这里告诉我们");
    }

    // The fills overwrite one another in order: white over the whole client area, then the band
    // over the top 120 pixels, then the pale field behind the edit.
    void DrawBackground(HDC dc, const RECT& client) override {
        FillLayerRect(dc, client, 0xFFFFFF);
        FillLayerRect(dc, RECT{0, 0, client.right, 120}, kBand);
        FillLayerRect(dc, RECT{30, 380, 310, 420}, 0xF7F3F0);
    }
};

// This window uses the layered path. Placed at x 600, it sits beside the plain window, which ends
// at 20 + 542 = 562.
class LayeredGallery : public CLayerWindowBase<LayeredGallery, CLayeredPopupTraits> {
public:
    void OnLayerCreate() override {
        ::SetWindowPos(GetHwnd(), nullptr, 600, 20, 542, 255, SWP_NOZORDER | SWP_NOACTIVATE);
        auto* title = AddControl<CLayerLabelCtrl>(1000, 30, 30, 480, 30);
        title->SetFont(SkinFont(skin::kFont18));
        title->SetTextColor(0x333333, false);
        title->SetText(L"正在卸载...", false);
        auto* bar = AddControl<CLayerProgress>(1001, 27, 90, 489, 23);
        bar->SetBackgroundImage(SkinImage(247), 0, 0);
        bar->SetBarImage(SkinImage(248), 0, 0);
        bar->SetPos(62, false);
        auto* done = AddControl<CLayerButtonCtrl>(1002, 420, 190, 96, 32);
        done->SetImage(SkinImage(323));
        done->SetFont(SkinFont(skin::kFont14));
        done->SetText(L"完成", false);
        done->SetTextColor(0xFFFFFF, false);
    }
    void DrawBackground(HDC dc, const RECT& client) override {
        // A card with a transparent margin: the desktop shows around it.
        FillLayerRect(dc, RECT{10, 10, client.right - 10, client.bottom - 10}, 0xFFFFFF);
        // The stripe covers y 10..16, a 6-pixel bar along the card's top edge.
        FillLayerRect(dc, RECT{10, 10, client.right - 10, 16}, kBand);
    }
};

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
    // _wtoi returns 0 for text that is not a number, so such an argument makes the gallery close
    // almost at once.
    int seconds = commandLine && *commandLine ? _wtoi(commandLine) : 5;
    gdip::CGdiPlusSession gdiplus;
    gdiplus.Start();
    CFontChooser::Instance()->ChooseFace();
    // GDI+, the font face and the resources are all set up before any window is created, because
    // the controls load skin images and fonts from them.
    ResInitializer resources(instance);
    {
        // Both window objects live in this inner block, so they are destroyed before FreeAll
        // releases what they draw with.
        PlainGallery plain;
        LayeredGallery layered;
        plain.Create();
        layered.Create();
        ::ShowWindow(plain.GetHwnd(), SW_SHOWNORMAL);
        ::ShowWindow(layered.GetHwnd(), SW_SHOWNOACTIVATE);
        ::SetTimer(nullptr, 0, seconds * 1000, nullptr);
        MSG msg;
        while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
            // The thread timer has no window, so its WM_TIMER arrives with a null hwnd. It ends
            // the loop instead of being dispatched. GetMessageW also ends the loop on WM_QUIT.
            if (msg.message == WM_TIMER && msg.hwnd == nullptr) break;
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        // A window may already be closed, so each one is checked before it is destroyed.
        if (plain.IsWindow()) ::DestroyWindow(plain.GetHwnd());
        if (layered.IsWindow()) ::DestroyWindow(layered.GetHwnd());
    }
    // This runs only after both windows and their controls are gone.
    resources.FreeAll();
    return 0;
}
