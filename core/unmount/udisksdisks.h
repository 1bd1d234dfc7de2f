// UDisks2 on the system bus as the disk service: Filesystem.Unmount for a volume whose block
// object lists its mount point; for a disk, Encrypted.Lock of its unlocked containers, then
// Loop.Delete for a disk image, Drive.Eject and Drive.PowerOff for a drive.
// Calls are asynchronous and answered on the calling (worker) thread.
#pragma once

#include "diskservice.h"

#include <QDBusConnection>
#include <QDBusMessage>

class UDisksDisks final : public DiskService {
public:
    explicit UDisksDisks(QDBusConnection bus = QDBusConnection::systemBus()) : m_bus(std::move(bus)) {}

    QCoro::Task<ServiceAnswer> unmount(Volume volume, bool force, DeadlineHold hold = {}) override;
    QCoro::Task<ServiceAnswer> eject(QString disk, DeadlineHold hold = {}) override;
    QCoro::Task<ServiceAnswer> lock(QString container, DeadlineHold hold = {}) override;

    // An answer to a request: no error → ok, else the error through the UDisks2 table.
    static ServiceAnswer answerOf(const QDBusMessage &reply);
    // The block objects of the encrypted containers that are unlocked on `owner`, a drive's
    // object or a whole disk's block object (a disk image), from a GetManagedObjects reply.
    static QStringList unlockedContainers(const QDBusMessage &managedObjects, const QString &owner);
    // Encrypted.Lock of the container with this kernel name ("sdb1", "dm-3"), a password dialog
    // allowed: what lock() sends once polkit asks for one.
    static QDBusMessage lockRequest(const QString &bsdName);

private:
    // Interface, property and method names are the constants of UDisksNames and literals.
    QCoro::Task<QDBusMessage> send(QDBusMessage message);
    QCoro::Task<QDBusMessage> property(QString path, const char *interface, const char *name);
    // A request that UDisks2 checks with polkit. It is asked first without a password dialog;
    // only a refusal that authenticating could lift sends it again for the desktop's polkit
    // agent to ask, with the deadline held meanwhile: a dialog must not outlast the deadline and
    // leave an unmount done behind the caller's back.
    QCoro::Task<QDBusMessage> request(QString path, const char *interface, const char *method, DeadlineHold hold,
                                      bool force = false);
    static QDBusMessage requestMessage(const QString &path, const char *interface, const char *method, bool force,
                                       bool mayAskUser);
    QCoro::Task<ServiceAnswer> ejectDrive(QString drivePath, DeadlineHold hold);
    // Locks every unlocked encrypted container on `owner` (see unlockedContainers): UDisks2
    // ejects no drive while one is open. Nothing when all are locked.
    QCoro::Task<std::optional<ServiceAnswer>> lockContainers(QString owner, DeadlineHold hold);

    QDBusConnection m_bus;
};
