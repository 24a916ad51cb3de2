/*
 * Handles the shared messages of drawn windows. WM_CREATE builds the root view and then the
 * screen's controls, and input, timer, cursor and hit-test messages reach the root view before the
 * screen's hooks. Repaint requests arrive as posted WM_LAYER_INVALIDATE messages that carry a heap
 * rectangle. Painting composes the cached background, the controls and the overlays into the
 * persistent surface under a clip, then either copies it to the paint DC or pushes it to a layered
 * window. Timers are counted per id.
 */
#include "ui/toolkit/LayerWindowCore.h"

#include <windowsx.h>

#include "ui/toolkit/LayerDraw.h"

namespace {

constexpr COLORREF kDefaultBackground = 0x00FF00;

// A clip region selected into a DC for a scope.
class ScopedClip {
public:
    // A null rectangle sets no clip, leaving the whole DC drawable; the destructor removes only a
    // clip it set.
    ScopedClip(HDC dc, const RECT* rect) : dc_(dc) {
        if (!rect) return;
        region_.reset(::CreateRectRgnIndirect(rect));
        if (region_) ::SelectClipRgn(dc_, static_cast<HRGN>(region_.get()));
    }
    ~ScopedClip() {
        if (region_) ::SelectClipRgn(dc_, nullptr);
    }
    ScopedClip(const ScopedClip&) = delete;
    ScopedClip& operator=(const ScopedClip&) = delete;

private:
    HDC dc_;
    win::UniqueGdiObject region_;
};

}  // namespace

CLayerWindowCore::CLayerWindowCore(bool layeredPath)
    : layeredPath_(layeredPath), root_(std::make_unique<CLayerControlRootView>()) {}

CLayerWindowCore::~CLayerWindowCore() {
    // Resetting root_ here destroys the controls while the timer map and tool tip, which are
    // declared after it and would otherwise go first, still exist.
    root_.reset();
    timers_.clear();
}

RECT CLayerWindowCore::ClientRect() const {
    RECT client = {0, 0, 0, 0};
    if (GetHwnd()) ::GetClientRect(GetHwnd(), &client);
    return client;
}

bool CLayerWindowCore::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (message) {
        case WM_CREATE:
            result = OnCreate();
            return true;
        case WM_DESTROY:
            OnDestroy();
            result = 0;
            return true;
        case WM_NCDESTROY:
            // Returning false lets default processing run as well; posted rectangles still queued
            // are freed because no handler will take them after this.
            DrainInvalidations();
            return false;
        case WM_SIZE: {
            int width = LOWORD(lParam), height = HIWORD(lParam);
            // The client size comes in the low and high words, and the root view is given the
            // whole client area.
            root_->SetRect(RECT{0, 0, width, height}, false);
            OnLayerSize(0, 0, width, height);
            result = 0;
            return true;
        }
        case WM_PAINT:
        case WM_PRINTCLIENT:
            OnPaint(reinterpret_cast<HDC>(wParam));
            result = 0;
            return true;
        case WM_ERASEBKGND:
            // Reporting the background as erased leaves all drawing to the paint handler.
            result = 1;
            return true;
        case WM_SETCURSOR: {
            bool handled = false;
            root_->OnSetCursor(GetHwnd(), LOWORD(lParam), HIWORD(lParam), &handled);
            // An unhandled cursor request falls back to default processing.
            if (!handled) return false;
            result = TRUE;
            return true;
        }
        case WM_NCHITTEST:
            result = OnNcHitTest(lParam);
            return true;
        case WM_TIMER:
            // Every timer id reaches the root view first, then the screen's hook.
            root_->OnTimer(static_cast<int>(wParam));
            OnLayerTimer(static_cast<UINT>(wParam));
            result = 0;
            return true;
        case WM_LAYER_INVALIDATE:
            OnLayerInvalidate(reinterpret_cast<RECT*>(lParam));
            result = 0;
            return true;
        case WM_THEMECHANGED:
            // Only the layered path repaints on a theme change, and it redraws the background; a
            // plain window leaves the message to default processing.
            if (!layeredPath_) return false;
            InvalidateLayer(nullptr, true);
            result = 0;
            return true;
        default:
            break;
    }
    // Mouse messages in this range, plus hover and leave, are all consumed here whether or not a
    // control handles them.
    if ((message >= WM_MOUSEFIRST && message <= 0x020D) || message == WM_MOUSEHOVER || message == WM_MOUSELEAVE) {
        OnMouse(message, wParam, lParam);
        result = 0;
        return true;
    }
    return false;
}

