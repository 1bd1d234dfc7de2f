// Entry point of the tray application. For now it opens a plain window; the tray icon, the
// popover and the model come with the shell.
#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vornik"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vornik"));
    QApplication::setDesktopFileName(QStringLiteral("vornik"));

    QLabel window(QStringLiteral("Vornik"));
    window.setAlignment(Qt::AlignCenter);
    window.resize(360, 240);
    window.show();
    return app.exec();
}
