// XDG autostart entry: written atomically, removed on disable, and read back for the switch.
#include "services/loginitem.h"

#include "services/l10n.h"
#include "services/loginportal.h"
#include "services/prefs.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

// Desktop Entry quoting for one Exec argument, then the escapes of a string value.
QString execArgument(const QString &program)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString argument = program;
    // A program path without any reserved character is written without quotes.
    if (std::any_of(program.cbegin(), program.cend(), [](QChar c) { return reserved.contains(c); })) {
        QString quoted;
        for (QChar c : program) {
            // Inside double quotes only these four characters need a backslash; the other reserved
            // ones are covered by the quotes.
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                quoted += u'\\';
            quoted += c;
        }
        argument = u'"' + quoted + u'"';
    }
    argument.replace(u'%', QStringLiteral("%%")); // a lone % would start a field code
    // Backslashes are doubled before the line breaks and tabs are escaped, or the backslashes
    // those add would be doubled too. The quoting above has its own backslashes doubled here:
    // /opt/a$b is first quoted as "/opt/a\$b" and ends up in the file as "/opt/a\\$b".
    argument.replace(u'\\', QStringLiteral("\\\\"));
    argument.replace(u'\n', QStringLiteral("\\n"));
    argument.replace(u'\t', QStringLiteral("\\t"));
    argument.replace(u'\r', QStringLiteral("\\r"));
    return argument;
}

std::optional<QString> makeDirectory(const QString &directory)
{
    std::error_code error;
    // The error_code overload reports a failure instead of throwing, and a directory that already
    // exists is no error.
    std::filesystem::create_directories(directory.toStdString(), error);
    if (error)
        return QString::fromStdString(error.message());
    return std::nullopt;
}

std::optional<QString> writeEntry(const QString &file, const QString &program)
{
    if (const auto error = makeDirectory(QFileInfo(file).absolutePath()))
        return error;
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return out.errorString();
    out.write(LoginItem::desktopEntry(program));
    // QSaveFile collects the text in a temporary file and puts it in place only here, so a failure
    // leaves an earlier entry as it was. A failed write() also makes commit() fail, which is why
    // its result is not tested above.
    if (!out.commit())
        return out.errorString();
    return std::nullopt;
}

} // namespace

namespace LoginItem {

QString autostartFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/autostart/vornik.desktop");
}

QString executable()
{
    // An AppImage runs from a temporary mount that is gone after logout; start the image itself.
    const QString appImage = qEnvironmentVariable("APPIMAGE");
    if (!appImage.isEmpty())
        return appImage;
    return QCoreApplication::applicationFilePath();
}

QByteArray desktopEntry(const QString &program)
{
    QString entry = QStringLiteral("[Desktop Entry]\n"
                                   "Type=Application\n"
                                   "Name=Vornik\n"
                                   "Icon=vornik\n"
                                   "Terminal=false\n"
                                   "X-GNOME-Autostart-enabled=true\n");
    entry += QStringLiteral("Exec=") + execArgument(program) + u'\n';
    return entry.toUtf8();
}

std::optional<QString> write(const QString &file, bool enabled, const QString &program)
{
    if (enabled)
        return writeEntry(file, program);
    QFile entry(file);
    if (!entry.remove())
        return entry.errorString();
    return std::nullopt;
}

bool entryEnabled(const QByteArray &content)
{
    bool inMainGroup = false;
    bool sawMainGroup = false;
    for (const QByteArray &raw : content.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            // Each group header switches this on or off, so keys in other groups, such as desktop
            // actions, do not affect the answer.
            inMainGroup = line == "[Desktop Entry]";
            sawMainGroup = sawMainGroup || inMainGroup;
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf('=');
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        // For a line without "=" the index is -1 and both key and value hold the whole line; the
        // test for a position above 0 discards it, along with lines that have an empty key.
        if (equals > 0 && key == "Hidden" && value == "true")
            return false;
        if (equals > 0 && key == "X-GNOME-Autostart-enabled" && value == "false")
            return false;
    }
    // Without a "[Desktop Entry]" group the content is no usable entry, so an empty file counts as
    // switched off.
    return sawMainGroup;
}

bool isEnabledAt(const QString &file)
{
    QFile entry(file);
    if (!entry.open(QIODevice::ReadOnly))
        return false;
    return entryEnabled(entry.read(64 * 1024)); // an entry is a few hundred bytes
}

std::optional<QString> setAutostart(bool enabled)
{
    if (const auto error = write(autostartFile(), enabled, executable()))
        return L10n::tr(QStringLiteral("login.error"), *error);
    return std::nullopt;
}

void set(bool enabled, QObject *owner, Done done)
{
    if (!LoginPortal::insideFlatpak()) {
        done(setAutostart(enabled));
        return;
    }
    // The owner is the parent, so destroying it destroys the request and its connection, and
    // `done` is not called afterwards.
    auto *change = new LoginPortal::Change(enabled, executable(), QDBusConnection::sessionBus(), Prefs::shared(),
                                           LoginPortal::defaultTimeoutMs, owner);
    QObject::connect(change, &LoginPortal::Change::finished, change, [change, done](const QString &message) {
        // Deletion is deferred because this runs while the object is still emitting its own
        // signal.
        change->deleteLater();
        // The signal carries a plain string in which empty means success; it becomes an absent
        // message here.
        done(message.isEmpty() ? std::nullopt : std::optional(message));
    });
    // Started only after the connection is made: without a session bus the request finishes inside
    // start() itself, and its message would otherwise be lost.
    change->start();
}

bool isEnabled()
{
    // The sandbox sees its own config folder, not the host's autostart entry the portal wrote:
    // the portal's last answer, kept in the preferences, is the best knowledge there is.
    if (LoginPortal::insideFlatpak())
        return LoginPortal::isEnabled(Prefs::shared());
    return isEnabledAt(autostartFile());
}

} // namespace LoginItem
