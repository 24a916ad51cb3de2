/*
 * Implements the shared retention pop-up. OnLayerCreate sizes and places the window, adds a white
 * group, the nine-grid header and the close and minimise buttons, and then calls the subclass's
 * BuildContent, which uses the Add builders and ids from NextId. When HostedInputWindow returns a
 * window, OnMove keeps it at the content's corner, and OnWindowPosChanged and RaiseHostedInput
 * keep it above this window, including while minimised. CloseTip hides both windows and posts the
 * retention result to the notify window. ShowResultContent switches a window that hosts an input
 * to its final state.
 */
#include "ui/screens/BaseTipWnd.h"

#include "ui/screens/RetentionMessages.h"
#include "ui/screens/ScreenReport.h"
#include "ui/toolkit/LayerButtonCtrl.h"
#include "ui/toolkit/LayerControlGroup.h"
#include "ui/toolkit/LayerImageCtrl.h"
#include "ui/toolkit/LayerLabelCtrl.h"
#include "ui/toolkit/ResManager.h"
#include "ui/toolkit/SkinTable.h"

namespace {

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr int kHeaderPicture = 300;
constexpr int kClosePicture = 301;
constexpr int kMinimizePicture = 302;
constexpr int kWideButtonPicture = 304;
// The header picture's stretched middle (picture pixels): its top 100 and
// bottom 60 rows keep their size.
constexpr RECT kHeaderNineGrid = {0, 100, 542, 300};
// Labels: centred, from the top, wrapping.
constexpr int kNoteFormat = kTextHCenter;

}  // namespace

void CBaseTipWnd::ShowWnd() {
    // Only the first show creates the window; later shows reuse it with its placement and content.
    if (!IsWindow()) CreateWithClass(ClassInfo(), nullptr, nullptr, nullptr, WindowTraits::kStyle,
                                     WindowTraits::kExStyle, nullptr, nullptr);
    // Creation can fail; the action below is reported even then.
    if (GetHwnd()) {
        ::ShowWindow(GetHwnd(), SW_SHOWNORMAL);
        // Showing this window can cover the input window shown earlier, so the input is raised
        // back.
        RaiseHostedInput();
    }
    screens::ReportAction(L"uninst_cancel_set");
}

void CBaseTipWnd::HideWnd() {
    if (!IsWindow()) return;
    // The input is a separate owned pop-up, so hiding this window does not hide it.
    if (HWND input = HostedInputWindow()) ::ShowWindow(input, SW_HIDE);
    ::ShowWindow(GetHwnd(), SW_HIDE);
}

void CBaseTipWnd::DestroyWnd() {
    if (IsWindow()) ::DestroyWindow(GetHwnd());
}

void CBaseTipWnd::CloseTip() {
    HideWnd();
    // Posted, so the notify window handles the result after this handler returns; without a notify
    // window the tip is only hidden.
    if (notifyWnd_) ::PostMessageW(notifyWnd_, WM_WND_RESULT, kRetentionWindowResult, 0);
}

