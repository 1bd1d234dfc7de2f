// The real model on the real backend for integration tests: private preferences with consent
// given, a notifier that records instead of posting, and loop disks mounted through UDisks2.
#pragma once

#include "model/appmodel.h"
#include "model/realbackend.h"
#include "services/consent.h"
#include "services/prefs.h"

#include "loopdisk.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class RealModel {
public:
    struct Notice {
        QString body;
        QMap<QString, QString> userInfo;
    };

    // Before anything reads the preferences: the test's own store, consent given, welcome seen,
    // other programs' ejects watched.
    void preparePreferences()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        qputenv("LANGUAGE", "en");
        Consent::give(QDateTime::currentDateTime());
        Prefs::shared().setValue(Prefs::seenWelcome, true);
        Prefs::shared().setValue(Prefs::watchFinderEjects, true);
    }

    void createModel()
    {
        notices.clear();
        model = std::make_unique<AppModel>(ModelEnvironment{backend, clock, [this](const QString &body, const QMap<QString, QString> &info) {
                                                                notices.append({body, info});
                                                            }});
    }

    std::optional<Drive> driveOf(const QString &key) const
    {
        for (const Drive &d : model->drives()) {
            if (d.key == key)
                return d;
        }
        return std::nullopt;
    }

    // One ext4 volume per label, partitioned when there are several, all mounted.
    static std::unique_ptr<LoopDisk> mountedDisk(const QStringList &labels)
    {
        QString error;
        auto disk = LoopDisk::create(labels, labels.size() > 1, 64, &error);
        for (const QString &volume : disk ? disk->volumes() : QStringList()) {
            if (!disk->mount(volume, &error))
                disk.reset();
        }
        if (!disk)
            qWarning() << error;
        return disk;
    }

    // Refreshes until the disk's drive is listed.
    std::optional<Drive> listed(const LoopDisk &disk)
    {
        model->refresh();
        if (!QTest::qWaitFor([&] { return driveOf(disk.name()).has_value(); }, 10000))
            return std::nullopt;
        return driveOf(disk.name());
    }

    QTemporaryDir config;
    RealBackend backend;
    SystemClock clock;
    QList<Notice> notices;
    std::unique_ptr<AppModel> model;
};
