/*
 * Draws fills, text and sliced pictures through the GDI+ flat API, creating a graphics object and
 * brush for the given device context on each call. Colours go through LayerColor with the
 * near-opaque default alpha. StringFormatFor turns the text format flags into a GDI+ string
 * format. The nine-part and three-part routines cut the picture into source pieces and map each to
 * a destination rectangle through CImage::DrawPart.
 */
#include "ui/toolkit/LayerDraw.h"

#include <atomic>

#include "ui/toolkit/GdiPlusObjects.h"
#include "ui/toolkit/Image.h"

namespace {

// Atomic, so the switch can be set and read from any thread without a data race.
std::atomic<bool> g_textSmoothing{false};

gdip::UniqueStringFormat StringFormatFor(int format) {
    const gdip::FlatApi& api = gdip::Flat();
    gdip::UniqueStringFormat stringFormat;
    // If creation fails, the empty handle is returned; DrawLayerText checks it and draws nothing.
    if (api.CreateStringFormat(0, LANG_NEUTRAL, stringFormat.put()) != gdip::kOk) return stringFormat;
    // Centre wins over bottom, and with neither flag the text sits at the top. Example:
    // kTextVCenter | kTextBottom (0x3) centres.
    int lineAlign = (format & kTextVCenter)  ? gdip::kStringAlignmentCenter
                    : (format & kTextBottom) ? gdip::kStringAlignmentFar
                                             : gdip::kStringAlignmentNear;
    // Same precedence horizontally: centre, then right, else left.
    int align = (format & kTextHCenter)  ? gdip::kStringAlignmentCenter
                : (format & kTextRight) ? gdip::kStringAlignmentFar
                                         : gdip::kStringAlignmentNear;
    // Character ellipsis wins over word ellipsis; with neither flag, text is not trimmed.
    int trimming = (format & kTextEllipsisChar)   ? gdip::kStringTrimmingEllipsisCharacter
                   : (format & kTextEllipsisWord) ? gdip::kStringTrimmingEllipsisWord
                                                  : gdip::kStringTrimmingNone;
    // No-wrap and no-clip are independent and combine.
    int flags = ((format & kTextNoWrap) ? gdip::kStringFormatFlagsNoWrap : 0) |
                ((format & kTextNoClip) ? gdip::kStringFormatFlagsNoClip : 0);
    api.SetStringFormatLineAlign(stringFormat.get(), lineAlign);
    api.SetStringFormatAlign(stringFormat.get(), align);
    api.SetStringFormatTrimming(stringFormat.get(), trimming);
    api.SetStringFormatFlags(stringFormat.get(), flags);
    return stringFormat;
}

}  // namespace

void SetTextSmoothing(bool on) { g_textSmoothing = on; }
bool IsTextSmoothing() { return g_textSmoothing; }

void FillLayerRect(HDC dc, const RECT& rect, COLORREF colour, BYTE alpha) {
    if (!gdip::Available()) return;
    // Only the part inside the DC's clip box is filled (see CImage::DrawPart).
    RECT clip, area = rect;
    int region = ::GetClipBox(dc, &clip);
    // A null clip region draws nothing. On ERROR the clip is unknown, so the whole rectangle is
    // filled. Otherwise only the overlap is filled, and nothing when there is none. Example: rect
    // 0,0,100,100 with clip 50,50,200,200 fills a 50x50 square from 50,50.
    if (region == NULLREGION || (region != ERROR && !::IntersectRect(&area, &rect, &clip))) return;
    gdip::UniqueGraphics graphics = gdip::GraphicsOn(dc);
    gdip::UniqueBrush brush = gdip::SolidBrush(LayerColor(colour, alpha));
    if (!graphics || !brush) return;
    gdip::Flat().FillRectangleI(graphics.get(), brush.get(), area.left, area.top, area.right - area.left,
                                area.bottom - area.top);
}

