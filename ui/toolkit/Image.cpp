#include "ui/toolkit/Image.h"

#include <objbase.h>

#include <cstring>

namespace {

// A GMEM_FIXED block freed unless a stream took it over.
struct GlobalMemTraits {
    using Type = HGLOBAL;
    static HGLOBAL Invalid() noexcept { return nullptr; }
    static void Close(HGLOBAL memory) noexcept { ::GlobalFree(memory); }
};
using UniqueGlobal = win::UniqueResource<GlobalMemTraits>;

}  // namespace

bool CImage::LoadFromResource(UINT resourceId, HMODULE module, const wchar_t* type) {
    bitmap_.reset();
    ReadSize();
    if (!gdip::Flat().CreateBitmapFromStream) return false;
    HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(resourceId), type);
    if (!resource) return false;
    DWORD size = ::SizeofResource(module, resource);
    HGLOBAL loaded = ::LoadResource(module, resource);
    const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
    if (!bytes || size == 0) return false;

    UniqueGlobal memory(::GlobalAlloc(GMEM_FIXED, size));
    if (!memory) return false;
    void* target = ::GlobalLock(memory.get());
    if (!target) return false;
    std::memcpy(target, bytes, size);
    ::GlobalUnlock(memory.get());

    win::ComPtr<IStream> stream;
    if (FAILED(::CreateStreamOnHGlobal(memory.get(), TRUE, stream.put()))) return false;
    memory.release();  // the stream frees it
    gdip::Flat().CreateBitmapFromStream(stream.get(), bitmap_.put());
    stream.reset();
    ReadSize();
    return IsValid();
}

bool CImage::LoadFromFile(const std::wstring& path) {
    bitmap_.reset();
    ReadSize();
    if (path.empty() || !gdip::Flat().CreateBitmapFromFile) return false;
    gdip::Flat().CreateBitmapFromFile(path.c_str(), bitmap_.put());
    ReadSize();
    return IsValid();
}

void CImage::ReadSize() {
    UINT width = 0, height = 0;
    if (bitmap_) {
        gdip::Flat().GetImageWidth(bitmap_.get(), &width);
        gdip::Flat().GetImageHeight(bitmap_.get(), &height);
    }
    width_ = static_cast<int>(width);
    height_ = static_cast<int>(height);
}

void CImage::DrawFrame(HDC dc, int x, int y, int w, int h, int frame) const {
    if (!IsValid()) return;
    int frameWidth = GetFrameWidth();
    int srcX = (frame < 0 || frame > frameCount_ - 1) ? 0 : frame * frameWidth;
    DrawPart(dc, x, y, w, h, srcX, 0, w, height_);
}

void CImage::DrawPart(HDC dc, int x, int y, int w, int h, int srcX, int srcY, int srcW, int srcH,
                      Sampling sampling) const {
    if (!IsValid() || w <= 0 || h <= 0 || srcW <= 0 || srcH <= 0) return;
    const RECT whole = {srcX, srcY, srcX + srcW, srcY + srcH};  // before the cut to the clip box
    // GDI+ works through the whole destination even when the DC is clipped to
    // a small part of it (a hover change over a window-sized background): an
    // axis drawn at its own size is cut to the clip box first.
    RECT clip;
    int region = ::GetClipBox(dc, &clip);
    if (region == NULLREGION) return;
    if (region != ERROR) {
        if (w == srcW) {
            int left = x > clip.left ? x : clip.left, right = x + w < clip.right ? x + w : clip.right;
            if (right <= left) return;
            srcX += left - x;
            x = left;
            w = srcW = right - left;
        }
        if (h == srcH) {
            int top = y > clip.top ? y : clip.top, bottom = y + h < clip.bottom ? y + h : clip.bottom;
            if (bottom <= top) return;
            srcY += top - y;
            y = top;
            h = srcH = bottom - top;
        }
    }
    gdip::UniqueGraphics graphics = gdip::GraphicsOn(dc);
    if (!graphics) return;
    if (sampling == Sampling::kPieceOnly && (w != srcW || h != srcH)) {
        // Smooth sampling near a stretched piece's border reads the pixels
        // beyond it (the neighbouring piece), which shows as a seam of the
        // neighbour's colour: the piece is drawn as a picture of its own,
        // mirrored beyond its edges.
        if (gdip::GpImage* piece = Piece(whole)) {
            gdip::UniqueImageAttributes edges = gdip::MirroredEdges();
            gdip::Flat().DrawImageRectRectI(graphics.get(), piece, x, y, w, h, srcX - whole.left, srcY - whole.top,
                                            srcW, srcH, gdip::kUnitPixel, edges.get(), nullptr, nullptr);
            return;
        }
    }
    gdip::Flat().DrawImageRectRectI(graphics.get(), bitmap_.get(), x, y, w, h, srcX, srcY, srcW, srcH,
                                    gdip::kUnitPixel, nullptr, nullptr, nullptr);
}

gdip::GpImage* CImage::Piece(const RECT& part) const {
    PieceKey key{part.left, part.top, part.right - part.left, part.bottom - part.top};
    auto found = pieces_.find(key);
    if (found != pieces_.end()) return found->second.get();
    gdip::UniqueImage piece;
    if (gdip::Flat().CloneBitmapAreaI(key.x, key.y, key.w, key.h, gdip::kPixelFormat32bppARGB, bitmap_.get(),
                                      piece.put()) != gdip::kOk)
        return nullptr;
    return pieces_.emplace(key, std::move(piece)).first->second.get();
}
