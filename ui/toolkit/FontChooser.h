// Chooses the user-interface face from what the system has installed: the
// first available of 微软雅黑, Microsoft YaHei, Microsoft YaHei UI, 宋体,
// 新細明體 and Tahoma, and makes the GDI font that the edit boxes use.
#pragma once

#include <windows.h>

#include <string>

#include "base/Singleton.h"
#include "base/WinHandle.h"

class CFontChooser {
public:
    static CFontChooser* Instance() { return CSingletonT<CFontChooser>::Instance(); }

    // Availability flags of the face table, in its order.
    static constexpr int kYaHeiChinese = 0x01;
    static constexpr int kYaHei = 0x02;
    static constexpr int kYaHeiUi = 0x04;
    static constexpr int kSimSunChinese = 0x08;
    static constexpr int kMingLiUChinese = 0x10;
    static constexpr int kTahoma = 0x20;
    static constexpr int kAllFaces = 0x3F;

    // Called once at start-up, before the fonts are registered.
    void ChooseFace();

    const std::wstring& GetFaceName() const { return faceName_; }
    int GetAvailableFlags() const { return flags_; }
    // True when none of the table's faces exists and the fallback face was taken.
    bool UsedFallback() const { return usedFallback_; }
    // GDI font of the chosen face: height -12, GB2312 character set.
    HFONT GetFont() const { return static_cast<HFONT>(font_.get()); }

    // The face of the table behind a flag; null for an unknown flag.
    static const wchar_t* FaceOf(int flag);

private:
    static bool IsVistaOrLater();
    static std::wstring FallbackFace();
    void FindInstalledFaces();

    win::UniqueGdiObject font_;
    std::wstring faceName_;
    int flags_ = 0;
    bool usedFallback_ = false;
};
