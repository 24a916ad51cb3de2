// The common part of every drawn control: geometry, visibility, enabling,
// text, colours, font, tool tip, cursor, timer, coordinate conversion and
// repaint requests.
#pragma once

#include "ui/toolkit/GdiPlusApi.h"
#include "ui/toolkit/ILayerControl.h"
#include "ui/toolkit/ILayerWindow.h"
#include "ui/toolkit/LayerDraw.h"

// Implements every ILayerControl operation with stored state, so a concrete control overrides only
// Draw and the handlers it needs, all of which do nothing by default. Create binds the control to
// its host window and owner, then sets the rectangle and calls OnCreate. MoveTo, OffsetBy, SetSize
// and SetBounds all end in SetRect. Window coordinates come from adding the parent's window origin
// to the local rectangle; for a parent of this class that origin is found the same way, one level
// up.
class CLayerControlBase : public ILayerControl {
public:
    // `kind` is what GetType returns, one of the Kind codes.
    explicit CLayerControlBase(int kind);

    // Either overload must run before the control can repaint, run a timer or post commands, since
    // these go through the owner it sets.
    void Create(HWND window, ILayerWindow* owner, int id, int x, int y, int width, int height, int createFlags = 0);
    void Create(HWND window, ILayerWindow* owner, int id, const RECT& rect, int createFlags = 0);

    // Deletes the object; call it once, and only on a control created with new.
    void Release() override;
    int GetID() override { return id_; }
    void SetID(int id) override { id_ = id; }
    int GetPage() override { return page_; }
    void SetPage(int page, bool redraw) override;
    int GetTimerID() override { return timerId_; }
    int GetType() override { return kind_; }
    bool IsVisible() override { return visible_; }
    void SetVisible(bool visible, bool redraw) override;
    bool IsEnabled() override { return enabled_; }
    void SetEnabled(bool enabled, bool redraw) override;
    // Built from the parent's window origin, so a control must be asked again after its parent
    // moves.
    RECT GetWindowRect() override { return LocalToWindow(GetRect()); }
    RECT GetRect() override { return rect_; }
    POINT GetPos() override { return {rect_.left, rect_.top}; }
    void SetRect(const RECT& rect, bool redraw) override;
    void SetBounds(int x, int y, int width, int height, bool redraw) override;
    bool HasToolTip() override { return toolTipEnabled_; }
    void EnableToolTip(bool enable) override { toolTipEnabled_ = enable; }
    std::wstring GetToolTipText() override { return toolTipText_; }
    void SetToolTipText(const std::wstring& text) override { toolTipText_ = text; }
    std::wstring GetText() override { return text_; }
    void SetText(const std::wstring& text, bool redraw) override;
    COLORREF GetTextColor() override { return textColor_; }
    void SetTextColor(COLORREF colour, bool redraw) override;
    HCURSOR GetCursor() override { return cursor_; }
    void SetCursor(HCURSOR cursor) override { cursor_ = cursor; }
    ILayerControl* GetParent() override { return parent_; }
    void SetParent(ILayerControl* parent) override { parent_ = parent; }
    bool HitTest(int x, int y) override;
    void Invalidate(const RECT* rect) override;
    void MoveTo(int x, int y, bool redraw) override;
    void OffsetBy(int dx, int dy, bool redraw) override;
    void SetSize(int width, int height, bool redraw) override;
    bool IsDragThrough() override { return dragThrough_; }
    void SetDragThrough(bool dragThrough) override { dragThrough_ = dragThrough; }
    bool IsClickable() override { return clickable_; }
    void SetClickable(bool clickable) override;
    RECT LocalToWindow(RECT rect) override;
    POINT LocalToWindowPoint(POINT point) override;
    RECT WindowToLocal(RECT rect) override;
    POINT WindowToLocalPoint(POINT point) override;
    // Hooks left empty here for subclasses to override; the base never calls Draw or the mouse
    // handlers itself.
    void OnCreate(HWND) override {}
    void OnDestroy() override {}
    void OnRectChanged(int, int, int, int) override {}
    void OnTimer(int) override {}
    void Draw(HDC) override {}
    void OnSetCursor(HWND, UINT, UINT, bool*) override {}
    void OnMouseMove(UINT, int, int) override {}
    void OnMouseHover(UINT, int, int) override {}
    void OnMouseLeave() override {}
    void OnLButtonDown(UINT, int, int, bool*) override {}
    void OnLButtonUp(UINT, int, int, bool*) override {}
    // A double click reaches the subclass's OnLButtonDown as a second press.
    void OnLButtonDblClk(UINT flags, int x, int y, bool* handled) override { OnLButtonDown(flags, x, y, handled); }
    void OnRButtonDown(UINT, int, int, bool*) override {}
    void OnRButtonUp(UINT, int, int, bool*) override {}
    ~CLayerControlBase() override = default;

