// A control that holds children: drawn in list order (later above earlier),
// hit-tested from the last child down, shown by page.
#pragma once

#include <map>
#include <vector>

#include "ui/toolkit/LayerControlBase.h"

class CImage;

class CLayerControlGroup : public CLayerControlBase {
public:
    CLayerControlGroup() : CLayerControlGroup(kGroup) {}
    ~CLayerControlGroup() override;

    // The tree owns the child from here on. Only the first child with an id is
    // found by that id.
    virtual void AddChild(ILayerControl* child, bool redraw = false);
    virtual void RemoveChild(ILayerControl* child, bool destroy, bool redraw);
    virtual void RemoveChildByID(int id, bool destroy, bool redraw);
    virtual void RemoveAll(bool redraw);
    // Direct children only; null when absent.
    virtual ILayerControl* FindChild(int id);
    // Topmost visible control of the current page under a point (window client
    // coordinates); descends into groups.
    virtual ILayerControl* ChildFromPoint(int x, int y);
    virtual ILayerControl* GetHoverControl() { return nullptr; }
    virtual void SetHoverControl(ILayerControl*) {}
    virtual ILayerControl* GetPressedControl() { return nullptr; }
    virtual void SetPressedControl(ILayerControl*) {}
    virtual void InvalidateAll() { Invalidate(nullptr); }
    virtual void OnGroupNotify(int) {}
    virtual void DrawGroupBackground(HDC dc);
    virtual ILayerControl* GetRootView();

    void SetPage(int page, bool redraw) override;
    void SetVisible(bool visible, bool redraw) override;
    void OnDestroy() override { RemoveAll(false); }
    void OnRectChanged(int left, int top, int right, int bottom) override;
    void OnTimer(int id) override;
    void Draw(HDC dc) override;

    void SetBackgroundColor(COLORREF colour, bool redraw);
    void SetBackgroundImage(CImage* image) { backgroundImage_ = image; }
    const std::vector<ILayerControl*>& Children() const { return children_; }

    // Shortcuts on a direct child by id; nothing when there is none.
    void EnableChild(int id, bool enabled, bool redraw = true);
    void ShowChild(int id, bool visible, bool redraw = true);
    void MoveChild(int id, int x, int y, bool redraw = true);
    void SetChildText(int id, const std::wstring& text, COLORREF colour, bool redraw = true);

protected:
    explicit CLayerControlGroup(int kind) : CLayerControlBase(kind) {}
    bool PageMatches(ILayerControl* child) const;
    // Shows the windows of hosted-window controls that are on screen, hides the others.
    void UpdateHostedWindows(bool groupShown);

    std::vector<ILayerControl*> children_;
    std::map<int, ILayerControl*> idIndex_;
    CImage* backgroundImage_ = nullptr;
    COLORREF backgroundColor_ = kNoColor;
};

// True when `control` is `ancestor` or lies inside it.
bool IsSameOrInside(ILayerControl* control, ILayerControl* ancestor);
