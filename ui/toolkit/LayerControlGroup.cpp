/*
 * Keeps a group's children in a vector for drawing order and in a map from id to child for lookup,
 * and keeps the two in step on add and remove. Drawing walks the vector front to back inside the
 * group's own viewport offset. Hit testing and timers walk it back to front, so the child added
 * last is found first. Before a child is removed, the root view's hover and pressed pointers are
 * cleared if they point at that child or anything inside it. Page and visibility changes push show
 * or hide down to the hosted child windows in the subtree.
 */
#include "ui/toolkit/LayerControlGroup.h"

#include <algorithm>

#include "ui/toolkit/Image.h"
#include "ui/toolkit/LayerCtrl.h"

// Walks up the parent chain from `control`. A null control returns false, and a control counts as
// inside itself.
bool IsSameOrInside(ILayerControl* control, ILayerControl* ancestor) {
    for (ILayerControl* node = control; node; node = node->GetParent())
        if (node == ancestor) return true;
    return false;
}

CLayerControlGroup::~CLayerControlGroup() {
    // Children still held (a window that never saw WM_DESTROY) go with the group.
    std::vector<ILayerControl*> children;
    // Swapping the list out first leaves children_ empty while each child is released. Unlike
    // RemoveAll, children here get Release only, not OnDestroy.
    children.swap(children_);
    idIndex_.clear();
    for (ILayerControl* child : children) child->Release();
}

void CLayerControlGroup::AddChild(ILayerControl* child, bool /*redraw*/) {
    if (!child) return;
    child->SetParent(this);
    children_.push_back(child);
    // emplace keeps an existing entry. A second child with the same id is still drawn and
    // hit-tested, but FindChild keeps returning the first one.
    idIndex_.emplace(child->GetID(), child);
}

void CLayerControlGroup::RemoveChild(ILayerControl* child, bool destroy, bool redraw) {
    if (!child) return;
    // The root's hover and pressed references never outlive their control (nor
    // a control inside a removed group).
    if (ILayerControl* root = GetRootView()) {
        // The root view class derives from this group and overrides the hover and pressed
        // accessors. The base versions here return null and ignore sets.
        auto* rootGroup = static_cast<CLayerControlGroup*>(root);
        // This runs before the search below, so hover and pressed are cleared even when `child`
        // turns out not to be a direct child of this group.
        if (IsSameOrInside(rootGroup->GetHoverControl(), child)) rootGroup->SetHoverControl(nullptr);
        if (IsSameOrInside(rootGroup->GetPressedControl(), child)) rootGroup->SetPressedControl(nullptr);
    }
    auto found = std::find(children_.begin(), children_.end(), child);
    // A control that is not a direct child is not erased, destroyed or redrawn.
    if (found == children_.end()) return;
    children_.erase(found);
    idIndex_.erase(child->GetID());
    // Without `destroy` the child is only detached. It stays alive and still reports this group as
    // its parent.
    if (destroy) {
        // OnDestroy comes before Release, so a child group empties itself through RemoveAll while
        // it is still valid.
        child->OnDestroy();
        child->Release();
    }
    if (redraw) InvalidateAll();
}

void CLayerControlGroup::RemoveChildByID(int id, bool destroy, bool redraw) {
    RemoveChild(FindChild(id), destroy, redraw);
}

void CLayerControlGroup::RemoveAll(bool redraw) {
    if (ILayerControl* root = GetRootView()) {
        auto* rootGroup = static_cast<CLayerControlGroup*>(root);
        // Here the group itself is the ancestor. A hover or pressed control anywhere inside it is
        // cleared, even though the group stays in the tree.
        if (IsSameOrInside(rootGroup->GetHoverControl(), this)) rootGroup->SetHoverControl(nullptr);
        if (IsSameOrInside(rootGroup->GetPressedControl(), this)) rootGroup->SetPressedControl(nullptr);
    }
    std::vector<ILayerControl*> children;
    // children_ and the id map are emptied before any child is destroyed, so the group already
    // looks empty during those calls.
    children.swap(children_);
    idIndex_.clear();
    for (ILayerControl* child : children) {
        child->OnDestroy();
        child->Release();
    }
    if (redraw) InvalidateAll();
}

ILayerControl* CLayerControlGroup::FindChild(int id) {
    auto found = idIndex_.find(id);
    return found == idIndex_.end() ? nullptr : found->second;
}

// A -1 on either side means every page. Example: with page_ 2, children on page 2 or -1 pass and a
// child on page 3 does not; with page_ -1, every child passes.
bool CLayerControlGroup::PageMatches(ILayerControl* child) const {
    return page_ == -1 || child->GetPage() == -1 || child->GetPage() == page_;
}

ILayerControl* CLayerControlGroup::ChildFromPoint(int x, int y) {
    // Back to front, so the child drawn last, and therefore on top, is tested first. The first hit
    // ends the search.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        ILayerControl* child = *it;
        if (!PageMatches(child) || !child->IsVisible() || !child->HitTest(x, y)) continue;
        if (child->GetType() != kGroup) return child;
        // A hit group returns whatever its own search finds. That is null when the point lies on
        // the group but on none of its children, and siblings beneath it are not tried.
        return static_cast<CLayerControlGroup*>(child)->ChildFromPoint(x, y);
    }
    return nullptr;
}

