// What a drawn control may ask of the window that hosts it.
#pragma once

#include <windows.h>

#include <string>

class ILayerWindow {
public:
    virtual bool GetShowControlFrames() = 0;
    virtual void SetShowControlFrames(bool show) = 0;
    virtual HWND GetLayerHwnd() = 0;
    // Shows, changes or removes the window's single tool tip.
    virtual void UpdateToolTip(bool show, const std::wstring& text) = 0;
    // Starting a running timer again only counts it; the interval stays.
    virtual bool SetLayerTimer(UINT id, UINT milliseconds) = 0;
    virtual bool KillLayerTimer(UINT id) = 0;
    virtual bool PostLayerMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    virtual LRESULT SendLayerMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // Asks for a repaint of `rect` (client coordinates; null: everything) and,
    // when `redrawBackground`, of the background too. Safe from any thread.
    virtual void InvalidateLayer(const RECT* rect, bool redrawBackground) = 0;

protected:
    ~ILayerWindow() = default;
};
