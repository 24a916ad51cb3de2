// A retention window (offered by "解决问题"), as the main window owns it: a
// screen with a window the main window can raise.
#pragma once

#include <windows.h>

#include "ui/toolkit/IBaseWnd.h"

class IRetentionWnd : public IBaseWnd {
public:
    virtual ~IRetentionWnd() = default;
    virtual HWND GetWindow() = 0;
};