void CLayerControlGroup::DrawGroupBackground(HDC dc) {
    // The background uses rect_ in the parent's coordinates, because Draw calls this before it
    // shifts the viewport origin.
    if (backgroundColor_ != kNoColor) FillLayerRect(dc, rect_, backgroundColor_);
    if (backgroundImage_)
        backgroundImage_->DrawFrame(dc, rect_.left, rect_.top, rect_.right - rect_.left, rect_.bottom - rect_.top, 0);
}

ILayerControl* CLayerControlGroup::GetRootView() {
    for (ILayerControl* node = this; node; node = node->GetParent())
        if (node->GetType() == kRootView) return node;
    return nullptr;
}

void CLayerControlGroup::SetPage(int page, bool redraw) {
    page_ = page;
    // Passes the group's own visibility rather than a page test, so hosted windows of the new page
    // appear and the others hide. This runs even when the page has not changed.
    UpdateHostedWindows(visible_);
    if (redraw) InvalidateAll();
}

void CLayerControlGroup::SetVisible(bool visible, bool redraw) {
    // Setting the same value again does nothing and does not redraw.
    if (visible_ == visible) return;
    visible_ = visible;
    UpdateHostedWindows(visible_);
    if (redraw) InvalidateAll();
}

void CLayerControlGroup::UpdateHostedWindows(bool groupShown) {
    for (ILayerControl* child : children_) {
        // A child is shown only when every group above it is shown and the child is both visible
        // and on the page. A hidden group passes false, so its whole subtree hides.
        bool shown = groupShown && child->IsVisible() && PageMatches(child);
        if (child->GetType() == kGroup) {
            static_cast<CLayerControlGroup*>(child)->UpdateHostedWindows(shown);
        } else if (child->GetType() == kWindowHost) {
            HWND hosted = static_cast<CLayerCtrl*>(child)->GetHostedWindow();
            if (hosted) ::ShowWindow(hosted, shown ? SW_SHOW : SW_HIDE);
        }
    }
}

void CLayerControlGroup::OnRectChanged(int left, int top, int right, int bottom) {
    // Only the stored rectangle changes. Children keep their own group-relative rectangles.
    rect_ = RECT{left, top, right, bottom};
}

void CLayerControlGroup::OnTimer(int id) {
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        ILayerControl* child = *it;
        if (!child->IsVisible() || !PageMatches(child)) continue;
        // Groups always get the tick so they can pass it down; other controls get it only when
        // their timer id matches. Hidden or off-page children, including everything inside them,
        // miss it.
        if (child->GetType() == kGroup || child->GetTimerID() == id) child->OnTimer(id);
    }
}

void CLayerControlGroup::Draw(HDC dc) {
    if (!visible_) return;
    DrawGroupBackground(dc);
    // With no children, the viewport origin is left untouched.
    if (children_.empty()) return;
    // Children's rectangles are relative to the group's top-left. The origin is shifted by
    // rect_.left and rect_.top and restored at the end, so a nested group adds its own offset on
    // top of this one.
    POINT previous;
    ::OffsetViewportOrgEx(dc, rect_.left, rect_.top, &previous);
    bool frames = owner_ && owner_->GetShowControlFrames();
    for (ILayerControl* child : children_) {
        if (!PageMatches(child) || !child->IsVisible()) continue;
        RECT childRect = child->GetRect();
        // Children outside the DC's clip are not drawn, but their frame rectangle below still is.
        if (::RectVisible(dc, &childRect)) {
            // Saving and restoring the DC keeps a child's clip, object and mode changes from
            // reaching later siblings.
            int saved = ::SaveDC(dc);
            child->Draw(dc);
            ::RestoreDC(dc, saved);
        }
        if (frames) ::DrawFocusRect(dc, &childRect);
    }
    ::SetViewportOrgEx(dc, previous.x, previous.y, nullptr);
}

void CLayerControlGroup::SetBackgroundColor(COLORREF colour, bool redraw) {
    backgroundColor_ = colour;
    if (redraw) InvalidateAll();
}

void CLayerControlGroup::EnableChild(int id, bool enabled, bool redraw) {
    if (ILayerControl* child = FindChild(id)) child->SetEnabled(enabled, redraw);
}

void CLayerControlGroup::ShowChild(int id, bool visible, bool redraw) {
    if (ILayerControl* child = FindChild(id)) child->SetVisible(visible, redraw);
}

void CLayerControlGroup::MoveChild(int id, int x, int y, bool redraw) {
    if (ILayerControl* child = FindChild(id)) child->MoveTo(x, y, redraw);
}

void CLayerControlGroup::SetChildText(int id, const std::wstring& text, COLORREF colour, bool redraw) {
    if (ILayerControl* child = FindChild(id)) {
        // The colour is set before the text.
        child->SetTextColor(colour, redraw);
        child->SetText(text, redraw);
    }
}