LRESULT CLayerWindowCore::OnCreate() {
    trackingNeeded_ = true;
    RECT client = ClientRect();
    // The root view gets id -1 and the client rectangle at creation; later WM_SIZE messages resize
    // it.
    root_->Create(GetHwnd(), this, -1, client, 0);
    OnLayerCreate();
    InvalidateLayer(nullptr, true);
    return 0;
}

void CLayerWindowCore::OnDestroy() {
    // Timers are killed only while the handle is still a window, and the map is cleared either
    // way. The tool tip goes before the screen's hook, and the root view is told last.
    if (!timers_.empty() && IsWindow())
        for (const auto& timer : timers_) ::KillTimer(GetHwnd(), timer.first);
    timers_.clear();
    toolTip_.Destroy();
    OnLayerDestroy();
    root_->OnDestroy();
}

void CLayerWindowCore::DrainInvalidations() {
    // Requests still queued for this window own their rectangles.
    MSG pending;
    // Only this window's WM_LAYER_INVALIDATE messages are removed; a null rectangle deletes
    // nothing.
    while (::PeekMessageW(&pending, GetHwnd(), WM_LAYER_INVALIDATE, WM_LAYER_INVALIDATE, PM_REMOVE))
        delete reinterpret_cast<RECT*>(pending.lParam);
}

LRESULT CLayerWindowCore::OnNcHitTest(LPARAM lParam) {
    LRESULT hit = DefWindowProc(WM_NCHITTEST, 0, lParam);
    int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    // The hook is told of every hit test, whatever the result.
    OnLayerNcHitTest(x, y);
    // Only a client-area hit on a draggable window can change. A point over no control, or over a
    // drag-through control, returns HTCAPTION, so pressing there moves the window.
    if (hit != HTCLIENT || !draggable_) return hit;
    POINT point = {x, y};
    ::ScreenToClient(GetHwnd(), &point);
    ILayerControl* control = root_->ChildFromPoint(point.x, point.y);
    return (!control || control->IsDragThrough()) ? HTCAPTION : hit;
}

void CLayerWindowCore::OnMouse(UINT message, WPARAM wParam, LPARAM lParam) {
    // Hover and leave lie above this range and are not relayed to the tool tip.
    if (message <= 0x020D) toolTip_.Relay(GetHwnd(), message, wParam, lParam);
    UINT flags = static_cast<UINT>(wParam);
    int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    bool handled = true;
    switch (message) {
        case WM_MOUSEMOVE:
            root_->OnMouseMove(flags, x, y);
            OnLayerMouseMove(flags, x, y);
            // Hover and leave tracking is armed on the first move after creation, and again on the
            // first move after each handled leave.
            if (trackingNeeded_) {
                StartMouseTracking();
                trackingNeeded_ = false;
            }
            break;
        case WM_MOUSEHOVER:
            root_->OnMouseHover(flags, x, y);
            OnLayerMouseHover(flags, x, y);
            break;
        case WM_LBUTTONDOWN:
            ::SetCapture(GetHwnd());
            root_->OnLButtonDown(flags, x, y, &handled);
            OnLayerLButtonDown(flags, x, y);
            break;
        case WM_LBUTTONUP:
            root_->OnLButtonUp(flags, x, y, &handled);
            OnLayerLButtonUp(flags, x, y);
            ::ReleaseCapture();
            break;
        case WM_LBUTTONDBLCLK:
            root_->OnLButtonDblClk(flags, x, y, &handled);
            OnLayerLButtonDblClk(flags, x, y);
            break;
        case WM_RBUTTONDOWN:
            root_->OnRButtonDown(flags, x, y, &handled);
            OnLayerRButtonDown(flags, x, y);
            break;
        case WM_RBUTTONUP:
            root_->OnRButtonUp(flags, x, y, &handled);
            OnLayerRButtonUp(flags, x, y);
            break;
        case WM_MOUSELEAVE:
            // A leave while tracking is not armed is ignored, so the root view and hook see one
            // leave per armed tracking.
            if (trackingNeeded_) break;
            root_->OnMouseLeave();
            OnLayerMouseLeave();
            trackingNeeded_ = true;
            break;
        default:
            break;
    }
}

