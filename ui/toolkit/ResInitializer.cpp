/*
 * Fills the registry in order: fonts with the chosen face, each integer-id PNG resource of the
 * module, then the skin table's pictures. The registry keeps the first registration, so table
 * entries only add ids the module lacks.
 */
#include "ui/toolkit/ResInitializer.h"

#include "ui/toolkit/FontChooser.h"
#include "ui/toolkit/ResManager.h"
#include "ui/toolkit/SkinTable.h"

namespace {

BOOL CALLBACK OnPngResource(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR context) {
    // Named PNG resources are skipped; only integer ids map to skin ids.
    if (!IS_INTRESOURCE(name)) return TRUE;
    auto* registry = reinterpret_cast<CResManager*>(context);
    int id = static_cast<int>(reinterpret_cast<ULONG_PTR>(name));
    const skin::ImageSpec* spec = skin::FindImageSpec(id);
    // The frame count comes from the skin table, or is 1 for a picture the table lacks.
    registry->RegisterImage(id, static_cast<UINT>(id), spec ? spec->frames : 1);
    return TRUE;
}

}  // namespace

ResInitializer::ResInitializer(HMODULE module) {
    CResManager* registry = CResManager::Instance();
    if (!registry) return;
    // Without a font chooser the face stays empty, and GetFont returns null for every skin font.
    std::wstring face = CFontChooser::Instance() ? CFontChooser::Instance()->GetFaceName() : std::wstring();
    for (size_t i = 0; i < skin::kFontCount; ++i)
        registry->RegisterFont(skin::kFonts[i].id, face, skin::kFonts[i].pixels, skin::kFonts[i].style);
    // Every picture the module carries, then the skin's ids it may lack: those
    // give invalid images that draw nothing.
    ::EnumResourceNamesW(module, L"PNG", &OnPngResource, reinterpret_cast<LONG_PTR>(registry));
    for (size_t i = 0; i < skin::kImageCount; ++i)
        registry->RegisterImage(skin::kImages[i].id, static_cast<UINT>(skin::kImages[i].id), skin::kImages[i].frames);
    registry->RegisterCursor(skin::kHandCursor, IDC_HAND, true);
}

void ResInitializer::FreeAll() {
    if (CResManager* registry = CResManager::Instance()) registry->FreeAll();
}
