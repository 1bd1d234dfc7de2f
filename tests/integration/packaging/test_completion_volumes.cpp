// On a loop disk mounted through UDisks2: bash and fish complete vornikctl's arguments with the
// volume's mount point and its drive's name; and the JSON that list, holders and unmount print
// has exactly the fields the manual page documents.
#include "completion.h"
#include "loopdisk.h"
#include "manpage.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

namespace {

using Shell = QStringList (*)(const QString &, const QString &, const QString &);
using Fields = QMap<QString, QSet<QString>>;

// Checks vornikctl against a real mounted volume, both in what the shells complete and in what it
// prints. The completion test runs once per shell and looks for the mount point or the disk name
// among the offers. The JSON test runs several commands, lets collect gather their field names by
// position, and compares them with those ManPage::jsonFields reads from the manual page. The
// comparison works in both directions, so an undocumented field fails as much as a documented one
// that is not printed.
const QString vornikctlFolder = QFileInfo(QStringLiteral(VORNIKCTL)).absolutePath();

TestSupport::ProcessResult vornikctl(const QStringList &arguments)
{
    return TestSupport::run(QStringLiteral(VORNIKCTL), arguments, 60000);
}

// Every object's keys under a name for where it sits: "list[]", "list[].volumes[]" …
void collect(const QJsonValue &value, const QString &name, Fields &fields)
{
    // Items of an array share one name, so their fields merge into one set. For an array under
    // "list", each item is "list[]"; its key "volumes" is recorded there, and the items below
    // become "list[].volumes[]". Plain values and empty arrays leave no entry, so a kind of object
    // must occur in the output to be compared.
    if (value.isArray()) {
        for (const QJsonValue &item : value.toArray())
            collect(item, name + QStringLiteral("[]"), fields);
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            fields[name].insert(it.key());
            collect(it.value(), name + QLatin1Char('.') + it.key(), fields);
        }
    }
}

// A set has no fixed order; as sorted lists, two equal sets compare equal and QCOMPARE can point
// at the first difference.
QStringList sorted(const QSet<QString> &set)
{
    QStringList list = set.values();
    list.sort();
    return list;
}

// Keeps a volume busy through its working directory alone, with no file open on it, for as long as
// the object lives.
struct Holder {
    QProcess process;
    explicit Holder(const QString &cwd)
    {
        process.setWorkingDirectory(cwd);
        process.start(QStringLiteral("sleep"), {QStringLiteral("300")});
        // The child changes directory before it execs, so once it has started the volume is held.
        process.waitForStarted();
    }
    ~Holder()
    {
        // Waits for the end as well, so the directory is free before objects declared earlier are
        // destroyed.
        process.kill();
        process.waitForFinished(5000);
    }
};

} // namespace

