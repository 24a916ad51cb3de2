// The part of the GDI+ flat interface that the toolkit draws with, bound at run
// time from the system directory: gdiplus.dll is not one of the loader's known
// DLLs, so the program never imports it. Only the types and constants the
// toolkit passes are declared here.
#pragma once

#include <windows.h>
#include <objidl.h>

namespace gdip {

// Opaque GDI+ objects. Bitmaps are images; solid fills are brushes.
struct GpGraphics;
struct GpImage;
struct GpBrush;
struct GpFont;
struct GpFontFamily;
struct GpFontCollection;
struct GpStringFormat;
struct GpImageAttributes;

using Status = int;
constexpr Status kOk = 0;
using ARGB = DWORD;

struct RectF {
    float X, Y, Width, Height;
};

struct StartupInput {
    UINT32 version = 1;
    void* debugEventCallback = nullptr;
    BOOL suppressBackgroundThread = FALSE;
    BOOL suppressExternalCodecs = FALSE;
};

constexpr int kUnitPixel = 2;
constexpr int kPixelFormat32bppARGB = 0x0026200A;
// Image attributes' wrap mode: the picture mirrored beyond its edges.
constexpr int kWrapModeTileFlipXY = 3;

constexpr int kFontStyleRegular = 0;
constexpr int kFontStyleBold = 1;
constexpr int kFontStyleUnderline = 4;

constexpr int kStringAlignmentNear = 0;
constexpr int kStringAlignmentCenter = 1;
constexpr int kStringAlignmentFar = 2;

constexpr int kStringTrimmingNone = 0;
constexpr int kStringTrimmingEllipsisCharacter = 3;
constexpr int kStringTrimmingEllipsisWord = 4;

constexpr int kStringFormatFlagsNoWrap = 0x1000;
constexpr int kStringFormatFlagsNoClip = 0x4000;

constexpr int kTextRenderingHintSystemDefault = 0;
constexpr int kTextRenderingHintAntiAlias = 4;

// Function table; a member is null when gdiplus.dll or that export is missing.
struct FlatApi {
    Status(WINAPI* Startup)(ULONG_PTR* token, const StartupInput* input, void* output);
    void(WINAPI* Shutdown)(ULONG_PTR token);

    Status(WINAPI* CreateFromHDC)(HDC hdc, GpGraphics** graphics);
    Status(WINAPI* DeleteGraphics)(GpGraphics* graphics);
    Status(WINAPI* SetTextRenderingHint)(GpGraphics* graphics, int hint);

    Status(WINAPI* CreateBitmapFromStream)(IStream* stream, GpImage** bitmap);
    Status(WINAPI* CreateBitmapFromFile)(const WCHAR* path, GpImage** bitmap);
    Status(WINAPI* DisposeImage)(GpImage* image);
    Status(WINAPI* GetImageWidth)(GpImage* image, UINT* width);
    Status(WINAPI* GetImageHeight)(GpImage* image, UINT* height);
    Status(WINAPI* DrawImageRectRectI)(GpGraphics* graphics, GpImage* image, INT dstX, INT dstY, INT dstWidth,
                                       INT dstHeight, INT srcX, INT srcY, INT srcWidth, INT srcHeight, int srcUnit,
                                       const GpImageAttributes* attributes, void* abortCallback, void* callbackData);

    Status(WINAPI* CloneBitmapAreaI)(INT x, INT y, INT width, INT height, int pixelFormat, GpImage* source,
                                     GpImage** piece);
    Status(WINAPI* CreateImageAttributes)(GpImageAttributes** attributes);
    Status(WINAPI* DisposeImageAttributes)(GpImageAttributes* attributes);
    Status(WINAPI* SetImageAttributesWrapMode)(GpImageAttributes* attributes, int wrap, ARGB colour, BOOL clamp);

    Status(WINAPI* CreateSolidFill)(ARGB colour, GpBrush** brush);
    Status(WINAPI* DeleteBrush)(GpBrush* brush);
    Status(WINAPI* FillRectangleI)(GpGraphics* graphics, GpBrush* brush, INT x, INT y, INT width, INT height);

    Status(WINAPI* CreateFontFamilyFromName)(const WCHAR* name, GpFontCollection* collection,
                                             GpFontFamily** family);
    Status(WINAPI* DeleteFontFamily)(GpFontFamily* family);
    Status(WINAPI* CreateFontFromFamily)(const GpFontFamily* family, float emSize, INT style, int unit, GpFont** font);
    Status(WINAPI* DeleteFont)(GpFont* font);
    Status(WINAPI* GetFontSize)(GpFont* font, float* size);
    Status(WINAPI* GetFontUnit)(GpFont* font, int* unit);
    Status(WINAPI* GetFontStyle)(GpFont* font, INT* style);

    Status(WINAPI* CreateStringFormat)(INT attributes, LANGID language, GpStringFormat** format);
    Status(WINAPI* DeleteStringFormat)(GpStringFormat* format);
    Status(WINAPI* SetStringFormatAlign)(GpStringFormat* format, int alignment);
    Status(WINAPI* SetStringFormatLineAlign)(GpStringFormat* format, int alignment);
    Status(WINAPI* SetStringFormatTrimming)(GpStringFormat* format, int trimming);
    Status(WINAPI* SetStringFormatFlags)(GpStringFormat* format, INT flags);
    Status(WINAPI* DrawString)(GpGraphics* graphics, const WCHAR* text, INT length, const GpFont* font,
                               const RectF* layout, const GpStringFormat* format, const GpBrush* brush);
};

// The process's table, bound on first use.
const FlatApi& Flat();
// True when every function of the table was found.
bool Available();

}  // namespace gdip
