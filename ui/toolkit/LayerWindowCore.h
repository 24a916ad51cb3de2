// The non-template part of every drawn window: the base message map, the
// control tree's root, composition into a persistent 32-bit surface (plain
// WM_PAINT or layered push), the background cache, timers, the single tool
// tip, and dragging the window by areas that are not interactive controls.
#pragma once

#include <windows.h>

#include <atomic>
#include <map>
#include <memory>

#include "base/WinHandle.h"
#include "ui/toolkit/ILayerWindow.h"
#include "ui/toolkit/LayerControlRootView.h"
#include "ui/toolkit/LayerMessages.h"
#include "ui/toolkit/LayerSurface.h"
#include "ui/toolkit/LayerToolTip.h"
#include "ui/toolkit/WindowImpl.h"

class CLayerWindowCore : public CWindowImplBase, public ILayerWindow {
public:
    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    ~CLayerWindowCore() override;

    // Hooks for the screens (empty unless said otherwise).
    virtual void OnLayerCreate() {}  // build the controls here
    virtual void OnLayerDestroy() {}
    virtual void OnLayerSize(int left, int top, int right, int bottom) {}
    virtual void OnLayerTimer(UINT id) {}
    virtual void OnLayerMouseMove(UINT flags, int x, int y) {}
    virtual void OnLayerMouseHover(UINT flags, int x, int y) {}
    virtual void OnLayerMouseLeave() {}
    virtual void OnLayerLButtonDown(UINT flags, int x, int y) {}
    virtual void OnLayerLButtonUp(UINT flags, int x, int y) {}
    virtual void OnLayerLButtonDblClk(UINT flags, int x, int y) {}
    virtual void OnLayerRButtonDown(UINT flags, int x, int y) {}
    virtual void OnLayerRButtonUp(UINT flags, int x, int y) {}
    virtual void OnLayerNcHitTest(int screenX, int screenY) {}
    // Redraws the background cache; the default fills green at alpha 254.
    virtual void DrawBackground(HDC dc, const RECT& client);
    virtual void DrawBeforeControls(HDC dc, const RECT& client) {}
    virtual void DrawControls(HDC dc, const RECT& client);
    virtual void DrawAfterControls(HDC dc, const RECT& client) {}
    virtual void StartMouseTracking();

    // ILayerWindow
    bool GetShowControlFrames() override { return showControlFrames_; }
    void SetShowControlFrames(bool show) override { showControlFrames_ = show; }
    HWND GetLayerHwnd() override { return GetHwnd(); }
    void UpdateToolTip(bool show, const std::wstring& text) override;
    bool SetLayerTimer(UINT id, UINT milliseconds) override;
    bool KillLayerTimer(UINT id) override;
    bool PostLayerMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT SendLayerMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void InvalidateLayer(const RECT* rect, bool redrawBackground) override;

    CLayerControlRootView* GetRootView() const { return root_.get(); }
    // Creates a control, places it (parent coordinates) and hands it to
    // `parent` (the root view when null), which owns it from then on.
    template <class Control>
    Control* AddControl(int id, int x, int y, int width, int height, CLayerControlGroup* parent = nullptr) {
        auto* control = new Control();
        control->Create(GetHwnd(), this, id, x, y, width, height, 0);
        (parent ? parent : root_.get())->AddChild(control, false);
        return control;
    }

    void SetDraggable(bool draggable) { draggable_ = draggable; }
    bool IsDraggable() const { return draggable_; }
    void SetConstantAlpha(BYTE alpha) { constantAlpha_ = alpha; }
    void SetSmoothText(bool smooth) { smoothText_ = smooth; }
    bool IsLayeredPath() const { return layeredPath_; }

    // State that tests and tools look at.
    const CLayerSurface& GetLayerSurface() const { return surface_; }
    HWND GetToolTipWindow() const { return toolTip_.Handle(); }
    int GetTimerStartCount(UINT id) const;
    bool IsBackgroundDirty() const { return backgroundDirty_; }

protected:
    explicit CLayerWindowCore(bool layeredPath);

private:
    LRESULT OnCreate();
    void OnDestroy();
    void OnPaint(HDC given);
    LRESULT OnNcHitTest(LPARAM lParam);
    void OnMouse(UINT message, WPARAM wParam, LPARAM lParam);
    void OnLayerInvalidate(RECT* rect);
    void DrainInvalidations();

    // Composes background, controls and overlays into `dc` (client-sized).
    void Compose(HDC dc, const RECT& client);
    void RenderPlain(HDC target, const RECT* clip);
    void PushLayered(const RECT* rect);
    RECT ClientRect() const;

    const bool layeredPath_;
    bool showControlFrames_ = false;
    CLayerSurface surface_;
    win::UniqueGdiObject backgroundCache_;
    std::atomic<bool> backgroundDirty_{true};
    BYTE constantAlpha_ = 255;
    bool trackingNeeded_ = true;
    std::unique_ptr<CLayerControlRootView> root_;
    std::map<UINT, int> timers_;
    CLayerToolTip toolTip_;
    bool draggable_ = true;
    bool smoothText_ = false;
};