class TestCompletionVolumes : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { VORNIK_REQUIRE_INTEGRATION(); }

    void shellsOfferTheListedVolume_data()
    {
        QTest::addColumn<Shell>("shell");
        QTest::addColumn<QString>("script");
        // The cast gives the value exactly the column's type, which QTest checks for each row.
        QTest::newRow("bash") << Shell(&Completion::bash) << QStringLiteral(VORNIK_SOURCE "/packaging/completion/vornikctl.bash");
        QTest::newRow("fish") << Shell(&Completion::fish) << QStringLiteral(VORNIK_SOURCE "/packaging/completion/vornikctl.fish");
    }

    void shellsOfferTheListedVolume()
    {
        QFETCH(Shell, shell);
        QFETCH(QString, script);
        QString error;
        // A single unpartitioned volume, so the disk's own device is the one to mount.
        auto disk = LoopDisk::create({QStringLiteral("Tabbed")}, false, 32, &error);
        QVERIFY2(disk, qPrintable(error));
        const auto mountPoint = disk->mount(disk->device(), &error);
        QVERIFY2(mountPoint, qPrintable(error));

        // Exactly one offer: no other subcommand may complete "un".
        QCOMPARE(shell(script, QStringLiteral("vornikctl un"), vornikctlFolder), QStringList{QStringLiteral("unmount")});
        const QStringList unmount = shell(script, QStringLiteral("vornikctl unmount "), vornikctlFolder);
        QVERIFY2(unmount.contains(*mountPoint), qPrintable(unmount.join(u' ')));
        // Begun by hand, then completed: only what matches is offered.
        const QString begun = mountPoint->chopped(2);
        // A mount point ending in "Tabbed" is typed as far as "Tabb".
        const QStringList holders = shell(script, QStringLiteral("vornikctl holders ") + begun, vornikctlFolder);
        QVERIFY2(holders.contains(*mountPoint), qPrintable(holders.join(u' ')));
        // The check above has already ruled out an empty list, with which this loop would pass
        // untested.
        for (const QString &offered : holders)
            QVERIFY2(offered.startsWith(begun), qPrintable(offered));
        const QStringList eject = shell(script, QStringLiteral("vornikctl eject "), vornikctlFolder);
        QVERIFY2(eject.contains(disk->name()), qPrintable(eject.join(u' ')));
        QVERIFY2(!eject.contains(*mountPoint), "a drive with a disk is named by its disk");
    }

    // The volume is held by a process and by a file system mounted inside it, so that every
    // kind of object appears: drives and volumes, a holders target of both kinds, a holding
    // application, a system hold, and an unmount's refusal.
    void jsonFieldsAreTheDocumentedOnes()
    {
        QString error;
        auto disk = LoopDisk::create({QStringLiteral("Fields")}, false, 32, &error);
        QVERIFY2(disk, qPrintable(error));
        const auto mountPoint = disk->mount(disk->device(), &error);
        QVERIFY2(mountPoint, qPrintable(error));
        const QString inner = *mountPoint + QStringLiteral("/inner");
        QVERIFY(QDir().mkpath(inner));
        QVERIFY2(runCommand(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("none"), inner}, &error),
                 qPrintable(error));
        // The guard runs after the holder is gone and before the disk object is, because locals
        // are destroyed in reverse order.
        const auto unmountInner = qScopeGuard([&] {
            QString ignored;
            runCommand(QStringLiteral("umount"), {inner}, &ignored);
        });
        QFile file(*mountPoint + QStringLiteral("/note.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Closed at once so that nobody has it open: as a target of its own it must give status 0,
        // while the volume around it gives 2.
        file.close();
        Holder holder(*mountPoint);

        Fields printed;
        // Both holders runs collect under one name, so the fields of a volume target and of a file
        // target are joined before the comparison. The unmount is expected to be refused, which
        // leaves the volume mounted.
        const struct {
            QString object;
            QStringList arguments;
            int status;
        } runs[] = {
            {QStringLiteral("list"), {QStringLiteral("list"), QStringLiteral("--json")}, 0},
            {QStringLiteral("holders"), {QStringLiteral("holders"), *mountPoint, QStringLiteral("--json")}, 2},
            {QStringLiteral("holders"), {QStringLiteral("holders"), file.fileName(), QStringLiteral("--json")}, 0},
            {QStringLiteral("unmount"), {QStringLiteral("unmount"), *mountPoint, QStringLiteral("--json")}, 2},
        };
        for (const auto &run : runs) {
            const auto result = vornikctl(run.arguments);
            QVERIFY2(result.exitCode == run.status, qPrintable(run.arguments.join(u' ') + u'\n' + QString::fromUtf8(result.err)));
            QJsonParseError parseError;
            const QJsonDocument document = QJsonDocument::fromJson(result.out, &parseError);
            QVERIFY2(!document.isNull(), qPrintable(parseError.errorString()));
            // The top level may be an array or an object; wrapped as a value, either can start the
            // walk.
            collect(document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object()), run.object, printed);
        }
        // Checked first so that a hold missing from the output is reported as such, not as a
        // mismatch with the manual page.
        QVERIFY2(printed.contains(QStringLiteral("holders.systemHolds[]")), "the nested mount was not reported");

        QFile page(QStringLiteral(VORNIK_SOURCE "/packaging/man/vornikctl.1"));
        QVERIFY(page.open(QIODevice::ReadOnly));
        Fields documented = ManPage::jsonFields(page.readAll());
        // Lists of plain values (pids, paths) have no fields of their own.
        QCOMPARE(sorted({documented.keyBegin(), documented.keyEnd()}), sorted({printed.keyBegin(), printed.keyEnd()}));
        // The names are known to be equal by now, so going through the documented ones covers the
        // printed ones too.
        for (auto it = documented.begin(); it != documented.end(); ++it)
            QCOMPARE(sorted(printed.value(it.key())), sorted(it.value()));
    }
};

QTEST_GUILESS_MAIN(TestCompletionVolumes)
#include "test_completion_volumes.moc"
