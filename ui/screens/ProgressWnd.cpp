/*
 * Drives the removal screen from start to end. ShowWnd creates the layered window unless the run
 * is silent, and starts the engine once. The engine then calls OnUninstallStart, which caches the
 * install date, OnUninstallProgress, which moves the bar, and OnUninstallEnd. OnUninstallEnd reads
 * the outcome, records and reports a successful removal, and swaps the progress page for the end
 * page or the questionnaire offer. Every way out (close button, Done, Decline, Accept, WM_CLOSE,
 * Esc and Return) checks finished_, and Finish hides the window and posts kResultCode to the
 * notify window.
 */
#include "ui/screens/ProgressWnd.h"

#include "base/ProductFacts.h"
#include "base/Registry.h"
#include "base/RunMode.h"
#include "base/SmartLogger.h"
#include "base/WebAddress.h"
#include "net/UninstallConfig.h"
#include "ui/screens/ScreenBuilder.h"
#include "ui/screens/ScreenReport.h"
#include "ui/screens/UninstallDate.h"
#include "ui/toolkit/LayerButtonCtrl.h"
#include "ui/toolkit/LayerControlGroup.h"
#include "ui/toolkit/LayerImageCtrl.h"
#include "ui/toolkit/LayerLabelCtrl.h"
#include "ui/toolkit/LayerProgress.h"
#include "ui/toolkit/ResManager.h"
#include "ui/toolkit/SkinTable.h"

using screens::Box;