void CLayerWindowCore::StartMouseTracking() {
    TRACKMOUSEEVENT track = {};
    track.cbSize = sizeof(track);
    track.dwFlags = TME_HOVER | TME_LEAVE;
    track.hwndTrack = GetHwnd();
    track.dwHoverTime = HOVER_DEFAULT;
    ::TrackMouseEvent(&track);
}

void CLayerWindowCore::DrawBackground(HDC dc, const RECT& client) {
    FillLayerRect(dc, client, kDefaultBackground, kLayerAlpha);
}

void CLayerWindowCore::DrawControls(HDC dc, const RECT&) { root_->Draw(dc); }

void CLayerWindowCore::UpdateToolTip(bool show, const std::wstring& text) {
    if (!GetHwnd()) return;
    toolTip_.Update(GetHwnd(), show, text);
}

bool CLayerWindowCore::SetLayerTimer(UINT id, UINT milliseconds) {
    auto found = timers_.find(id);
    if (found != timers_.end()) {
        ++found->second;  // already running: counted, interval kept
        return true;
    }
    // A new id is recorded, with count 1, only when SetTimer succeeds. For example,
    // SetLayerTimer(7, 100) then SetLayerTimer(7, 50) leaves count 2 and the 100 ms interval.
    if (!IsWindow() || ::SetTimer(GetHwnd(), id, milliseconds, nullptr) == 0) return false;
    timers_.emplace(id, 1);
    return true;
}

bool CLayerWindowCore::KillLayerTimer(UINT id) {
    auto found = timers_.find(id);
    // Unknown ids return false; a known id is removed whole, so one kill stops it whatever its
    // start count.
    if (found == timers_.end()) return false;
    if (IsWindow()) ::KillTimer(GetHwnd(), id);
    timers_.erase(found);
    return true;
}

int CLayerWindowCore::GetTimerStartCount(UINT id) const {
    auto found = timers_.find(id);
    return found == timers_.end() ? 0 : found->second;
}

bool CLayerWindowCore::PostLayerMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessageW(GetHwnd(), message, wParam, lParam) != FALSE;
}

LRESULT CLayerWindowCore::SendLayerMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageW(GetHwnd(), message, wParam, lParam);
}

void CLayerWindowCore::InvalidateLayer(const RECT* rect, bool redrawBackground) {
    // May run on another thread (a network reply changing a label): the flag
    // is atomic and the repaint itself happens on the window's thread. A
    // request only ever adds the background; the composition clears it.
    if (redrawBackground) backgroundDirty_ = true;
    HWND hwnd = GetHwnd();
    if (!hwnd) return;
    // The rectangle is copied to the heap because the caller's may be gone when the message is
    // handled. OnLayerInvalidate or DrainInvalidations deletes it, a failed post deletes it here,
    // and null means the whole window.
    RECT* copy = rect ? new RECT(*rect) : nullptr;
    if (!::PostMessageW(hwnd, WM_LAYER_INVALIDATE, 0, reinterpret_cast<LPARAM>(copy))) delete copy;
}

void CLayerWindowCore::OnLayerInvalidate(RECT* rect) {
    // Taking ownership frees the posted rectangle on both paths.
    std::unique_ptr<RECT> owned(rect);
    if (!layeredPath_) {
        // The plain path marks the rectangle for WM_PAINT without erasing, leaving the composing
        // to OnPaint.
        SetTextSmoothing(false);
        ::InvalidateRect(GetHwnd(), owned.get(), FALSE);
        return;
    }
    PushLayered(owned.get());
}

void CLayerWindowCore::Compose(HDC dc, const RECT& client) {
    const int width = client.right - client.left, height = client.bottom - client.top;
    if (backgroundCache_) {
        BITMAP info = {};
        ::GetObjectW(backgroundCache_.get(), sizeof(info), &info);
        // A change of client size drops the cache so it is rebuilt and redrawn; if creation fails,
        // the cache stays null and only the controls and overlays are drawn.
        if (info.bmWidth != width || info.bmHeight != height) {
            backgroundCache_.reset();
            backgroundDirty_ = true;
        }
    }
    if (!backgroundCache_) {
        backgroundCache_.reset(::CreateCompatibleBitmap(dc, width, height));
        backgroundDirty_ = true;
    }
    if (backgroundCache_) {
        CSelectedBitmapDc cache(dc, static_cast<HBITMAP>(backgroundCache_.get()));
        if (cache.get()) {
            // exchange reads and clears the flag in one step, so a request from another thread
            // during the draw sets it again and is kept for the next composition.
            if (backgroundDirty_.exchange(false)) {
                // SaveDC and RestoreDC undo any objects or modes the background hook leaves
                // selected in the cache DC.
                int saved = ::SaveDC(cache.get());
                DrawBackground(cache.get(), client);
                ::RestoreDC(cache.get(), saved);
            }
            ::BitBlt(dc, 0, 0, width, height, cache.get(), 0, 0, SRCCOPY);
        }
    }
    // Under the caller's clip, only the clipped part of the copied background and the controls
    // changes in the surface.
    DrawBeforeControls(dc, client);
    DrawControls(dc, client);
    DrawAfterControls(dc, client);
}

