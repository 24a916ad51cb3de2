/*
 * Keeps id-keyed records that remember how to make each picture, font or cursor; each is created
 * on its first Get and kept in its record. Register calls never replace a taken id, and FreeAll
 * drops the records and what they own.
 */
#include "ui/toolkit/ResManager.h"

bool CResManager::RegisterImage(int id, UINT resourceId, int frames) {
    if (images_.count(id)) return false;
    // operator[] creates a default record (not loaded, one frame) that is filled below.
    ImageRecord& record = images_[id];
    record.resourceId = resourceId;
    record.frames = frames;
    return true;
}

bool CResManager::RegisterImageFile(int id, const std::wstring& path, int frames) {
    if (path.empty() || ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES || images_.count(id))
        return false;
    auto image = std::make_unique<CImage>();
    image->SetFrameCount(frames);
    image->LoadFromFile(path);
    ImageRecord& record = images_[id];
    // Marked loaded so GetImage never reloads it from a resource.
    record.loaded = true;
    record.image = std::move(image);
    record.frames = frames;
    return true;
}

CImage* CResManager::GetImage(int id, HMODULE module) {
    if (id == -1) return nullptr;
    auto found = images_.find(id);
    if (found == images_.end()) return nullptr;
    ImageRecord& record = found->second;
    if (!record.loaded) {
        record.image = std::make_unique<CImage>();
        record.image->SetFrameCount(record.frames);
        // A null module means the running executable.
        record.image->LoadFromResource(record.resourceId, module ? module : ::GetModuleHandleW(nullptr), L"PNG");
        // Set after the load whether or not it worked, so a bad resource is tried only once.
        record.loaded = true;
    }
    return record.image.get();
}

bool CResManager::RegisterFont(int id, const std::wstring& face, int pixels, int style) {
    if (fonts_.count(id)) return false;
    FontRecord& record = fonts_[id];
    record.face = face;
    record.pixels = pixels;
    record.style = style;
    return true;
}

gdip::GpFont* CResManager::GetFont(int id) {
    if (id == -1) return nullptr;
    auto found = fonts_.find(id);
    if (found == fonts_.end()) return nullptr;
    FontRecord& record = found->second;
    if (!record.created) {
        // Set before the checks, so a missing GDI+, an empty face or an unknown family fails once
        // and later calls skip creation.
        record.created = true;
        const gdip::FlatApi& api = gdip::Flat();
        if (!gdip::Available() || record.face.empty()) return nullptr;
        gdip::UniqueFontFamily family;
        if (api.CreateFontFamilyFromName(record.face.c_str(), nullptr, family.put()) != gdip::kOk) return nullptr;
        api.CreateFontFromFamily(family.get(), static_cast<float>(record.pixels), record.style, gdip::kUnitPixel,
                                 record.font.put());
    }
    return record.font.get();
}

bool CResManager::RegisterCursor(int id, const wchar_t* name, bool system) {
    if (!name || cursors_.count(id)) return false;
    CursorRecord& record = cursors_[id];
    // A MAKEINTRESOURCE value is kept as a number; a string name is copied, so the caller's buffer
    // need not outlive the call.
    if (IS_INTRESOURCE(name)) record.numericId = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
    else record.name = name;
    record.system = system;
    return true;
}

HCURSOR CResManager::GetCursor(int id) {
    auto found = cursors_.find(id);
    if (found == cursors_.end()) return nullptr;
    CursorRecord& record = found->second;
    if (!record.loaded) {
        record.loaded = true;
        // Rebuilds the resource pointer from the stored number when no name was kept, as for
        // IDC_HAND.
        const wchar_t* name = record.name.empty() ? MAKEINTRESOURCEW(record.numericId) : record.name.c_str();
        record.cursor = ::LoadCursorW(record.system ? nullptr : ::GetModuleHandleW(nullptr), name);
    }
    return record.cursor;
}

void CResManager::FreeAll() {
    images_.clear();
    fonts_.clear();
    cursors_.clear();
}
