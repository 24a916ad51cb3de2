/*
 * Shows a modal message box drawn with skin images on top of a dialog template. ShowMessageBox
 * returns kMessageResultNotShown in a silent run; otherwise a CMessageBox on the stack runs
 * DialogBoxParamW. Its DialogProc keeps the object pointer in DWLP_USER and forwards messages to
 * HandleMessage. Controls are layer controls under root_. InvalidateLayer draws them into the
 * off-screen picture_, and OnPaint only copies that picture to the window. The low four bits of
 * the type decide what the two buttons return. The dialog ends with the clicked button's result,
 * or with kMessageResultClosed for the close button, Esc or WM_CLOSE.
 */
#include "ui/screens/MessageBox.h"

#include <windowsx.h>

#include "base/ResourceIds.h"
#include "base/RunMode.h"
#include "ui/toolkit/LayerButtonCtrl.h"
#include "ui/toolkit/LayerControlRootView.h"
#include "ui/toolkit/LayerDraw.h"
#include "ui/toolkit/LayerImageCtrl.h"
#include "ui/toolkit/LayerLabelCtrl.h"
#include "ui/toolkit/ResManager.h"
#include "ui/toolkit/SkinTable.h"

namespace {

constexpr int kBackgroundImage = 244;
constexpr int kPrimaryButtonImage = 237;
constexpr int kCloseButtonImage = 238;
constexpr int kSecondaryButtonImage = 241;
constexpr wchar_t kTitle[] = L"Lumora卸载";
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kGreyText = 0x888888;

}  // namespace

int ShowMessageBox(const std::wstring& text, int type) {
    if (IsSilentRun()) return kMessageResultNotShown;
    CMessageBox box(text, type);
    // Owned by the active window, and blocks until the box ends.
    return box.DoModal(::GetActiveWindow());
}

CMessageBox::CMessageBox(const std::wstring& text, int type)
    : root_(std::make_unique<CLayerControlRootView>()), type_(type), text_(text) {
    // The button results are fixed here, once, before any window exists.
    ButtonsOf(type, &firstResult_, &secondResult_);
}

CMessageBox::~CMessageBox() {
    if (root_) root_->OnDestroy();
}

void CMessageBox::ButtonsOf(int type, int* firstResult, int* secondResult) {
    *firstResult = 0;
    *secondResult = 0;
    // Only the low four bits count; an unknown type leaves both results 0, so only the close
    // button is built.
    switch (type & 0x0F) {
        case kMessageOk:
            *firstResult = kMessageResultOk;
            break;
        case kMessageOkCancel:
            // "取消" is the primary button on the right, "确定" the secondary one.
            *firstResult = kMessageResultCancel;
            *secondResult = kMessageResultOk;
            break;
        // "是" is the primary button on the right, "否" the secondary one on its left.
        case kMessageYesNo:
            *firstResult = kMessageResultYes;
            *secondResult = kMessageResultNo;
            break;
        default:
            break;
    }
}

int CMessageBox::DoModal(HWND owner) {
    // Returns the value given to EndDialog, or -1 when the dialog cannot be created.
    INT_PTR result = ::DialogBoxParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(LUMORA_IDD_MESSAGEBOX), owner,
                                       &CMessageBox::DialogProc, reinterpret_cast<LPARAM>(this));
    return static_cast<int>(result);
}

INT_PTR CALLBACK CMessageBox::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // lParam carries the object only in WM_INITDIALOG. Messages before it find no pointer and get
    // the dialog manager's default handling.
    if (message == WM_INITDIALOG) {
        ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        auto* self = reinterpret_cast<CMessageBox*>(lParam);
        self->hwnd_ = hwnd;
        self->OnInitDialog();
        return TRUE;
    }
    auto* self = reinterpret_cast<CMessageBox*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
    if (!self) return FALSE;
    LRESULT result = 0;
    // FALSE hands the message back to the dialog manager's default handling.
    if (!self->HandleMessage(message, wParam, lParam, result)) return FALSE;
    // The pointer is cleared so nothing after WM_NCDESTROY reaches the object.
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(hwnd, DWLP_USER, 0);
        self->hwnd_ = nullptr;
    }
    ::SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
    return TRUE;
}

