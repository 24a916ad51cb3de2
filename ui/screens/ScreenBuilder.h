// Short ways for the screens to add their controls: each call creates one
// control at its rectangle (parent coordinates) with its look, and hands it
// to the window's tree (the root view, or `parent`).
#pragma once

#include <windows.h>

#include <string>

#include "ui/toolkit/LayerWindowCore.h"

class CLayerButtonCtrl;
class CLayerCheckboxCtrl;
class CLayerImageCtrl;
class CLayerLabelCtrl;

namespace screens {

struct TextLook {
    COLORREF colour;
    int font;    // registry font id
    int format;  // label text format
};

// A picture (registry image id) in a drawing mode; nine-grid pictures name their centre.
CLayerImageCtrl* AddImage(CLayerWindowCore& window, int id, const RECT& rect, int image, int mode,
                          CLayerControlGroup* parent = nullptr);
CLayerImageCtrl* AddNineGrid(CLayerWindowCore& window, int id, const RECT& rect, int image, const RECT& centre,
                             CLayerControlGroup* parent = nullptr);
CLayerLabelCtrl* AddLabel(CLayerWindowCore& window, int id, const RECT& rect, const std::wstring& text,
                          const TextLook& look, CLayerControlGroup* parent = nullptr);
// A button with an image strip (or none: -1) and a caption.
CLayerButtonCtrl* AddButton(CLayerWindowCore& window, int id, const RECT& rect, int image, const std::wstring& text,
                            COLORREF colour, int font, CLayerControlGroup* parent = nullptr);
CLayerCheckboxCtrl* AddCheckbox(CLayerWindowCore& window, int id, const RECT& rect, int image,
                                const std::wstring& text, COLORREF colour, int font, bool checked);

// (x, y, width, height) as a rectangle.
inline RECT Box(int x, int y, int width, int height) { return RECT{x, y, x + width, y + height}; }

// The close and minimise buttons at the top right of a screen `width` wide.
RECT CloseButtonBox(int width);
RECT MinimiseButtonBox(int width);

}  // namespace screens
