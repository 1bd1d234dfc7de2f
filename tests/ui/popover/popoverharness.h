// The real pages in an offscreen window on the model over the fake backend: items are found by
// their objectName and clicked with mouse events at their position, as a user would.
#pragma once

#include "modelharness.h"

#include "look/appearance.h"
#include "popoverview.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

class PopoverHarness : public ModelHarness {
public:
    explicit PopoverHarness(bool consent = true, bool seenWelcome = true)
        : ModelHarness(consent, seenWelcome)
    {
        PopoverView::prepareApplication();
        view = std::make_unique<PopoverView>(*model);
        view->show();
        view->requestActivate();
    }

    QQuickItem *root() const { return view->frame(); }

    // The first item of that name, depth first through the visual tree; null when none is there.
    QQuickItem *find(const QString &name) const { return findIn(root(), name); }

    static QQuickItem *findIn(QQuickItem *item, const QString &name)
    {
        if (!item)
            return nullptr;
        if (item->objectName() == name)
            return item;
        for (QQuickItem *child : item->childItems()) {
            if (QQuickItem *found = findIn(child, name))
                return found;
        }
        return nullptr;
    }

    // Visible means shown on screen: the item and all its ancestors.
    static bool shown(const QQuickItem *item)
    {
        if (!item)
            return false;
        for (; item; item = item->parentItem()) {
            if (!item->isVisible() || item->opacity() == 0)
                return false;
        }
        return true;
    }

    QRectF sceneRect(QQuickItem *item) const
    {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }

    void click(QQuickItem *item)
    {
        QVERIFY2(item, "no such item");
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, sceneRect(item).center().toPoint());
        settle();
    }

    // Lets bindings, layouts and a frame catch up after the model changed.
    void render()
    {
        settle();
        QTest::qWait(30);
        settle();
    }

    std::unique_ptr<PopoverView> view;
};