void CMessageBox::OnInitDialog() {
    LONG_PTR exStyle = ::GetWindowLongPtrW(hwnd_, GWL_EXSTYLE);
    // The tool window style keeps the box off the taskbar.
    if (!(exStyle & WS_EX_TOOLWINDOW)) ::SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, exStyle | WS_EX_TOOLWINDOW);
    // The drawn text is not readable by assistive technology; the window text is.
    ::SetWindowTextW(hwnd_, text_.c_str());
    ::SetWindowPos(hwnd_, nullptr, 0, 0, kWidth, kHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The picture gets the fixed box size before any control draws into it.
    picture_.Ensure(kWidth, kHeight);

    RECT window = {0, 0, 0, 0};
    ::GetWindowRect(hwnd_, &window);
    int x = (::GetSystemMetrics(SM_CXSCREEN) - (window.right - window.left)) / 2;
    int y = (::GetSystemMetrics(SM_CYSCREEN) - (window.bottom - window.top)) / 2;
    ::SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

    RECT client = {0, 0, 0, 0};
    ::GetClientRect(hwnd_, &client);
    // The root view spans the whole client area, so it gets every mouse position.
    root_->Create(hwnd_, this, -1, client, 0);
    BuildControls();
    // Keys reach the dialog itself: it has no child that could take the focus.
    ::SetFocus(hwnd_);
    // The first full drawing; the dialog shows it on its first WM_PAINT.
    InvalidateLayer(nullptr, true);
}

void CMessageBox::BuildControls() {
    RECT client = root_->GetRect();
    const int width = client.right - client.left;

    // Each control gets the next decorative id and is handed to root_ with AddChild.
    auto* background = new CLayerImageCtrl();
    background->Create(hwnd_, this, nextDecorativeId_++, client, 0);
    background->SetMode(CLayerImageCtrl::kNatural);
    background->SetImage(SkinImage(kBackgroundImage), false);
    root_->AddChild(background);

    auto* title = new CLayerLabelCtrl();
    title->Create(hwnd_, this, nextDecorativeId_++, 50, 0, 200, 50, 0);
    title->SetFormat(kTextVCenter);
    title->SetText(kTitle, false);
    title->SetTextColor(kWhite, false);
    title->SetFont(SkinFont(skin::kFont17));
    root_->AddChild(title);

    auto* message = new CLayerLabelCtrl();
    message->Create(hwnd_, this, nextDecorativeId_++, 0, 110, width, 32, 0);
    message->SetFormat(kTextHCenter);
    message->SetText(text_, false);
    message->SetTextColor(kGreyText, false);
    message->SetFont(SkinFont(skin::kFont17));
    root_->AddChild(message);

    // The primary button is 106 by 40, 20 pixels in from the right and bottom edges.
    RECT first = {client.right - 126, client.bottom - 60, client.right - 20, client.bottom - 20};
    // A result of 0 means the type has no such button.
    if (firstResult_ >= 1) {
        firstButton_ = AddButton(firstResult_, first, kPrimaryButtonImage,
                                 firstResult_ == kMessageResultOk       ? L"确定"
                                 : firstResult_ == kMessageResultCancel ? L"取消"
                                                                        : L"是",
                                 kWhite);
    }
    if (secondResult_ >= 1) {
        RECT second = first;
        ::OffsetRect(&second, -((first.right - first.left) + 20), 0);
        secondButton_ = AddButton(secondResult_, second, kSecondaryButtonImage,
                                  secondResult_ == kMessageResultOk ? L"确定" : L"否", kGreyText);
    }
    // The close button is 18 by 18, 16 pixels from the top and 20 from the right.
    closeButton_ = AddButton(kCloseButtonId, RECT{client.right - 38, 16, client.right - 20, 34}, kCloseButtonImage,
                             L"", kWhite);
}

ILayerControl* CMessageBox::AddButton(int id, const RECT& rect, int imageId, const wchar_t* caption,
                                      COLORREF textColour) {
    auto* button = new CLayerButtonCtrl();
    // The control id is the value passed in, a result for the answer buttons, so OnCommand can end
    // the dialog with that id.
    button->Create(hwnd_, this, id, rect, 0);
    button->SetImage(SkinImage(imageId));
    button->SetText(caption, false);
    button->SetTextColor(textColour, false);
    button->SetFont(SkinFont(skin::kFont14));
    root_->AddChild(button);
    return button;
}

bool CMessageBox::PostLayerMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return hwnd_ && ::PostMessageW(hwnd_, message, wParam, lParam) != FALSE;
}

LRESULT CMessageBox::SendLayerMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return hwnd_ ? ::SendMessageW(hwnd_, message, wParam, lParam) : 0;
}

