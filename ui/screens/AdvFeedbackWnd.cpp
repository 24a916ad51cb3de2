/*
 * Builds the advertisement remedy's content as a white group under the header, holding a picture,
 * a note and a wide button whose command closes the window through CloseTip.
 */
#include "ui/screens/AdvFeedbackWnd.h"

#include "ui/toolkit/LayerControlGroup.h"
#include "ui/toolkit/SkinTable.h"

void AdvFeedbackWnd::BuildContent() {
    const int width = Width(), height = Height();
    // Inset one pixel at the left, right and bottom: a 542 x 300 window gives a 540 x 253 group
    // from (1, 46).
    CLayerControlGroup* content = AddGroup(kContentGroupId, 1, 46, width - 2, height - 47);
    content->SetBackgroundColor(0xFFFFFF, false);
    SetContentGroup(content);
    AddPicture(312, 232, 20, 76, 76, content);
    AddNote(0, 120, width, 50, L"问题已解决，您不会再看到任何广告！", 0x888888, skin::kFont17, content);
    AddWideButton(kActionId, 123, 190, L"继续使用", content);
}

LRESULT AdvFeedbackWnd::OnContinue(WORD, WORD, HWND, bool&) {
    CloseTip();
    return 0;
}
