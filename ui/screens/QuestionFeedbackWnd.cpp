/*
 * Builds the contact request's tip window. BuildContent hosts QuestionInputWnd over a hidden
 * confirmation group; the input's WM_INPUT_DONE turns the window into that confirmation, whose
 * button closes the tip.
 */
#include "ui/screens/QuestionFeedbackWnd.h"

#include "ui/toolkit/LayerControlGroup.h"
#include "ui/toolkit/SkinTable.h"

void QuestionFeedbackWnd::BuildContent() {
    // Reset so that a rebuilt window starts with the input showing again.
    showsResult_ = false;
    input_.Create(GetHwnd(), WM_INPUT_DONE, 540, 460);
    PlaceHostedInput();
    const int width = Width(), height = Height();
    CLayerControlGroup* content = AddGroup(kContentGroupId, 1, 46, width - 2, height - 48);
    content->SetVisible(false, false);
    SetContentGroup(content);
    AddPicture(321, 232, 20, 85, 80, content);
    AddNote(0, 120, width, 50, L"提交成功！稍后会有客服专员联系您，请注意查收消息。", 0x888888, skin::kFont17, content);
    AddWideButton(kActionId, 123, 180, L"继续使用", content);
}

LRESULT QuestionFeedbackWnd::OnInputDone(UINT, WPARAM, LPARAM, bool&) {
    if (showsResult_) return 0;  // the result state is final
    showsResult_ = true;
    ShowResultContent(RECT{60, 100, 100, 150});
    return 0;
}

LRESULT QuestionFeedbackWnd::OnContinue(WORD, WORD, HWND, bool&) {
    CloseTip();
    return 0;
}
