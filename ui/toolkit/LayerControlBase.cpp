/*
 * Stores each control's state and turns changes into repaint requests, timers and commands through
 * its owner window, so each of those does nothing until Create has set an owner. Every geometry
 * change goes through SetRect, which repaints old and new areas together. Coordinates convert by
 * the parent's window origin.
 */
#include "ui/toolkit/LayerControlBase.h"

#include <algorithm>

CLayerControlBase::CLayerControlBase(int kind) : kind_(kind) {}

void CLayerControlBase::Create(HWND window, ILayerWindow* owner, int id, int x, int y, int width, int height,
                               int createFlags) {
    // The width and height become right = x + width and bottom = y + height.
    Create(window, owner, id, RECT{x, y, x + width, y + height}, createFlags);
}

void CLayerControlBase::Create(HWND window, ILayerWindow* owner, int id, const RECT& rect, int createFlags) {
    // Host, owner and id are stored before the rectangle and before OnCreate, so a subclass's
    // OnRectChanged and OnCreate can already use them.
    window_ = window;
    owner_ = owner;
    id_ = id;
    createFlags_ = createFlags;
    // No repaint on creation; a rectangle equal to the current one (initially all zero) returns
    // early, and OnRectChanged is then not called.
    SetRect(rect, false);
    OnCreate(window);
}

// The object is gone after this call; nothing in this class may be touched afterwards.
void CLayerControlBase::Release() { delete this; }

void CLayerControlBase::SetPage(int page, bool redraw) {
    page_ = page;
    // Unlike the visibility and enabling setters, this repaints even when the page is unchanged.
    if (redraw) Invalidate(nullptr);
}

void CLayerControlBase::SetVisible(bool visible, bool redraw) {
    // An unchanged value returns before any repaint.
    if (visible_ == visible) return;
    visible_ = visible;
    if (redraw) Invalidate(nullptr);
}

void CLayerControlBase::SetEnabled(bool enabled, bool redraw) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    if (redraw) Invalidate(nullptr);
}

void CLayerControlBase::SetRect(const RECT& rect, bool redraw) {
    // An equal rectangle changes nothing: no OnRectChanged and no repaint.
    if (::EqualRect(&rect, &rect_)) return;
    RECT oldRect = LocalToWindow(rect_);
    RECT newRect = LocalToWindow(rect);
    RECT both;
    ::UnionRect(&both, &oldRect, &newRect);
    rect_ = rect;
    // The hook runs even when `redraw` is false.
    OnRectChanged(rect.left, rect.top, rect.right, rect.bottom);
    if (redraw) Invalidate(&both);
}

void CLayerControlBase::SetBounds(int x, int y, int width, int height, bool redraw) {
    SetRect(RECT{x, y, x + width, y + height}, redraw);
}

void CLayerControlBase::SetText(const std::wstring& text, bool redraw) {
    if (text == text_) return;
    text_ = text;
    if (redraw) Invalidate(nullptr);
}

void CLayerControlBase::SetTextColor(COLORREF colour, bool redraw) {
    if (colour == textColor_) return;
    textColor_ = colour;
    if (redraw) Invalidate(nullptr);
}

bool CLayerControlBase::HitTest(int x, int y) {
    // The point is in window client coordinates, so the rectangle is converted first; PtInRect
    // excludes the right and bottom edges.
    RECT rect = LocalToWindow(rect_);
    POINT point = {x, y};
    return ::PtInRect(&rect, point) != FALSE;
}

void CLayerControlBase::Invalidate(const RECT* rect) {
    if (!owner_) return;
    // A given rectangle is taken as window client coordinates as it is; only the control's own
    // rectangle is converted. The background is never asked to repaint.
    RECT area = rect ? *rect : LocalToWindow(rect_);
    owner_->InvalidateLayer(&area, false);
}

void CLayerControlBase::MoveTo(int x, int y, bool redraw) {
    SetRect(RECT{x, y, x + rect_.right - rect_.left, y + rect_.bottom - rect_.top}, redraw);
}

void CLayerControlBase::OffsetBy(int dx, int dy, bool redraw) {
    SetRect(RECT{rect_.left + dx, rect_.top + dy, rect_.right + dx, rect_.bottom + dy}, redraw);
}

void CLayerControlBase::SetSize(int width, int height, bool redraw) {
    // Only -1 keeps a dimension; the top-left corner always stays put.
    int w = width == -1 ? rect_.right - rect_.left : width;
    int h = height == -1 ? rect_.bottom - rect_.top : height;
    SetRect(RECT{rect_.left, rect_.top, rect_.left + w, rect_.top + h}, redraw);
}

void CLayerControlBase::SetClickable(bool clickable) {
    clickable_ = clickable;
    // Clickable and drag-through are kept opposite here, though SetDragThrough can change the
    // latter on its own.
    dragThrough_ = !clickable;
}

RECT CLayerControlBase::LocalToWindow(RECT rect) {
    if (!parent_) return rect;
    // For a parent of this class the origin is itself converted through its own parent, so offsets
    // of nested groups add up.
    RECT origin = parent_->GetWindowRect();
    ::OffsetRect(&rect, origin.left, origin.top);
    return rect;
}

POINT CLayerControlBase::LocalToWindowPoint(POINT point) {
    if (!parent_) return point;
    RECT origin = parent_->GetWindowRect();
    return {point.x + origin.left, point.y + origin.top};
}

RECT CLayerControlBase::WindowToLocal(RECT rect) {
    if (!parent_) return rect;
    RECT origin = parent_->GetWindowRect();
    ::OffsetRect(&rect, -origin.left, -origin.top);
    return rect;
}

POINT CLayerControlBase::WindowToLocalPoint(POINT point) {
    if (!parent_) return point;
    RECT origin = parent_->GetWindowRect();
    return {point.x - origin.left, point.y - origin.top};
}

void CLayerControlBase::StartTimer(int id, UINT milliseconds) {
    // The id is remembered even without an owner, so a later StopTimer still clears it.
    timerId_ = id;
    if (owner_) owner_->SetLayerTimer(static_cast<UINT>(id), milliseconds);
}

void CLayerControlBase::StopTimer() {
    int id = timerId_;
    // Cleared before the kill, so a second StopTimer finds -1 and does nothing.
    timerId_ = -1;
    if (owner_ && id != -1) owner_->KillLayerTimer(static_cast<UINT>(id));
}

void CLayerControlBase::PostCommand() {
    // The id travels in the low word of wParam, cut to 16 bits; the high word (notification code)
    // and lParam are 0.
    if (owner_) owner_->PostLayerMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id_), 0), 0);
}

RECT CLayerControlBase::TextRect() const {
    // Each inset moves its edge inward; insets larger than the control give an inverted rectangle.
    return RECT{rect_.left + textInsets_.left, rect_.top + textInsets_.top, rect_.right - textInsets_.right,
                rect_.bottom - textInsets_.bottom};
}

void CLayerControlBase::DrawTextWithShadow(HDC dc, const RECT& rect, COLORREF colour) {
    // The shadow is drawn first so that the text covers it where they overlap.
    if (shadowColor_ != kNoColor) {
        RECT below = rect;
        ::OffsetRect(&below, 0, 1);
        DrawLayerText(dc, text_, below, font_, shadowColor_, format_);
    }
    DrawLayerText(dc, text_, rect, font_, colour, format_);
}
