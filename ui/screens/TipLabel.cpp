/*
 * Cleans label texts and passes them from any thread to the label on its window's thread, with
 * every field guarded by one lock.
 */
#include "ui/screens/TipLabel.h"

#include "ui/toolkit/LayerLabelCtrl.h"

namespace {

bool IsInvisibleMark(wchar_t c) {
    return (c >= 0x200B && c <= 0x200F) ||  // zero-width characters, direction marks
           (c >= 0x202A && c <= 0x202E) ||  // direction embeddings and overrides
           (c >= 0x2066 && c <= 0x2069) ||  // direction isolates
           c == 0xFEFF;
}

bool IsControl(wchar_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::wstring CTipLabel::Displayable(const std::wstring& text) {
    std::wstring shown;
    for (wchar_t c : text) {
        // The limit counts kept characters, so dropped invisible marks don't use it up.
        if (shown.size() == kMaxChars) break;
        if (IsInvisibleMark(c)) continue;
        shown.push_back(IsControl(c) ? L' ' : c);
    }
    return shown;
}

void CTipLabel::Attach(CLayerLabelCtrl* label, HWND window) {
    _BaseModule::CAutoLocker hold(lock_);
    label_ = label;
    window_ = window;
}

void CTipLabel::Detach() {
    _BaseModule::CAutoLocker hold(lock_);
    label_ = nullptr;
    window_ = nullptr;
}

void CTipLabel::Request(bool show, const std::wstring& text) {
    std::wstring shown = show ? Displayable(text) : std::wstring();
    HWND window = nullptr;
    {
        _BaseModule::CAutoLocker hold(lock_);
        // A text that cleans down to nothing hides the label; hiding also clears the stored text.
        show_ = show && !shown.empty();
        text_ = std::move(shown);
        window = window_;
    }
    if (!window) return;
    // On the window's own thread the change applies at once; otherwise Apply runs when the posted
    // message arrives, using whatever the latest request stored.
    if (::GetWindowThreadProcessId(window, nullptr) == ::GetCurrentThreadId()) {
        Apply();
    } else {
        ::PostMessageW(window, kApplyMessage, 0, 0);
    }
}

void CTipLabel::Apply() {
    _BaseModule::CAutoLocker hold(lock_);
    if (!label_) return;
    // The text changes only when showing; visibility is always updated, under the lock, so Detach
    // cannot clear the label in between.
    if (show_) label_->SetText(text_, true);
    label_->SetVisible(show_, true);
}
