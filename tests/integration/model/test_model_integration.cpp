// The real model on the real backend: loop disks mounted through UDisks2, real processes
// holding them, the real scanner and unmounter. The notifier records instead of posting.
#include "model/appmodel.h"
#include "model/realbackend.h"
#include "services/consent.h"
#include "services/l10n.h"
#include "shell/prefs.h"

#include "loopdisk.h"
#include "testsupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

struct Notice {
    QString body;
    QMap<QString, QString> userInfo;
};

std::optional<Drive> driveOf(const AppModel &model, const QString &key)
{
    for (const Drive &d : model.drives()) {
        if (d.key == key)
            return d;
    }
    return std::nullopt;
}

} // namespace

class TestModelIntegration : public QObject {
    Q_OBJECT
    QTemporaryDir config;
    RealBackend backend;
    SystemClock clock;
    QList<Notice> notices;
    std::unique_ptr<AppModel> model;

    std::unique_ptr<LoopDisk> mountedDisk(const QStringList &labels)
    {
        QString error;
        auto disk = LoopDisk::create(labels, labels.size() > 1, 64, &error);
        if (!disk) {
            qWarning() << error;
            return nullptr;
        }
        for (const QString &volume : disk->volumes()) {
            if (!disk->mount(volume, &error)) {
                qWarning() << error;
                return nullptr;
            }
        }
        return disk;
    }

private slots:
    void initTestCase()
    {
        VORNIK_REQUIRE_INTEGRATION();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        qputenv("LANGUAGE", "en");
        Consent::give(QDateTime::currentDateTime());
        Prefs::shared().setValue(Prefs::seenWelcome, true);
    }

    void init()
    {
        notices.clear();
        model = std::make_unique<AppModel>(ModelEnvironment{backend, clock, [this](const QString &body, const QMap<QString, QString> &info) {
                                                                notices.append({body, info});
                                                            }});
    }

    void ejectsALoopDiskDrive()
    {
        auto disk = mountedDisk({"Left", "Right"});
        QVERIFY(disk);
        model->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(driveOf(*model, disk->name()).has_value(), 10000);
        const Drive drive = *driveOf(*model, disk->name());
        QCOMPARE(drive.volumes.size(), 2);

        model->eject(drive);
        QTRY_VERIFY_WITH_TIMEOUT(model->banner().has_value(), 20000);
        QCOMPARE(model->banner()->text, L10n::tr("banner.ejected", drive.title()));
        QCOMPARE(model->page(), Page::drives);
        QTRY_VERIFY_WITH_TIMEOUT(!driveOf(*model, disk->name()), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(disk->device() + "p1"), 10000); // the loop device was detached
    }
};

QTEST_MAIN(TestModelIntegration)
#include "test_model_integration.moc"
