// The popover's pages in a Quick window, bound to the application model. The shell decides how
// the window is shown; screenshots and tests render it offscreen.
#pragma once

#include <QQuickView>

class AppModel;

class PopoverView : public QQuickView {
    Q_OBJECT

public:
    explicit PopoverView(AppModel &model, QWindow *parent = nullptr);

    // The frame's root item (PopoverRoot); null when the pages failed to load.
    QQuickItem *frame() const { return rootObject(); }
    // What went wrong loading the pages, for the terminal; empty when they loaded.
    QString loadErrors() const;

    // The pages' style and icon theme; call once before the first view is made.
    static void prepareApplication();

signals:
    void openSettings();
    void chooseFile();
    void quitApp();
};
