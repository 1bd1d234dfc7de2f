// The model against a fake backend and a virtual clock, with a private preferences store and a
// recording notifier. Shared by the model's tests.
#pragma once

#include "fakebackend.h"

#include "model/appmodel.h"
#include "services/consent.h"
#include "services/l10n.h"
#include "services/usage.h"
#include "services/prefs.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

struct Notice {
    QString body;
    QMap<QString, QString> userInfo;
};

inline Volume makeVolume(const QString &mountPath, const QString &name, std::optional<QString> bsd,
                         std::optional<QString> disk, std::optional<QString> model = std::nullopt)
{
    Volume v;
    v.mountPath = mountPath;
    v.name = name;
    v.kind = DriveKind::usb;
    v.bsdName = bsd;
    v.physicalDisk = disk;
    v.deviceName = model;
    v.deviceID = int(qHash(mountPath) & 0xffff);
    return v;
}

inline HolderGroup makeGroup(const QString &name, QList<qint32> pids, std::optional<SystemRole> role = std::nullopt)
{
    HolderGroup g;
    g.key = QStringLiteral("proc:") + name;
    g.displayName = name;
    for (const qint32 pid : pids)
        g.processes.append({pid, 0});
    g.paths = {QStringLiteral("/media/x/file-of-") + name};
    g.role = role;
    return g;
}

class ModelHarness {
public:
    // Points the process-wide preferences at a private directory; call before anything reads them.
    static void isolatePreferences(QTemporaryDir &dir)
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
        qputenv("LANGUAGE", "en");
    }

    // Consent given and the welcome page seen, unless a test says otherwise.
    explicit ModelHarness(bool consent = true, bool seenWelcome = true)
    {
        if (consent)
            Consent::give(clock.now());
        else
            Consent::withdraw();
        Prefs::shared().setValue(Prefs::seenWelcome, seenWelcome);
        Usage::counter().reset();
        model = std::make_unique<AppModel>(ModelEnvironment{backend, clock, [this](const QString &body, const QMap<QString, QString> &info) {
                                                                notices.append({body, info});
                                                            }});
    }

    // Lets futures, queued cancellations and resumed flows run.
    static void settle()
    {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }

    // Gives work on threads of its own (mount-table reads, file checks, each done in well under
    // a millisecond here) time to finish, and lets its flows go on, so that a test can assert
    // that nothing more happens.
    static void drain()
    {
        for (int i = 0; i < 10; ++i) {
            QThread::msleep(5);
            settle();
        }
    }

    void list(const QList<Volume> &volumes)
    {
        backend.listing = volumes;
        model->refresh();
        settle();
    }

    qint64 count(UsageEvent event) const
    {
        return Usage::counter().snapshot().use.value(UsageEvents::rawValue(event));
    }

    FakeBackend backend;
    VirtualClock clock;
    QList<Notice> notices;
    std::unique_ptr<AppModel> model;
};
