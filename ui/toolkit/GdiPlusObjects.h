// Owners of GDI+ objects, deleted through the run-time bound flat interface.
#pragma once

#include "base/WinHandle.h"
#include "ui/toolkit/GdiPlusApi.h"

namespace gdip {

template <typename T, Status(WINAPI* FlatApi::*Delete)(T*)>
struct ObjectTraits {
    using Type = T*;
    static T* Invalid() noexcept { return nullptr; }
    static void Close(T* object) noexcept {
        if (auto remove = Flat().*Delete) remove(object);
    }
};

using UniqueGraphics = win::UniqueResource<ObjectTraits<GpGraphics, &FlatApi::DeleteGraphics>>;
using UniqueImage = win::UniqueResource<ObjectTraits<GpImage, &FlatApi::DisposeImage>>;
using UniqueBrush = win::UniqueResource<ObjectTraits<GpBrush, &FlatApi::DeleteBrush>>;
using UniqueFont = win::UniqueResource<ObjectTraits<GpFont, &FlatApi::DeleteFont>>;
using UniqueFontFamily = win::UniqueResource<ObjectTraits<GpFontFamily, &FlatApi::DeleteFontFamily>>;
using UniqueStringFormat = win::UniqueResource<ObjectTraits<GpStringFormat, &FlatApi::DeleteStringFormat>>;
using UniqueImageAttributes =
    win::UniqueResource<ObjectTraits<GpImageAttributes, &FlatApi::DisposeImageAttributes>>;

// A graphics object on a device context; invalid without GDI+.
inline UniqueGraphics GraphicsOn(HDC dc) {
    UniqueGraphics graphics;
    if (dc && Flat().CreateFromHDC) Flat().CreateFromHDC(dc, graphics.put());
    return graphics;
}

// A solid brush of an ARGB colour; invalid without GDI+.
inline UniqueBrush SolidBrush(ARGB colour) {
    UniqueBrush brush;
    if (Flat().CreateSolidFill) Flat().CreateSolidFill(colour, brush.put());
    return brush;
}

// Attributes that mirror a picture beyond its edges, so that smooth sampling
// at its border never blends in the transparent outside.
inline UniqueImageAttributes MirroredEdges() {
    UniqueImageAttributes attributes;
    if (Flat().CreateImageAttributes && Flat().CreateImageAttributes(attributes.put()) == kOk &&
        Flat().SetImageAttributesWrapMode)
        Flat().SetImageAttributesWrapMode(attributes.get(), kWrapModeTileFlipXY, 0, FALSE);
    return attributes;
}

}  // namespace gdip
