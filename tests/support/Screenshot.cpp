#include "support/Screenshot.h"

#include <objbase.h>
#include <gdiplus.h>
#include <shlobj.h>

#include <cstdint>
#include <vector>

namespace screenshot {

namespace {

// {557CF406-1A04-11D3-9A73-0000F81EF32E}: GDI+'s PNG encoder.
const CLSID kPngEncoder = {0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};

std::wstring ParentOf(const std::wstring& path) {
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

}  // namespace

namespace {

// Copies the window's place on screen into a new 32-bit bitmap; null on failure.
HBITMAP CaptureScreenRect(const RECT& rect, const uint32_t** pixels) {
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = ::GetDC(nullptr);
    HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC memory = ::CreateCompatibleDC(screen);
    bool copied = false;
    if (bitmap && memory) {
        HGDIOBJ previous = ::SelectObject(memory, bitmap);
        copied = ::BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY | CAPTUREBLT) != FALSE;
        ::SelectObject(memory, previous);
    }
    if (memory) ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    if (!copied && bitmap) {
        ::DeleteObject(bitmap);
        bitmap = nullptr;
    }
    *pixels = static_cast<const uint32_t*>(bits);
    return bitmap;
}

// A window that has not painted yet shows one colour only.
bool HasContent(const uint32_t* pixels, size_t count) {
    for (size_t i = 1; i < count; ++i)
        if ((pixels[i] & 0xFFFFFF) != (pixels[0] & 0xFFFFFF)) return true;
    return false;
}

}  // namespace

bool SaveWindow(HWND window, const std::wstring& pngPath) {
    RECT rect = {0, 0, 0, 0};
    if (!::GetWindowRect(window, &rect)) return false;
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) return false;

    // The picture is taken once the window shows something and has settled:
    // two captures a moment apart agree (a window may still be composing, or
    // pushing a change in parts).
    // The pointer goes off the window first, so no control shows its hover look.
    if (::WindowFromPoint(POINT{0, 0}) != window) ::SetCursorPos(0, 0);
    ::UpdateWindow(window);
    const size_t count = static_cast<size_t>(width) * height;
    HBITMAP bitmap = nullptr;
    std::vector<uint32_t> previous;
    const DWORD start = ::GetTickCount();
    for (;;) {
        const uint32_t* pixels = nullptr;
        bitmap = CaptureScreenRect(rect, &pixels);
        if (!bitmap) return false;
        std::vector<uint32_t> current(pixels, pixels + count);
        bool settled = HasContent(pixels, count) && current == previous;
        if (settled || ::GetTickCount() - start > 5000) break;
        previous.swap(current);
        ::DeleteObject(bitmap);
        ::Sleep(100);
    }

    std::wstring folder = ParentOf(pngPath);
    if (!folder.empty()) ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    bool saved = false;
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok) {
        {
            Gdiplus::Bitmap picture(bitmap, nullptr);
            saved = picture.Save(pngPath.c_str(), &kPngEncoder, nullptr) == Gdiplus::Ok;
        }
        Gdiplus::GdiplusShutdown(token);
    }
    ::DeleteObject(bitmap);
    return saved;
}

}  // namespace screenshot
