#include "trayicon.h"

#include "look/appearance.h"
#include "monotonicms.h"
#include "services/l10n.h"
#include "look/symbols.h"

#include <QGuiApplication>
#include <QKeySequence>
#include <QPainter>
#include <QStyleHints>

TrayIcon::TrayIcon(std::function<qint64()> now, QObject *parent)
    : QObject(parent)
    , m_now(now ? std::move(now) : monotonicMs)
{
    // GNOME's AppIndicator extension opens this menu on a left click, so opening comes first.
    m_menu.addAction(L10n::tr(QStringLiteral("menu.open")), this, &TrayIcon::openRequested);
    m_menu.addAction(L10n::tr(QStringLiteral("menu.settings")), QKeySequence(QStringLiteral("Ctrl+,")), this,
                     &TrayIcon::settingsRequested);
    m_menu.addAction(L10n::tr(QStringLiteral("menu.checkUpdates")), this, &TrayIcon::checkUpdatesRequested);
    m_menu.addSeparator();
    m_menu.addAction(L10n::tr(QStringLiteral("menu.quit")), QKeySequence(QStringLiteral("Ctrl+Q")), this,
                     &TrayIcon::quitRequested);
    m_icon.setContextMenu(&m_menu);
    connect(&m_icon, &QSystemTrayIcon::activated, this, &TrayIcon::handleActivation);
    // A live switch between light and dark turns the panel too: the symbol follows.
    connect(&Appearance::shared(), &Appearance::changed, this, &TrayIcon::redraw);
    setDriveCount(0);
}

void TrayIcon::show()
{
    m_icon.show();
}

void TrayIcon::setDriveCount(int drives)
{
    if (drives == m_drives)
        return;
    // The picture changes only with the dot; the text with every count.
    m_drives = drives;
    redraw();
    m_text = drives > 0 ? L10n::trn(QStringLiteral("status.drives"), drives, L10n::number(drives))
                        : L10n::tr(QStringLiteral("drives.empty"));
    updateToolTip();
}

void TrayIcon::redraw()
{
    const bool dark = panelIsDark();
    const bool dot = m_drives > 0;
    if (m_drawnDark == dark && m_drawnDot == dot)
        return;
    m_drawnDark = dark;
    m_drawnDot = dot;
    m_icon.setIcon(icon(m_drives, dark));
}

void TrayIcon::setWriting(const QString &writing)
{
    if (writing == m_writing)
        return;
    m_writing = writing;
    updateToolTip();
}

void TrayIcon::updateToolTip()
{
    const QString text = QStringLiteral("Vornik — ") + m_text;
    m_icon.setToolTip(m_writing.isEmpty() ? text : text + QLatin1Char('\n') + m_writing);
}

void TrayIcon::handleActivation(QSystemTrayIcon::ActivationReason reason)
{
    const qint64 now = m_now();
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        m_lastTrigger = now;
        emit toggleRequested();
        break;
    case QSystemTrayIcon::DoubleClick:
        // A double click acts like a left click (some hosts send only that), but once: the
        // Trigger of its first press has already toggled.
        if (m_lastTrigger >= 0 && now - m_lastTrigger <= QGuiApplication::styleHints()->mouseDoubleClickInterval()) {
            m_lastTrigger = -1;
            break;
        }
        emit toggleRequested();
        break;
    case QSystemTrayIcon::MiddleClick:
        emit toggleRequested();
        break;
    case QSystemTrayIcon::Context:
    case QSystemTrayIcon::Unknown:
        break;
    }
}

QImage TrayIcon::draw(int drives, bool darkPanel, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QColor ink = darkPanel ? QColor(0xf2, 0xf2, 0xf2) : QColor(0x24, 0x24, 0x28);
    const int dot = std::max(4, size * 6 / 22);
    // The symbol leaves the lower right corner to the dot.
    const int symbol = size - (drives > 0 ? dot / 2 : 0);
    QPixmap glyph = QIcon::fromTheme(Symbols::iconName(QStringLiteral("externaldrive"))).pixmap(symbol, symbol);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (!glyph.isNull()) {
        // Symbolic icons are drawn in one colour: recolour them for the panel.
        QImage tinted = glyph.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter t(&tinted);
        t.setCompositionMode(QPainter::CompositionMode_SourceIn);
        t.fillRect(tinted.rect(), ink);
        t.end();
        p.drawImage(QRect(0, 0, symbol, symbol), tinted);
    } else {
        p.setPen(QPen(ink, std::max(1, size / 11)));
        p.drawRoundedRect(QRectF(1.5, size * 0.3, symbol - 3, size * 0.45), 2, 2);
    }
    if (drives > 0) {
        // A ring of the panel's colour keeps the dot apart from the symbol.
        p.setPen(Qt::NoPen);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.drawEllipse(QRectF(size - dot - 1, size - dot - 1, dot + 2, dot + 2));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setBrush(ink);
        p.drawEllipse(QRectF(size - dot, size - dot, dot, dot));
    }
    return image;
}

QIcon TrayIcon::icon(int drives, bool darkPanel)
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(draw(drives, darkPanel, size)));
    return icon;
}

bool TrayIcon::panelIsDark()
{
    // GNOME's top bar and most default panels are dark whatever the application scheme.
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP").toUpper();
    if (desktop.contains("GNOME") || desktop.contains("UNITY") || desktop.contains("PANTHEON"))
        return true;
    return Appearance::shared().dark() || !desktop.contains("KDE");
}