namespace {

constexpr int kBackgroundImage = 300;
constexpr int kCloseImage = 301;
constexpr int kDoneImage = 304;
constexpr int kDeclineImage = 307;
constexpr int kAcceptImage = 323;
constexpr int kTrackImage = 247;
constexpr int kBarImage = 248;
constexpr int kOfferIcon = 252;
// The background keeps its top 100 rows and the 60 below row 300; the rest stretches.
constexpr RECT kBackgroundCentre = {0, 100, 542, 300};
constexpr COLORREF kTextGrey = 0x666666;
constexpr COLORREF kWhite = 0xFFFFFF;

// Stores the date as REG_SZ under the product key for the current user in the 32-bit view. The
// size counts the terminating null, so a 10-character date takes (10 + 1) * 2 = 22 bytes. A key
// that cannot be opened or created leaves only a log line.
void WriteUninstallDate(const std::wstring& now) {
    win::UniqueRegKey key;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, product::kProductEverKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY,
                          nullptr, key.put(), nullptr) != ERROR_SUCCESS) {
        WriteLog(L"unistdate not written");
        return;
    }
    ::RegSetValueExW(key.get(), product::kUninstallDateValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(now.c_str()),
                     static_cast<DWORD>((now.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

const wchar_t CProgressWnd::kEndText[] = L"卸载已经完成，感谢您的使用。期待与你下次再见。";
const wchar_t CProgressWnd::kFailedText[] = L"卸载未能完成，产品文件没有被删除。";

CProgressWnd::CProgressWnd(IUninstallTask& task) : task_(task) {}

CProgressWnd::~CProgressWnd() { DestroyWnd(); }

void CProgressWnd::ShowWnd() {
    if (!IsSilentRun()) {
        // Created only once; a later call just shows the existing window again.
        if (!IsWindow()) Create(nullptr, nullptr, CLayeredPopupTraits::kStyle, CLayeredPopupTraits::kExStyle);
        if (IsWindow()) ::ShowWindow(GetHwnd(), SW_SHOWNORMAL);
    }
    // The removal runs once: a second request (a repeated result message)
    // must not start it again.
    if (started_) return;
    started_ = true;
    // In a silent run the engine starts without any window, still with this object as its
    // callback.
    task_.StartUninstall(this);
}

void CProgressWnd::HideWnd() {
    if (IsWindow()) ::ShowWindow(GetHwnd(), SW_HIDE);
}

void CProgressWnd::DestroyWnd() {
    if (IsWindow()) ::DestroyWindow(GetHwnd());
}

void CProgressWnd::OnLayerCreate() {
    RECT anchor = {0, 0, 0, 0};
    UINT flags = SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE;
    // Without an anchor, or when its rectangle cannot be read, SWP_NOMOVE keeps the current
    // position and only the 542 x 255 size is applied.
    if (!anchorWnd_ || !::GetWindowRect(anchorWnd_, &anchor)) flags |= SWP_NOMOVE;
    ::SetWindowPos(GetHwnd(), nullptr, anchor.left, anchor.top, kWidth, kHeight, flags);
    BuildControls();
}

void CProgressWnd::BuildControls() {
    using namespace screens;
    // Starts at the fixed size, so a failed GetClientRect still leaves a 542 x 255 layout.
    RECT client = {0, 0, kWidth, kHeight};
    ::GetClientRect(GetHwnd(), &client);
    const int width = client.right;
    const TextLook status = {kTextGrey, skin::kFont17, kTextHCenter | kTextVCenter};
    const TextLook centred = {kTextGrey, skin::kFont17, kTextHCenter};
    const TextLook offer = {kTextGrey, skin::kFont17, kTextVCenter};

    AddNineGrid(*this, NextDecorativeId(), client, kBackgroundImage, kBackgroundCentre);
    AddButton(*this, kCloseId, CloseButtonBox(width), kCloseImage, L"", kWhite, skin::kFont17);
    // The status label and, later, the end text share the row at y 110; ShowEndPage hides one and
    // shows the other.
    AddLabel(*this, kStatusId, Box(0, 110, width, 23), L"正在卸载...", status);

    progress_ = AddControl<CLayerProgress>(kProgressId, 26, 163, 489, 23);
    // A range of 100 lets the engine's percentages go straight to SetPos.
    progress_->SetRange(100, false);
    progress_->SetBackgroundImage(SkinImage(kTrackImage), 0, 0);
    progress_->SetBarImage(SkinImage(kBarImage), 0, 0);
    progress_->SetOrientation(CLayerProgress::kLeftToRight);

    AddLabel(*this, kEndTextId, Box(0, 110, width, 20), kEndText, centred)->SetVisible(false, false);
    AddButton(*this, kDoneId, Box(123, 170, 296, 41), kDoneImage, L"完成", kWhite, skin::kFont17)
        ->SetVisible(false, false);

    // Decorative ids come from 3000 upward, away from the ControlId values 1000 to 1006 that the
    // message map and ShowEndPage look up.
    offerGroup_ = AddControl<CLayerControlGroup>(NextDecorativeId(), 0, 50, width, client.bottom - 50);
    AddImage(*this, NextDecorativeId(), Box(22, 45, 60, 60), kOfferIcon, CLayerImageCtrl::kNatural, offerGroup_);
    AddLabel(*this, NextDecorativeId(), Box(90, 50, 450, 20), L"卸载完成，是否愿意填写卸载问卷，帮助我们改进产品？",
             offer, offerGroup_);
    AddLabel(*this, NextDecorativeId(), Box(90, 76, 441, 20), L"前1000名参与调研的用户，即可分享大额红包！", offer,
             offerGroup_);
    AddButton(*this, kDeclineId, Box(292, 134, 96, 32), kDeclineImage, L"不愿意", kWhite, skin::kFont12,
              offerGroup_);
    AddButton(*this, kAcceptId, Box(418, 134, 96, 32), kAcceptImage, L"好呀好呀", kWhite, skin::kFont12,
              offerGroup_);
    // The offer stays hidden until ShowEndPage finds a questionnaire address.
    offerGroup_->SetVisible(false, false);
}

void CProgressWnd::DrawBackground(HDC dc, const RECT& client) { FillLayerRect(dc, client, kWhite); }

void CProgressWnd::OnUninstallStart() {
    WriteLog(L"OnUninstallStart callback...");
    // Read at the start and kept in installDate_ for the end report: at most MAX_PATH - 1
    // characters, from the 32-bit view.
    installDate_ = registry::ReadString(HKEY_LOCAL_MACHINE, product::kAppPathsKey, product::kInstallDateValue,
                                        MAX_PATH - 1, KEY_WOW64_32KEY);
}

void CProgressWnd::OnUninstallProgress(int percent) {
    // Negative values are shown as 0, so -5 puts the bar at its start.
    if (progress_) progress_->SetPos(static_cast<uint64_t>(percent < 0 ? 0 : percent), true);
    WriteLog(L"Progress: %d", percent);
}

void CProgressWnd::OnUninstallEnd() {
    // Made only once, as a manual-reset event that starts unsignalled; OnRealUninstallEnd signals
    // it.
    if (!endEvent_) endEvent_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // The engine's outcome of the run is read here.
    bool succeeded = removalSucceeded_ ? removalSucceeded_() : true;
    // Only a successful run writes the uninstall date and sends the end report.
    if (succeeded) ReportEndOfRemoval();
    else WriteLog(L"the removal did not complete");

    // A silent run has no end page to wait on, so it posts the result straight away.
    if (IsSilentRun()) {
        HideWnd();
        finished_ = true;
        if (notifyWnd_) ::PostMessageW(notifyWnd_, WM_WND_RESULT, kResultCode, 0);
        return;
    }
    ShowEndPage(succeeded);
    // Set after the end page is built; from here on the close paths lead to Finish.
    finished_ = true;
    WriteLog(L"uninstall end callback");
}

void CProgressWnd::ReportEndOfRemoval() {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    WriteUninstallDate(uninstall_date::Format(now));
    int days = uninstall_date::DaysSinceInstall(installDate_, now);
    // Example: 30 days since install gives "&ex1=30&ex2=" followed by the escaped install date.
    std::wstring extra = L"&ex1=" + std::to_wstring(days) + L"&ex2=" + uninstall_date::EscapeForQuery(installDate_);
    screens::ReportAction(L"uninstall_2", extra.c_str());
}

void CProgressWnd::ShowEndPage(bool succeeded) {
    CLayerControlRootView* root = GetRootView();
    // Without a window, as in a silent run that never created one, there is no page to change.
    if (!IsWindow() || !root) return;
    root->ShowChild(kProgressId, false, false);
    root->ShowChild(kStatusId, false, false);
    // A run that failed offers no questionnaire: its page says what happened.
    CUninstallConfig* config = CUninstallConfig::Instance();
    // An empty address, whether from a failed run or a missing config, selects the plain end page
    // below.
    std::wstring questionnaire = succeeded && config ? config->GetQuestionnaireUrl() : std::wstring();
    if (questionnaire.empty()) {
        if (ILayerControl* endText = root->FindChild(kEndTextId))
            endText->SetText(succeeded ? kEndText : kFailedText, false);
        root->ShowChild(kEndTextId, true, false);
        root->ShowChild(kDoneId, true, false);
        // Return finishes only on this page; on the questionnaire offer it is passed on unhandled.
        endPageShown_ = true;
    } else {
        if (offerGroup_) offerGroup_->SetVisible(true, false);
        screens::ReportAction(L"question_show");
    }
    // The children were shown without redraw, so the whole layer is repainted once here.
    InvalidateLayer(nullptr, true);
}

void CProgressWnd::OnRealUninstallEnd() {
    // Null while the end has not been reported, and then nothing is signalled.
    if (endEvent_) ::SetEvent(endEvent_.get());
    WriteLog(L"CInstallingModel::OnRealInstallEnd");
}

void CProgressWnd::Finish() {
    HideWnd();
    // Finish only hides the window and posts the result; destroying the window is left to
    // DestroyWnd.
    if (notifyWnd_) ::PostMessageW(notifyWnd_, WM_WND_RESULT, kResultCode, 0);
}

LRESULT CProgressWnd::OnCloseButton(WORD, WORD, HWND, bool&) {
    // Nothing cancels a removal: before its end the window stays.
    if (finished_) Finish();
    return 0;
}

LRESULT CProgressWnd::OnDone(WORD, WORD, HWND, bool&) {
    if (finished_) Finish();
    return 0;
}

LRESULT CProgressWnd::OnAccept(WORD, WORD, HWND, bool&) {
    if (!finished_) return 0;
    CUninstallConfig* config = CUninstallConfig::Instance();
    std::wstring address = config ? CUninstallConfig::AddressToOpen(config->GetQuestionnaireUrl()) : std::wstring();
    // Without an address no page is opened, but the answer is still reported and the screen
    // finishes.
    if (!address.empty()) web::OpenWebAddress(address);
    screens::ReportAction(L"question_yes");
    Finish();
    return 0;
}

LRESULT CProgressWnd::OnClose(UINT, WPARAM, LPARAM, bool&) {
    // Consumed in every case: the window never closes itself.
    if (finished_) Finish();
    return 0;
}

LRESULT CProgressWnd::OnKeyDown(UINT, WPARAM key, LPARAM, bool& handled) {
    // Esc acts like the close button; any key other than Esc and a finishing Return is left
    // unhandled for the chain.
    if (key == VK_ESCAPE) {
        if (finished_) Finish();
    } else if (key == VK_RETURN && finished_ && endPageShown_) {
        Finish();
    } else {
        handled = false;
    }
    return 0;
}