void DrawLayerText(HDC dc, const std::wstring& text, const RECT& rect, gdip::GpFont* font, COLORREF colour,
                   int format, BYTE alpha) {
    if (!font || alpha == 0 || text.empty() || !gdip::Available()) return;
    gdip::UniqueGraphics graphics = gdip::GraphicsOn(dc);
    gdip::UniqueBrush brush = gdip::SolidBrush(LayerColor(colour, alpha));
    gdip::UniqueStringFormat stringFormat = StringFormatFor(format);
    if (!graphics || !brush || !stringFormat) return;
    // The hint is taken from the global switch on every call, so a change applies to the next text
    // drawn.
    gdip::Flat().SetTextRenderingHint(graphics.get(), IsTextSmoothing() ? gdip::kTextRenderingHintAntiAlias
                                                                        : gdip::kTextRenderingHintSystemDefault);
    gdip::RectF layout = {static_cast<float>(rect.left), static_cast<float>(rect.top),
                          static_cast<float>(rect.right - rect.left), static_cast<float>(rect.bottom - rect.top)};
    // Length -1 tells GDI+ the string is null-terminated.
    gdip::Flat().DrawString(graphics.get(), text.c_str(), -1, font, &layout, stringFormat.get(), brush.get());
}

// Example: a 30x30 picture with centre 10,10,20,20 into 0,0,100,50. The corners are copied at
// 10x10, the top edge's 10 pixels stretch to 80, the left edge stretches to 30 high, and the
// centre's 10x10 stretches to 80x30.
void DrawNineGrid(HDC dc, const CImage* image, const RECT& dest, const RECT& centre) {
    if (!image || !image->IsValid()) return;
    const int W = image->GetWidth(), H = image->GetHeight();
    const int left = centre.left, top = centre.top, right = centre.right, bottom = centre.bottom;
    // Width of the right column and height of the bottom row, taken from the picture.
    const int rw = W - right, bh = H - bottom;
    const int dw = dest.right - dest.left, dh = dest.bottom - dest.top;
    // What remains of the destination for the stretched middle after both corner sizes are taken
    // off.
    const int midW = dw - left - rw, midH = dh - top - bh;
    struct Part {
        int sx, sy, sw, sh, dx, dy, w, h;
    };
    const Part parts[] = {
        {0, 0, left, top, dest.left, dest.top, left, top},                                   // top-left
        {right, 0, rw, top, dest.right - rw, dest.top, rw, top},                             // top-right
        {left, 0, right - left, top, dest.left + left, dest.top, midW, top},                 // top edge
        {0, top, left, bottom - top, dest.left, dest.top + top, left, midH},                 // left edge
        {right, top, rw, bottom - top, dest.right - rw, dest.top + top, rw, midH},           // right edge
        {0, bottom, left, bh, dest.left, dest.bottom - bh, left, bh},                        // bottom-left
        {right, bottom, rw, bh, dest.right - rw, dest.bottom - bh, rw, bh},                  // bottom-right
        {left, bottom, right - left, bh, dest.left + left, dest.bottom - bh, midW, bh},      // bottom edge
        {left, top, right - left, bottom - top, dest.left + left, dest.top + top, midW, midH},  // centre
    };
    // Every piece is drawn with kPieceOnly sampling.
    for (const Part& p : parts)
        image->DrawPart(dc, p.dx, p.dy, p.w, p.h, p.sx, p.sy, p.sw, p.sh, CImage::Sampling::kPieceOnly);
}

// Example: a horizontal 40-wide picture with caps 8 and 12 into a 100-wide destination. The left 8
// pixels are copied, the middle 20 stretch to 80, and the right 12 are copied.
void DrawThreePart(HDC dc, const CImage* image, const RECT& dest, int cap1, int cap2, bool vertical) {
    if (!image || !image->IsValid()) return;
    constexpr CImage::Sampling kPiece = CImage::Sampling::kPieceOnly;
    const int W = image->GetWidth(), H = image->GetHeight();
    if (!vertical) {
        const int dw = dest.right - dest.left;
        image->DrawPart(dc, dest.left, dest.top, cap1, H, 0, 0, cap1, H, kPiece);
        image->DrawPart(dc, dest.left + cap1, dest.top, dw - cap1 - cap2, H, cap1, 0, W - cap1 - cap2, H, kPiece);
        image->DrawPart(dc, dest.right - cap2, dest.top, cap2, H, W - cap2, 0, cap2, H, kPiece);
    } else {
        const int dh = dest.bottom - dest.top;
        image->DrawPart(dc, dest.left, dest.top, W, cap1, 0, 0, W, cap1, kPiece);
        image->DrawPart(dc, dest.left, dest.top + cap1, W, dh - cap1 - cap2, 0, cap1, W, H - cap1 - cap2, kPiece);
        image->DrawPart(dc, dest.left, dest.bottom - cap2, W, cap2, 0, H - cap2, W, cap2, kPiece);
    }
}
