/*
 * Binds each GDI+ flat function the toolkit uses once per process, on the first call to Flat or
 * Available. Flat hands out the table even when some functions are missing, so callers test each
 * member before calling it; Available tells whether every one was found.
 */
#include "ui/toolkit/GdiPlusApi.h"

#include "base/SystemLibrary.h"

namespace gdip {

namespace {

// Deduces the function type from the slot, so each export is cast to the signature declared in
// FlatApi; returns whether it was found.
template <typename Fn>
bool Bind(Fn& slot, const char* name) {
    slot = win::SystemFunction<Fn>(L"gdiplus.dll", name);
    return slot != nullptr;
}

struct BoundApi {
    // Zero-initialised, so every slot is null until bound.
    FlatApi api = {};
    bool complete = false;

    BoundApi() {
        // The &= evaluates every Bind even after a miss, so one missing export leaves the others
        // usable while complete stays false.
        bool all = true;
        all &= Bind(api.Startup, "GdiplusStartup");
        all &= Bind(api.Shutdown, "GdiplusShutdown");
        all &= Bind(api.CreateFromHDC, "GdipCreateFromHDC");
        all &= Bind(api.DeleteGraphics, "GdipDeleteGraphics");
        all &= Bind(api.SetTextRenderingHint, "GdipSetTextRenderingHint");
        all &= Bind(api.CreateBitmapFromStream, "GdipCreateBitmapFromStream");
        all &= Bind(api.CreateBitmapFromFile, "GdipCreateBitmapFromFile");
        all &= Bind(api.DisposeImage, "GdipDisposeImage");
        all &= Bind(api.GetImageWidth, "GdipGetImageWidth");
        all &= Bind(api.GetImageHeight, "GdipGetImageHeight");
        all &= Bind(api.DrawImageRectRectI, "GdipDrawImageRectRectI");
        all &= Bind(api.CloneBitmapAreaI, "GdipCloneBitmapAreaI");
        all &= Bind(api.CreateImageAttributes, "GdipCreateImageAttributes");
        all &= Bind(api.DisposeImageAttributes, "GdipDisposeImageAttributes");
        all &= Bind(api.SetImageAttributesWrapMode, "GdipSetImageAttributesWrapMode");
        all &= Bind(api.CreateSolidFill, "GdipCreateSolidFill");
        all &= Bind(api.DeleteBrush, "GdipDeleteBrush");
        all &= Bind(api.FillRectangleI, "GdipFillRectangleI");
        all &= Bind(api.CreateFontFamilyFromName, "GdipCreateFontFamilyFromName");
        all &= Bind(api.DeleteFontFamily, "GdipDeleteFontFamily");
        // The member's name differs from the export's: this slot holds GdipCreateFont.
        all &= Bind(api.CreateFontFromFamily, "GdipCreateFont");
        all &= Bind(api.DeleteFont, "GdipDeleteFont");
        all &= Bind(api.GetFontSize, "GdipGetFontSize");
        all &= Bind(api.GetFontUnit, "GdipGetFontUnit");
        all &= Bind(api.GetFontStyle, "GdipGetFontStyle");
        all &= Bind(api.CreateStringFormat, "GdipCreateStringFormat");
        all &= Bind(api.DeleteStringFormat, "GdipDeleteStringFormat");
        all &= Bind(api.SetStringFormatAlign, "GdipSetStringFormatAlign");
        all &= Bind(api.SetStringFormatLineAlign, "GdipSetStringFormatLineAlign");
        all &= Bind(api.SetStringFormatTrimming, "GdipSetStringFormatTrimming");
        all &= Bind(api.SetStringFormatFlags, "GdipSetStringFormatFlags");
        all &= Bind(api.DrawString, "GdipDrawString");
        complete = all;
    }
};

const BoundApi& Bound() {
    // A function-local static, so the binding runs once, thread-safely, on first use.
    static const BoundApi bound;
    return bound;
}

}  // namespace

const FlatApi& Flat() { return Bound().api; }

bool Available() { return Bound().complete; }

}  // namespace gdip
