// A small UDisks2 on a private bus that answers as UDisks2 documents: one drive (sdb) with an
// encrypted partition (sdb1) whose cleartext device (dm-0) is mounted, a plain partition, or a
// disk image (loop0) with such an encrypted partition (loop0p1).
// It refuses what the real daemon refuses (ejecting while a container is unlocked or a file
// system mounted, locking a container whose cleartext is mounted), can be told to answer one
// method with an error, and records the calls in order. Unmounting rewrites a mount table
// file, so the unmounter sees the volume go.
#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QMap>
#include <QStringList>

class FakeUDisks : public QDBusVirtualObject {
public:
    struct Block {
        QString device;                  // "/dev/sdb1"
        QString drive = QStringLiteral("/"); // object path
        QList<QByteArray> mountPoints;   // empty: no file system mounted (or none at all)
        bool encrypted = false;
        QString cleartext = QStringLiteral("/"); // object path of the unlocked device, or "/"
        QString backing = QStringLiteral("/");   // CryptoBackingDevice
        QString table = QStringLiteral("/");     // Partition.Table: the whole disk's object, or "/"
        QByteArray backingFile;                  // Loop.BackingFile; empty: not a loop device
    };
    struct Error {
        QString name;
        QString message;
    };

    static inline const QString drivePath = QStringLiteral("/org/freedesktop/UDisks2/drives/Fake_Stick_1234");

    explicit FakeUDisks(QString mountTable) : m_mountTable(std::move(mountTable)) {}

    bool serve(QDBusConnection bus);
    // The drive with one encrypted partition, unlocked and mounted at `mountPoint`.
    void addEncryptedStick(const QString &mountPoint);
    // The drive with one plain partition mounted at `mountPoint`.
    void addPlainStick(const QString &mountPoint);
    // A disk image on loop0 whose encrypted partition is unlocked and mounted at `mountPoint`.
    void addEncryptedImage(const QString &mountPoint);

    QMap<QString, Block> blocks;  // by object path
    bool ejectable = true;
    bool canPowerOff = true;
    QMap<QString, Error> errors;  // "Drive.PowerOff" → the error that method answers
    QStringList calls;            // "Filesystem.Unmount dm_2d0", in order
    // Methods polkit lets the user call only after authenticating, and how the person at the
    // agent's dialog answers: after passwordDelayMs, with the password or by dismissing it.
    QStringList askPassword;
    int passwordDelayMs = 0;
    bool passwordGiven = true;
    // Once the password is given, the daemon announces the operation's Job (as UDisks2 does when
    // it starts the work) and answers only this much later: a disk that hangs in the operation.
    bool announceJob = false;
    int answerDelayMs = 0;

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

private:
    QDBusMessage answer(const QDBusMessage &message);
    QDBusMessage property(const QDBusMessage &message);
    QDBusMessage managedObjects(const QDBusMessage &message);
    std::optional<QString> inUse() const;
    void announceJobFor(const QDBusMessage &message, const QDBusConnection &connection);
    void writeMountTable() const;

    QString m_mountTable;
    int m_jobs = 0;
};