    // A font of the resource registry; text is drawn only with one.
    void SetFont(gdip::GpFont* font) { font_ = font; }
    // Null until SetFont; the drawing code shown then skips the caption.
    gdip::GpFont* GetFont() const { return font_; }
    void SetFormat(int format) { format_ = format; }
    int GetFormat() const { return format_; }
    // Bit 0: an image set later resizes the control to the image.
    void SetCreateFlags(int flags) { createFlags_ = flags; }
    // Create also sets these flags, so a later Create overwrites a value set here.
    int GetCreateFlags() const { return createFlags_; }
    // Drawn 1 pixel below the text, underneath it; kNoColor for none.
    void SetShadowColor(COLORREF colour) { shadowColor_ = colour; }
    // Insets of the text rectangle from the control's rectangle.
    void SetTextInsets(int left, int top, int right, int bottom) { textInsets_ = {left, top, right, bottom}; }
    // Set and cleared by subclasses; the base only stores these.
    bool IsHover() const { return hover_; }
    bool IsPressed() const { return pressed_; }
    // The window given to Create, passed on to OnCreate.
    HWND GetHostWindow() const { return window_; }
    ILayerWindow* GetOwner() const { return owner_; }

protected:
    // Starts or stops the window timer that drives this control.
    void StartTimer(int id, UINT milliseconds);
    // Does nothing when no timer id is stored.
    void StopTimer();
    // Posts WM_COMMAND with this control's id to the window.
    void PostCommand();
    // The control's rectangle shrunk by the text insets, in the same coordinates.
    RECT TextRect() const;
    // Text with the optional shadow below it, in `colour`.
    void DrawTextWithShadow(HDC dc, const RECT& rect, COLORREF colour);

    // Fixed at construction; no setter changes it.
    int kind_;
    int id_ = 0;
    // -1 until SetPage.
    int page_ = -1;
    std::wstring toolTipText_;
    bool toolTipEnabled_ = false;
    std::wstring text_;
    HWND window_ = nullptr;
    // In the parent's coordinates; GetWindowRect converts it.
    RECT rect_ = {0, 0, 0, 0};
    // Create replaces this value with its own argument, 0 unless given.
    int createFlags_ = 0;
    bool visible_ = true;
    bool hover_ = false;
    bool pressed_ = false;
    bool enabled_ = true;
    gdip::GpFont* font_ = nullptr;
    // Black by default.
    COLORREF textColor_ = 0;
    COLORREF shadowColor_ = kNoColor;
    int format_ = kTextNoWrap | kTextHCenter | kTextVCenter;  // 0x1011
    RECT textInsets_ = {0, 0, 0, 0};
    // This class never releases it.
    ILayerControl* parent_ = nullptr;
    // Null until Create; Invalidate, StartTimer, StopTimer and PostCommand then skip the window.
    ILayerWindow* owner_ = nullptr;
    // -1 means no timer was started or it was stopped.
    int timerId_ = -1;
    // True by default; buttons set it false in their constructor.
    bool dragThrough_ = true;
    bool clickable_ = false;
    // Stored only; the base's OnSetCursor does nothing with it.
    HCURSOR cursor_ = nullptr;
};