void CBaseTipWnd::PlaceOnAnchor() {
    RECT anchor = {0, 0, 0, 0};
    int x = 0, y = 0;
    // The tip covers the anchor window's top-left corner at its own size.
    if (anchorWnd_ && ::GetWindowRect(anchorWnd_, &anchor)) {
        x = anchor.left;
        y = anchor.top;
    } else {
        // Without a window to replace, the middle of the work area.
        RECT work = {0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        // Example: a work area of 0..1920 x 0..1040 and a 542 x 300 tip give x = 689, y = 370.
        x = work.left + (work.right - work.left - width_) / 2;
        y = work.top + (work.bottom - work.top - height_) / 2;
    }
    ::SetWindowPos(GetHwnd(), nullptr, x, y, width_, height_, SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
}

void CBaseTipWnd::OnLayerCreate() {
    // Restores the first state, which ShowResultContent may have changed, so a window created
    // again starts at its first height with ids from 1000.
    height_ = createdHeight_;
    inputHiddenWhileMinimised_ = false;
    nextId_ = 1000;
    PlaceOnAnchor();
    // This group takes id 1000, so the builder ids in BuildContent start at 1001.
    AddGroup(NextId(), 0, 0, width_, height_)->SetBackgroundColor(kWhite, false);
    // The header spans the whole window and stretches by its nine grid, so it serves as the
    // background in every state.
    header_ = AddControl<CLayerImageCtrl>(kHeaderImageId, 0, 0, width_, height_);
    header_->SetImage(SkinImage(kHeaderPicture), false);
    header_->SetMode(CLayerImageCtrl::kNineGrid);
    header_->SetNineGrid(kHeaderNineGrid);
    // Placed from width_, so the buttons stay at the top-right corner whatever width a subclass
    // passes.
    AddControl<CLayerButtonCtrl>(kCloseId, width_ - 28, 16, 18, 18)->SetImage(SkinImage(kClosePicture));
    AddControl<CLayerButtonCtrl>(kMinimizeId, width_ - 60, 22, 20, 6)->SetImage(SkinImage(kMinimizePicture));
    // A subclass must call SetContentGroup here for ShowResultContent to reveal its content.
    BuildContent();
}

LRESULT CBaseTipWnd::OnCloseCommand(WORD, WORD, HWND, bool&) {
    CloseTip();
    return 0;
}

LRESULT CBaseTipWnd::OnMinimizeCommand(WORD, WORD, HWND, bool&) {
    ::ShowWindow(GetHwnd(), SW_MINIMIZE);
    return 0;
}

LRESULT CBaseTipWnd::OnMove(UINT, WPARAM, LPARAM, bool&) {
    // Keeps the input window at the content's corner while the user drags the header.
    PlaceHostedInput();
    return 0;
}

LRESULT CBaseTipWnd::OnWindowPosChanged(UINT, WPARAM, LPARAM, bool& handled) {
    handled = false;  // the default handling sends WM_MOVE and WM_SIZE
    HWND input = HostedInputWindow();
    // Windows that host no input need nothing more.
    if (!input) return 0;
    // The input window goes and comes back with its minimised host (the
    // system does so for owned windows; Wine does not).
    if (::IsIconic(GetHwnd())) {
        // Set only when the input really was hidden here, so a restore does not show an input that
        // was hidden before.
        if (::IsWindowVisible(input)) {
            ::ShowWindow(input, SW_HIDE);
            inputHiddenWhileMinimised_ = true;
        }
        return 0;
    }
    // Acts only once the host is visible again; position changes while minimised or hidden leave
    // the flag set.
    if (inputHiddenWhileMinimised_ && ::IsWindowVisible(GetHwnd())) {
        inputHiddenWhileMinimised_ = false;
        ::ShowWindow(input, SW_SHOWNA);
    }
    // Raises only when the input is not directly above this window in the window order, so
    // repeated position changes do not re-show it each time.
    if (::IsWindowVisible(input) && ::IsWindowVisible(GetHwnd()) && ::GetWindow(input, GW_HWNDNEXT) != GetHwnd())
        RaiseHostedInput();
    return 0;
}

void CBaseTipWnd::RaiseHostedInput() {
    // An owned window belongs above its owner, yet showing this window can put
    // it over the input window shown before it (Wine does, on screen as well as
    // in its window order): showing the input again puts it back on top.
    HWND input = HostedInputWindow();
    // An input that was hidden on purpose stays hidden.
    if (!input || !::IsWindowVisible(input)) return;
    ::ShowWindow(input, SW_HIDE);
    ::ShowWindow(input, SW_SHOWNA);
}

void CBaseTipWnd::PlaceHostedInput() {
    HWND input = HostedInputWindow();
    RECT host = {0, 0, 0, 0};
    // Example: a host at (100, 200) puts the input at (101, 246), the top-left of the content
    // group.
    if (!input || !::GetWindowRect(GetHwnd(), &host)) return;
    ::SetWindowPos(input, nullptr, host.left + 1, host.top + 46, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

CLayerControlGroup* CBaseTipWnd::AddGroup(int id, int x, int y, int width, int height, CLayerControlGroup* parent) {
    return AddControl<CLayerControlGroup>(id, x, y, width, height, parent);
}

CLayerButtonCtrl* CBaseTipWnd::AddPicture(int imageId, int x, int y, int width, int height,
                                          CLayerControlGroup* parent) {
    // Pictures take a fresh id from NextId, since no command is handled for them.
    auto* picture = AddControl<CLayerButtonCtrl>(NextId(), x, y, width, height, parent);
    picture->SetImage(SkinImage(imageId));
    return picture;
}

CLayerButtonCtrl* CBaseTipWnd::AddWideButton(int id, int x, int y, const wchar_t* caption,
                                             CLayerControlGroup* parent) {
    // Fixed at 296 x 41: on a 542-wide window, x = 123 centres it, which is where the subclasses
    // place it.
    auto* button = AddControl<CLayerButtonCtrl>(id, x, y, 296, 41, parent);
    button->SetImage(SkinImage(kWideButtonPicture));
    button->SetFont(SkinFont(skin::kFont17));
    button->SetTextColor(kWhite, false);
    button->SetText(caption, false);
    return button;
}

CLayerLabelCtrl* CBaseTipWnd::AddNote(int x, int y, int width, int height, const wchar_t* text, COLORREF colour,
                                      int fontId, CLayerControlGroup* parent) {
    auto* note = AddControl<CLayerLabelCtrl>(NextId(), x, y, width, height, parent);
    note->SetFormat(kNoteFormat);
    note->SetFont(SkinFont(fontId));
    note->SetTextColor(colour, false);
    note->SetText(text, false);
    return note;
}

void CBaseTipWnd::ShowResultContent(const RECT& nineGridCentre) {
    constexpr int kResultHeight = 300;
    // The height becomes 300 whatever the first height was; a 387-high window loses 87 pixels at
    // its bottom and keeps its top-left.
    height_ = kResultHeight;
    ::SetWindowPos(GetHwnd(), nullptr, 0, 0, width_, height_, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The header is resized and given the new nine grid, so its stretched middle fits the shorter
    // window.
    header_->SetRect(RECT{0, 0, width_, height_}, false);
    header_->SetNineGrid(nineGridCentre);
    // The content group was built hidden under the input window and appears only now.
    if (content_) content_->SetVisible(true, false);
    if (HWND input = HostedInputWindow()) ::ShowWindow(input, SW_HIDE);
    // Cleared, so a later restore from minimised does not bring the hidden input back.
    inputHiddenWhileMinimised_ = false;
    // Both size and visibility changed, so the whole window is repainted.
    InvalidateLayer(nullptr, true);
}
