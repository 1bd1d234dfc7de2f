// The status icon: the drive symbol with a dot while drives are listed, its accessible text as
// tooltip, the click rules and the context menu. StatusNotifierItem where the desktop has a
// watcher, XEmbed otherwise (both through QSystemTrayIcon).
#pragma once

#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>
#include <optional>

class TrayIcon : public QObject {
    Q_OBJECT

public:
    // `now` is a monotonic clock in milliseconds (monotonicMs when not given).
    explicit TrayIcon(std::function<qint64()> now = {}, QObject *parent = nullptr);

    void show();
    bool isVisible() const { return m_icon.isVisible(); }
    // The icon's place on screen when the tray reports it; invalid otherwise.
    QRect geometry() const { return m_icon.geometry(); }
    // The number of listed drives: the dot and the accessible text follow it.
    void setDriveCount(int drives);
    QString accessibleText() const { return m_text; }
    // What the drives are still writing (one line each, or empty): the tooltip says it too, so
    // a glance at the panel tells whether the stick can go.
    void setWriting(const QString &writing);
    QString toolTip() const { return m_icon.toolTip(); }
    QMenu &menu() { return m_menu; }

    // The symbol at `size` pixels in the panel's foreground colour, with the dot in the lower
    // right corner when there are drives.
    static QImage draw(int drives, bool darkPanel, int size);
    static QIcon icon(int drives, bool darkPanel);
    // Light symbols unless the desktop's panel is known to be light.
    static bool panelIsDark();

    // What the tray reported: a click becomes at most one toggle. XEmbed trays report a double
    // click as Trigger then DoubleClick, which would open and close at once.
    void handleActivation(QSystemTrayIcon::ActivationReason reason);

signals:
    void toggleRequested();
    void openRequested();
    void settingsRequested();
    void checkUpdatesRequested();
    void quitRequested();

private:
    void updateToolTip();
    // Draws the picture again when the dot or the panel's side (light or dark) changed.
    void redraw();

    std::function<qint64()> m_now;
    qint64 m_lastTrigger = -1;
    std::optional<bool> m_drawnDark;
    bool m_drawnDot = false;
    QSystemTrayIcon m_icon;
    QMenu m_menu;
    QString m_text;
    QString m_writing;
    int m_drives = -1;
};
