// The real model on the real backend: loop disks mounted through UDisks2, real processes
// holding them, the real scanner and unmounter. The notifier records instead of posting.
#include "realmodel.h"

#include "services/l10n.h"

#include "testsupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

class TestModelIntegration : public QObject, public RealModel {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        VORNIK_REQUIRE_INTEGRATION();
        preparePreferences();
    }

    void init() { createModel(); }

    void ejectsALoopDiskDrive()
    {
        auto disk = mountedDisk({"Left", "Right"});
        QVERIFY(disk);
        model->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(driveOf(disk->name()).has_value(), 10000);
        const Drive drive = *driveOf(disk->name());
        QCOMPARE(drive.volumes.size(), 2);

        model->eject(drive);
        QTRY_VERIFY_WITH_TIMEOUT(model->banner().has_value(), 20000);
        QCOMPARE(model->banner()->text, L10n::tr("banner.ejected", drive.title()));
        QCOMPARE(model->page(), Page::drives);
        QTRY_VERIFY_WITH_TIMEOUT(!driveOf(disk->name()), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(disk->device() + "p1"), 10000); // the loop device was detached
    }
};

QTEST_MAIN(TestModelIntegration)
#include "test_model_integration.moc"