void CLayerWindowCore::OnPaint(HDC given) {
    // Text smoothing is on only for the layered path with smoothing asked for. A DC passed in
    // wParam, as with WM_PRINTCLIENT, is composed whole without BeginPaint; otherwise only the
    // paint rectangle is composed.
    SetTextSmoothing(layeredPath_ && smoothText_);
    if (given) {
        RenderPlain(given, nullptr);
        return;
    }
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(GetHwnd(), &paint);
    if (dc) RenderPlain(dc, &paint.rcPaint);
    ::EndPaint(GetHwnd(), &paint);
}

void CLayerWindowCore::RenderPlain(HDC target, const RECT* clip) {
    RECT client = ClientRect();
    bool fresh = false;
    // The client rectangle starts at 0,0, so right and bottom are its size; an empty client fails
    // Ensure and nothing is drawn.
    if (!surface_.Ensure(client.right, client.bottom, &fresh)) return;
    win::WindowDc screen(nullptr);
    CSelectedBitmapDc memory(screen.get(), surface_.Bitmap());
    if (!memory.get()) return;
    {
        // Only what the paint needs is composed; the surface keeps the rest
        // (a new surface has nothing yet and is composed whole).
        ScopedClip clipped(memory.get(), fresh ? nullptr : clip);
        Compose(memory.get(), client);
    }
    ::BitBlt(target, 0, 0, client.right, client.bottom, memory.get(), 0, 0, SRCCOPY);
}

void CLayerWindowCore::PushLayered(const RECT* rect) {
    if (smoothText_) SetTextSmoothing(true);
    RECT client = ClientRect();
    win::WindowDc screen(nullptr);
    bool fresh = false;
    if (!surface_.Ensure(client.right, client.bottom, &fresh)) return;
    CSelectedBitmapDc memory(screen.get(), surface_.Bitmap());
    if (!memory.get()) return;
    {
        // The surface persists between pushes, so composing only the changed
        // rectangle keeps everything else; a new surface is composed whole.
        ScopedClip clipped(memory.get(), fresh ? nullptr : rect);
        Compose(memory.get(), client);
    }
    RECT window = {0, 0, 0, 0};
    ::GetWindowRect(GetHwnd(), &window);
    POINT destination = {window.left, window.top};
    SIZE size = {client.right, client.bottom};
    POINT source = {0, 0};
    // constantAlpha_ scales the whole window on top of the per-pixel alpha; 255 leaves the pixels
    // as stored.
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, constantAlpha_, AC_SRC_ALPHA};
    // The whole surface is the window's picture; only the changed rectangle
    // needs copying to the screen, and the window keeps its place and size
    // (a new surface goes whole, with its size).
    bool partial = !fresh && rect;
    UPDATELAYEREDWINDOWINFO update = {};
    update.cbSize = sizeof(update);
    update.hdcDst = screen.get();
    update.pptDst = partial ? nullptr : &destination;
    update.psize = partial ? nullptr : &size;
    update.hdcSrc = memory.get();
    update.pptSrc = &source;
    update.pblend = &blend;
    update.dwFlags = ULW_ALPHA;
    // The dirty rectangle is in surface coordinates, the same rectangle that clipped the
    // composition.
    update.prcDirty = partial ? rect : nullptr;
    // If the indirect call fails, the whole surface is pushed again with its position and size.
    if (!::UpdateLayeredWindowIndirect(GetHwnd(), &update))
        ::UpdateLayeredWindow(GetHwnd(), screen.get(), &destination, &size, memory.get(), &source, 0, &blend, ULW_ALPHA);
}
