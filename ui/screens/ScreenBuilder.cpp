/*
 * Creates layered controls for the screens: each helper turns a corner rectangle into position and
 * size, adds the control to the window (under `parent` or the root view), and then sets its skin
 * image, text, colour and font from registry ids.
 */
#include "ui/screens/ScreenBuilder.h"

#include "ui/toolkit/LayerButtonCtrl.h"
#include "ui/toolkit/LayerCheckboxCtrl.h"
#include "ui/toolkit/LayerImageCtrl.h"
#include "ui/toolkit/LayerLabelCtrl.h"
#include "ui/toolkit/ResManager.h"

namespace screens {

namespace {

// The window's AddControl takes x, y, width and height, so the rectangle's corners are converted
// here, e.g. {30, 196, 512, 276} becomes 30, 196, 482, 80.
template <class Control>
Control* Add(CLayerWindowCore& window, int id, const RECT& rect, CLayerControlGroup* parent) {
    return window.AddControl<Control>(id, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                                      parent);
}

}  // namespace

CLayerImageCtrl* AddImage(CLayerWindowCore& window, int id, const RECT& rect, int image, int mode,
                          CLayerControlGroup* parent) {
    auto* control = Add<CLayerImageCtrl>(window, id, rect, parent);
    control->SetMode(mode);
    control->SetImage(SkinImage(image), false);
    return control;
}

CLayerImageCtrl* AddNineGrid(CLayerWindowCore& window, int id, const RECT& rect, int image, const RECT& centre,
                             CLayerControlGroup* parent) {
    auto* control = AddImage(window, id, rect, image, CLayerImageCtrl::kNineGrid, parent);
    control->SetNineGrid(centre);
    return control;
}

CLayerLabelCtrl* AddLabel(CLayerWindowCore& window, int id, const RECT& rect, const std::wstring& text,
                          const TextLook& look, CLayerControlGroup* parent) {
    auto* control = Add<CLayerLabelCtrl>(window, id, rect, parent);
    control->SetFormat(look.format);
    control->SetText(text, false);
    control->SetTextColor(look.colour, false);
    control->SetFont(SkinFont(look.font));
    return control;
}

CLayerButtonCtrl* AddButton(CLayerWindowCore& window, int id, const RECT& rect, int image, const std::wstring& text,
                            COLORREF colour, int font, CLayerControlGroup* parent) {
    auto* control = Add<CLayerButtonCtrl>(window, id, rect, parent);
    // A negative image id leaves the button without an image strip.
    if (image >= 0) control->SetImage(SkinImage(image));
    control->SetText(text, false);
    control->SetTextColor(colour, false);
    control->SetFont(SkinFont(font));
    return control;
}

CLayerCheckboxCtrl* AddCheckbox(CLayerWindowCore& window, int id, const RECT& rect, int image,
                                const std::wstring& text, COLORREF colour, int font, bool checked) {
    // Checkboxes always go under the root view, since this helper takes no parent.
    auto* control = Add<CLayerCheckboxCtrl>(window, id, rect, nullptr);
    control->SetImage(SkinImage(image));
    control->SetText(text, false);
    control->SetTextColor(colour, false);
    control->SetFont(SkinFont(font));
    // The initial check state is set last, after the look, and without a repaint.
    control->SetCheck(checked, false);
    return control;
}

// For a 542-wide screen this is {514, 16, 532, 34}: 18 by 18, 10 pixels from the right edge.
RECT CloseButtonBox(int width) { return Box(width - 28, 16, 18, 18); }
// For a 542-wide screen this is {482, 22, 502, 28}, a 20 by 6 strip left of the close button.
RECT MinimiseButtonBox(int width) { return Box(width - 60, 22, 20, 6); }

}  // namespace screens
