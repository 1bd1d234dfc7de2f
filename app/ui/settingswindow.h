// The settings window: its own top-level window of 480 × 600 (at least 420 × 360) whose place and
// size are remembered across launches; its content re-reads the stores whenever it is shown or
// the application becomes active. Ctrl+W and Escape close it.
#pragma once

#include <QQuickView>

class UpdateChecker;

class SettingsWindow : public QQuickView {
    Q_OBJECT

public:
    explicit SettingsWindow(UpdateChecker &updates, QWindow *parent = nullptr);

    QQuickItem *content() const { return rootObject(); }
    void present();

signals:
    // Ctrl+Q in the window: the whole application quits, as from the popover.
    void quitApp();

protected:
    bool event(QEvent *event) override;

private:
    void refreshContent();
    void saveGeometry();
};
