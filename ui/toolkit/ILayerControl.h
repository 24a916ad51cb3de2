// One node of a window's tree of drawn controls. Rectangles are in the parent
// group's coordinates; mouse coordinates passed to a control are in the same
// system. Operations are in their fixed slot order.
#pragma once

#include <windows.h>

#include <string>

// Declares the operations every drawn control offers its window: identity, kind and page,
// visibility and enabling, geometry with conversions between the parent's coordinates and window
// client coordinates, tool tip, text, colour and cursor, and the handlers the window calls for
// creation, destruction, resizing, timers, painting, the cursor and the mouse. Tree links run only
// upward through GetParent/SetParent, and each control's coordinates hang off its parent's window
// rectangle. Mouse handlers that take `handled` pass a flag the window can read after the call.
class ILayerControl {
public:
    // Control kind codes (GetType).
    enum Kind : int {
        kRootView = 1,
        kButton = 2,
        kImage = 3,
        kLabel = 4,
        kProgress = 7,
        kGroup = 11,
        kAnimation = 12,
        kWindowHost = 14,
        kCheckbox = 18,
    };

    // Ends the control's life; CLayerControlBase deletes itself here, so the pointer must not be
    // used afterwards.
    virtual void Release() = 0;
    virtual int GetID() = 0;
    virtual void SetID(int id) = 0;
    virtual int GetPage() = 0;
    virtual void SetPage(int page, bool redraw) = 0;
    // In CLayerControlBase, -1 while no timer has been started or after it was stopped.
    virtual int GetTimerID() = 0;
    virtual int GetType() = 0;
    virtual bool IsVisible() = 0;
    virtual void SetVisible(bool visible, bool redraw) = 0;
    virtual bool IsEnabled() = 0;
    virtual void SetEnabled(bool enabled, bool redraw) = 0;
    // The control's rectangle in window client coordinates, where GetRect gives it in the parent's
    // coordinates.
    virtual RECT GetWindowRect() = 0;
    virtual RECT GetRect() = 0;
    virtual POINT GetPos() = 0;
    virtual void SetRect(const RECT& rect, bool redraw) = 0;
    virtual void SetBounds(int x, int y, int width, int height, bool redraw) = 0;
    virtual bool HasToolTip() = 0;
    virtual void EnableToolTip(bool enable) = 0;
    virtual std::wstring GetToolTipText() = 0;
    virtual void SetToolTipText(const std::wstring& text) = 0;
    virtual std::wstring GetText() = 0;
    virtual void SetText(const std::wstring& text, bool redraw) = 0;
    virtual COLORREF GetTextColor() = 0;
    virtual void SetTextColor(COLORREF colour, bool redraw) = 0;
    virtual HCURSOR GetCursor() = 0;
    virtual void SetCursor(HCURSOR cursor) = 0;
    // Null at the top of the tree; the coordinate conversions of CLayerControlBase then return
    // their input unchanged.
    virtual ILayerControl* GetParent() = 0;
    virtual void SetParent(ILayerControl* parent) = 0;
    // Point in window client coordinates.
    virtual bool HitTest(int x, int y) = 0;
    // Repaints `rect` (window client coordinates), or the control's own rectangle.
    virtual void Invalidate(const RECT* rect) = 0;
    virtual void MoveTo(int x, int y, bool redraw) = 0;
    virtual void OffsetBy(int dx, int dy, bool redraw) = 0;
    // -1 keeps that dimension.
    virtual void SetSize(int width, int height, bool redraw) = 0;
    // In CLayerControlBase, true by default and cleared by SetClickable(true).
    virtual bool IsDragThrough() = 0;
    virtual void SetDragThrough(bool dragThrough) = 0;
    virtual bool IsClickable() = 0;
    virtual void SetClickable(bool clickable) = 0;
    // In CLayerControlBase these four shift by the parent's window-rectangle origin: with the
    // parent at (10, 20) in the window, local (5, 5) becomes (15, 25).
    virtual RECT LocalToWindow(RECT rect) = 0;
    virtual POINT LocalToWindowPoint(POINT point) = 0;
    virtual RECT WindowToLocal(RECT rect) = 0;
    virtual POINT WindowToLocalPoint(POINT point) = 0;
    virtual void OnCreate(HWND window) = 0;
    virtual void OnDestroy() = 0;
    // In CLayerControlBase, called after the new rectangle is stored, with its edges in parent
    // coordinates.
    virtual void OnRectChanged(int left, int top, int right, int bottom) = 0;
    virtual void OnTimer(int id) = 0;
    virtual void Draw(HDC dc) = 0;
    virtual void OnSetCursor(HWND window, UINT hitTest, UINT message, bool* handled) = 0;
    virtual void OnMouseMove(UINT flags, int x, int y) = 0;
    virtual void OnMouseHover(UINT flags, int x, int y) = 0;
    virtual void OnMouseLeave() = 0;
    virtual void OnLButtonDown(UINT flags, int x, int y, bool* handled) = 0;
    virtual void OnLButtonUp(UINT flags, int x, int y, bool* handled) = 0;
    // CLayerControlBase treats a double click as one more press by forwarding it to OnLButtonDown.
    virtual void OnLButtonDblClk(UINT flags, int x, int y, bool* handled) = 0;
    virtual void OnRButtonDown(UINT flags, int x, int y, bool* handled) = 0;
    virtual void OnRButtonUp(UINT flags, int x, int y, bool* handled) = 0;
    // Virtual so that Release, or any delete through this interface, runs the concrete control's
    // destructor.
    virtual ~ILayerControl() = default;
};
