// An off-screen DC over a rectangle of a target DC: drawing at the target's
// coordinates lands in a private bitmap (a 32-bit DIB section or a compatible
// bitmap) that is copied back to the target when the object ends.
#pragma once

#include <windows.h>

#include "base/WinHandle.h"

class CMemoryDCEx {
public:
    CMemoryDCEx(HDC target, const RECT& area, bool dibSection = true);
    ~CMemoryDCEx();
    CMemoryDCEx(const CMemoryDCEx&) = delete;
    CMemoryDCEx& operator=(const CMemoryDCEx&) = delete;

    HDC get() const { return dc_.get(); }
    bool IsValid() const { return dc_.valid() && bitmap_.valid(); }

private:
    HDC target_;
    RECT area_;
    win::UniqueMemoryDc dc_;
    win::UniqueGdiObject bitmap_;
    HGDIOBJ previous_ = nullptr;
};
