// The application's preferences: one INI store under $XDG_CONFIG_HOME/vornik/, defaults that are
// registered at every launch and kept only in memory, and typed accessors that tolerate any
// value a hand-edited or damaged file may hold.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <mutex>
#include <optional>

class Prefs {
public:
    static inline const QString watchFinderEjects = QStringLiteral("watchFinderEjects");
    static inline const QString autoCheckUpdates = QStringLiteral("autoCheckUpdates");
    static inline const QString seenWelcome = QStringLiteral("seenWelcome");
    // The popover as a normal window: for Wayland, tiling and focus-follows-mouse desktops.
    static inline const QString showAsWindow = QStringLiteral("showAsWindow");
    static inline const QString lastUpdateCheckKey = QStringLiteral("lastUpdateCheck");

    // A store over the given INI file. A file the INI reader cannot parse is first copied aside
    // (see loadProblem) because the next write would replace it with what could be read.
    explicit Prefs(const QString &filePath);
    Prefs(const Prefs &) = delete;
    Prefs &operator=(const Prefs &) = delete;

    // The application's store, created on first use at standardFilePath().
    static Prefs &shared();
    // $XDG_CONFIG_HOME/vornik/vornik.conf (~/.config when the variable is unset), read now.
    static QString standardFilePath();

    // The underlying store, for parts that keep their own keys in it (the usage counter).
    QSettings &store() { return settings; }

    // Registers the application's defaults; stored values always win over them.
    void registerDefaults();
    void registerDefault(const QString &key, const QVariant &value);

    bool contains(const QString &key) const; // stored, not merely registered
    QVariant value(const QString &key) const; // stored value, else the registered default
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);

    // "true"/"false"/"1"/"0" and real booleans; anything else gives the registered default (or false).
    bool boolValue(const QString &key) const;
    // Whole numbers, also when the INI file returns them as text; anything else gives 0.
    qint64 intValue(const QString &key) const;
    // A valid stored date; anything else is absent.
    std::optional<QDateTime> dateValue(const QString &key) const;

    std::optional<QDateTime> lastUpdateCheck() const { return dateValue(lastUpdateCheckKey); }

    // Set when the file could not be parsed at start: says where the original was saved.
    std::optional<QString> loadProblem() const { return problem; }

    void sync() { settings.sync(); }

private:
    std::optional<bool> parsedBool(const QVariant &value) const;

    QSettings settings;
    std::optional<QString> problem;
    mutable std::mutex defaultsLock;
    QHash<QString, QVariant> defaults;
};
