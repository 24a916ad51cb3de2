// The base of every screen: CLayerWindowBase<Screen, Traits>. Each screen
// class gets its own window class (a generated name, or a fixed one declared
// with DECLARE_WND_CLASS_NAME). A screen builds its controls in
// OnLayerCreate and handles WM_COMMAND in its own message map after the
// base's:
//
//   class CMyWnd : public CLayerWindowBase<CMyWnd> {
//   public:
//       BEGIN_MSG_MAP(CMyWnd)
//           CHAIN_MSG_MAP(BaseWindow)
//           COMMAND_ID_HANDLER(1004, OnCloseButton)
//       END_MSG_MAP()
//       void OnLayerCreate() override {
//           auto* close = AddControl<CLayerButtonCtrl>(1004, 514, 16, 18, 18);
//           close->SetImage(SkinImage(301));
//       }
//   };
#pragma once

#include "ui/toolkit/LayerWindowCore.h"
#include "ui/toolkit/LayerWindowTraits.h"

template <class Screen, class Traits = CLayerPopupTraits>
class CLayerWindowBase : public CLayerWindowCore {
public:
    using BaseWindow = CLayerWindowBase;
    using WindowTraits = Traits;

    // A class of its own per screen, named "ATL:<address of its record>".
    static WindowClassInfo& GetWndClassInfo() {
        static WindowClassInfo info;
        return info;
    }

    // Creates the window with the traits' styles unless told otherwise; no
    // rectangle means the default placement (screens size themselves in
    // OnLayerCreate). Null on failure.
    HWND Create(HWND parent = nullptr, const RECT* rect = nullptr, DWORD style = Traits::kStyle,
                DWORD exStyle = Traits::kExStyle, HMENU menuOrId = nullptr, void* createParam = nullptr) {
        return CreateWithClass(Screen::GetWndClassInfo(), parent, rect, nullptr, style, exStyle, menuOrId,
                               createParam);
    }

protected:
    CLayerWindowBase() : CLayerWindowCore(Traits::kLayered) {}
};