// The rectangle and the flag are ignored.
void CMessageBox::InvalidateLayer(const RECT*, bool) {
    // The box is small and static: every change redraws the whole picture.
    if (!hwnd_ || !picture_.IsValid()) return;
    win::WindowDc screen(nullptr);
    CSelectedBitmapDc memory(screen.get(), picture_.Bitmap());
    if (!memory.get()) return;
    RECT all = {0, 0, picture_.Width(), picture_.Height()};
    // Filled opaque white first, so no earlier drawing shows through.
    FillLayerRect(memory.get(), all, kWhite, 255);
    root_->Draw(memory.get());
    ::InvalidateRect(hwnd_, nullptr, TRUE);
}

void CMessageBox::OnPaint() {
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(hwnd_, &paint);
    if (dc && picture_.IsValid()) {
        RECT client = {0, 0, 0, 0};
        ::GetClientRect(hwnd_, &client);
        CSelectedBitmapDc memory(dc, picture_.Bitmap());
        if (memory.get()) ::BitBlt(dc, 0, 0, client.right, client.bottom, memory.get(), 0, 0, SRCCOPY);
    }
    ::EndPaint(hwnd_, &paint);
}

LRESULT CMessageBox::OnNcHitTest(LPARAM lParam) {
    POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ::ScreenToClient(hwnd_, &point);
    ILayerControl* control = root_->ChildFromPoint(point.x, point.y);
    // The box is dragged by its background, title and text.
    return (control && !control->IsDragThrough()) ? HTCLIENT : HTCAPTION;
}

void CMessageBox::StartMouseTracking() {
    TRACKMOUSEEVENT track = {};
    track.cbSize = sizeof(track);
    // A tracking request lasts only until WM_MOUSELEAVE, which sets trackingNeeded_ so the next
    // move asks again.
    track.dwFlags = TME_HOVER | TME_LEAVE;
    track.hwndTrack = hwnd_;
    track.dwHoverTime = HOVER_DEFAULT;
    ::TrackMouseEvent(&track);
}

void CMessageBox::OnMouse(UINT message, WPARAM wParam, LPARAM lParam) {
    UINT flags = static_cast<UINT>(wParam);
    int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    bool handled = true;
    switch (message) {
        case WM_MOUSEMOVE:
            root_->OnMouseMove(flags, x, y);
            if (trackingNeeded_) {
                StartMouseTracking();
                trackingNeeded_ = false;
            }
            break;
        case WM_MOUSEHOVER:
            root_->OnMouseHover(flags, x, y);
            break;
        case WM_MOUSELEAVE:
            root_->OnMouseLeave();
            trackingNeeded_ = true;
            break;
        case WM_LBUTTONDOWN:
            ::SetCapture(hwnd_);
            root_->OnLButtonDown(flags, x, y, &handled);
            break;
        case WM_LBUTTONUP:
            root_->OnLButtonUp(flags, x, y, &handled);
            ::ReleaseCapture();
            break;
        default:
            break;
    }
}

bool CMessageBox::OnCommand(WORD id) {
    if (id == kCloseButtonId) {
        ::EndDialog(hwnd_, kMessageResultClosed);
        return true;
    }
    // A button's id is its result, so it goes to EndDialog unchanged; 0 never matches because of
    // the >= 1 checks.
    if ((secondResult_ >= 1 && id == secondResult_) || (firstResult_ >= 1 && id == firstResult_)) {
        ::EndDialog(hwnd_, id);
        return true;
    }
    return false;
}

bool CMessageBox::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    result = 0;
    switch (message) {
        case WM_PAINT:
            OnPaint();
            return true;
        case WM_ERASEBKGND:
            result = 1;  // the picture covers everything
            return true;
        case WM_NCHITTEST:
            result = OnNcHitTest(lParam);
            return true;
        case WM_MOUSEMOVE:
        case WM_MOUSEHOVER:
        case WM_MOUSELEAVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
            OnMouse(message, wParam, lParam);
            return true;
        case WM_GETDLGCODE:
            // Every key comes here as it is: without this the dialog manager
            // would turn Enter into "确定" and Esc into "取消".
            result = DLGC_WANTALLKEYS;
            return true;
        case WM_KEYDOWN:
            // Esc does what the close button does; no other key acts.
            if (wParam == VK_ESCAPE) ::EndDialog(hwnd_, kMessageResultClosed);
            return true;
        case WM_COMMAND:
            // Only the buttons' own commands count (lParam 0, notification 0).
            return OnCommand(LOWORD(wParam));
        case WM_CLOSE:
            ::EndDialog(hwnd_, kMessageResultClosed);
            return true;
        default:
            return false;
    }
}
