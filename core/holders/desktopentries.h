// Installed desktop entries: what names an application, draws its icon and tells which program it
// runs. Pure parsing and an index built from entries already read; desktopfolders reads them.
#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

struct DesktopEntry {
    QString name;                // localised
    std::optional<QString> icon; // a theme name or an absolute file path
    QString program;             // Exec's program (see DesktopEntries::program), not resolved
    QString tryExec;             // not resolved
    QStringList categories;
    bool hidden = false;         // Hidden=true: deleted, together with the same id in later folders
    bool application = false;    // Type=Application

    bool operator==(const DesktopEntry &) const = default;
};

namespace DesktopEntries {

// Files larger than this are no desktop entry anyone wrote by hand or tool, and are skipped.
inline constexpr qsizetype maximumSize = 256 * 1024;

// The "[Desktop Entry]" group of a file; nothing without one. `locales` in order of preference
// (localeVariants) choose Name[…]; a missing or empty Name falls back to the next.
std::optional<DesktopEntry> parse(QByteArrayView text, const QStringList &locales);

// The suffixes to try for localised keys, most wanted first, from the environment's LANGUAGE,
// LC_ALL, LC_MESSAGES and LANG as gettext reads them: LANGUAGE's list, unless the locale is C;
// each as ll_CC@mod, ll_CC, ll@mod, ll. Encodings (".UTF-8") are dropped.
QStringList localeVariants(const QString &language, const QString &lcAll, const QString &lcMessages,
                           const QString &lang);

// The program an Exec line starts: its first argument after the desktop entry's quoting rules,
// with a leading "env" and its NAME=value assignments and options skipped. Empty for none.
QString program(const QString &exec);

// The desktop-file id of a file found under an applications folder: "kde/konsole.desktop"
// gives "kde-konsole.desktop". Empty for a name not ending in ".desktop".
QString desktopId(const QString &relativePath);

// A terminal emulator, by its categories or known id.
bool isTerminal(const QString &appId, const DesktopEntry &entry);

} // namespace DesktopEntries

// The entries that count: the first of each id across the folders, Hidden ones and other types
// dropped; and which executable runs which application.
class DesktopIndex {
public:
    struct File {
        QString id; // desktop-file id, ".desktop" included
        DesktopEntry entry;
    };
    // The real path of a program named in an entry, when it can be found safely; nothing else.
    using Resolver = std::function<std::optional<QString>(const QString &program)>;

    DesktopIndex() = default;
    // `files` in the folders' order of priority: earlier ones win.
    DesktopIndex(const QList<File> &files, const Resolver &resolve);

    // The entry of an application id (the desktop-file id without ".desktop").
    const DesktopEntry *find(const QString &appId) const;
    // The one application whose Exec or TryExec resolves to `executable`; nothing when none or
    // several do, or when the program is a launcher or interpreter that runs others (flatpak,
    // env, python3…).
    std::optional<QString> applicationRunning(const QString &executable) const;
    // True when the application's own Exec or TryExec resolves to `executable`.
    bool runs(const QString &appId, const QString &executable) const;
    qsizetype size() const { return m_entries.size(); }

private:
    QHash<QString, DesktopEntry> m_entries;           // by application id
    QHash<QString, QStringList> m_executables;        // application id → resolved programs
    QHash<QString, std::optional<QString>> m_runners; // resolved program → its one application
};
