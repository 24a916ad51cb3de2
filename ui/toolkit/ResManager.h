// The process-wide registry of skin pictures, GDI+ fonts and cursors by small
// integer ids. Everything is created on first use and shared by every control
// of every window; controls never delete what they get here.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>

#include "base/Singleton.h"
#include "ui/toolkit/GdiPlusObjects.h"
#include "ui/toolkit/Image.h"

class CResManager {
public:
    static CResManager* Instance() { return CSingletonT<CResManager>::Instance(); }

    // False when the id is taken; the picture is loaded on first GetImage.
    bool RegisterImage(int id, UINT resourceId, int frames);
    // False when the path is empty or missing or the id is taken; loads now.
    bool RegisterImageFile(int id, const std::wstring& path, int frames);
    // Null for -1 or an unregistered id. A picture that does not load gives an
    // invalid image (drawn as nothing) and is not retried.
    CImage* GetImage(int id, HMODULE module = nullptr);

    // `pixels` is the em size in pixels; `style` a GDI+ font style.
    bool RegisterFont(int id, const std::wstring& face, int pixels, int style);
    // Null for -1, an unregistered id, or a face GDI+ cannot find.
    gdip::GpFont* GetFont(int id);

    // `name` is a resource name or MAKEINTRESOURCE id; system cursors load
    // from the system (null module).
    bool RegisterCursor(int id, const wchar_t* name, bool system);
    HCURSOR GetCursor(int id);

    // Frees every picture and font and forgets every registration.
    void FreeAll();

private:
    struct ImageRecord {
        bool loaded = false;
        std::unique_ptr<CImage> image;
        UINT resourceId = 0;
        int frames = 1;
    };
    struct FontRecord {
        bool created = false;
        gdip::UniqueFont font;
        std::wstring face;
        int pixels = 0;
        int style = 0;
    };
    struct CursorRecord {
        bool loaded = false;
        std::wstring name;  // empty for a numeric id
        WORD numericId = 0;
        bool system = false;
        HCURSOR cursor = nullptr;  // shared; never destroyed
    };

    std::map<int, ImageRecord> images_;
    std::map<int, FontRecord> fonts_;
    std::map<int, CursorRecord> cursors_;
};

// Shortcuts for building screens.
inline CImage* SkinImage(int id) { return CResManager::Instance() ? CResManager::Instance()->GetImage(id) : nullptr; }
inline gdip::GpFont* SkinFont(int id) {
    return CResManager::Instance() ? CResManager::Instance()->GetFont(id) : nullptr;
}
inline HCURSOR SkinCursor(int id) {
    return CResManager::Instance() ? CResManager::Instance()->GetCursor(id) : nullptr;
}
