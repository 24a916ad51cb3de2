// A screen that another screen shows and chains to.
#pragma once

#include <windows.h>

class IBaseWnd {
public:
    // Creates the window when needed, shows it normally and starts what the
    // screen does when it appears.
    virtual void ShowWnd() = 0;
    virtual void HideWnd() = 0;
    // The window that receives this screen's WM_WND_RESULT.
    virtual void SetNotifyWnd(HWND notify) = 0;
    // The window this screen replaces on screen (for its position).
    virtual void SetAnchorWnd(HWND anchor) = 0;
    virtual void DestroyWnd() = 0;

protected:
    ~IBaseWnd() = default;
};
