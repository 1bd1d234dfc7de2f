// Data not yet written: the rows' figures, an eject that writes the data out before it unmounts
// and waits as long as the disk makes progress, a drive that stays listed until its eject ends,
// cancelling, and forcing while data is on the way. Against a scripted disk and virtual time.
#include "modelharness.h"

using namespace std::chrono_literals;

namespace {

const Volume stick = makeVolume("/media/ada/STICK", "STICK", "sdb1", "sdb");
const Volume card = makeVolume("/media/ada/CARD", "CARD", "sdc1", "sdc");
constexpr qint64 MB = 1000 * 1000;

// A disk that has completed `sectors` and still holds `left` bytes.
DiskWriteback disk(quint64 sectors, std::optional<qint64> left, bool exact = true)
{
    return DiskWriteback{sectors, 1, left, exact};
}

} // namespace

class TestModelWriting : public QObject {
    Q_OBJECT
    QTemporaryDir config;

    // A harness with the stick (and the card) listed and mounted, whose flushes wait for the test.
    static void prepare(ModelHarness &h, const QList<Volume> &volumes)
    {
        h.backend.holdFlushes = true;
        for (const Volume &v : volumes)
            h.backend.mounted.insert(v.mountPath);
        h.list(volumes);
    }

    QHash<QString, qint64> m_written; // bytes each disk completed, counted exactly

    // Time passes in the model's own steps, the disk writing `bytesPerTick` each step.
    void writeFor(ModelHarness &h, const QString &name, std::chrono::milliseconds duration, qint64 bytesPerTick)
    {
        for (auto t = 0ms; t < duration; t += AppModel::writeTick) {
            DiskWriteback &d = h.backend.writebacks[name];
            m_written[name] += bytesPerTick;
            d.sectorsWritten = quint64(m_written[name] / 512);
            if (d.unwritten)
                d.unwritten = std::max<qint64>(0, *d.unwritten - bytesPerTick);
            h.clock.advance(AppModel::writeTick);
            h.settle();
        }
    }

private slots:
    void initTestCase() { ModelHarness::isolatePreferences(config); }
    void init() { m_written.clear(); }

    // Nothing to write: the flush answers at once and the eject goes on without a figure.
    void nothingToWriteEjectsAtOnce()
    {
        ModelHarness h;
        h.backend.mounted.insert(stick.mountPath);
        h.list({stick});
        h.backend.writebacks["sdb"] = disk(100, 0);
        h.model->ejectDrive("sdb");
        h.settle();
        QCOMPARE(h.backend.flushed, QList<QString>{stick.mountPath});
        QCOMPARE(h.backend.unmountCalls.size(), 1);
        QVERIFY(h.model->writing().isEmpty());
        QCOMPARE(h.model->banner()->kind, Banner::Kind::success);
    }

    // While the stick writes, its row shows what is left, shrinking, with a rate and a time
    // left; the drive stays listed although its volume left the mount table; the banner and
    // the notification come only once the eject has ended.
    void writingOutThenEjecting()
    {
        ModelHarness h;
        h.model->isPopoverShown = [] { return false; };
        prepare(h, {stick});
        h.backend.writebacks["sdb"] = disk(0, 40 * MB);
        h.model->ejectDrive("sdb");
        h.settle();
        h.list({}); // the volume is gone from the mount table while its data is still written
        QCOMPARE(h.model->drives().size(), 1);

        std::optional<qint64> previous;
        for (int step = 0; step < 8; ++step) {
            writeFor(h, "sdb", 500ms, 1 * MB);
            const DriveWriting w = h.model->writing().value("sdb");
            QVERIFY(w.flushing);
            QVERIFY(w.left);
            QVERIFY(!previous || *w.left < *previous);
            previous = w.left;
        }
        const DriveWriting w = h.model->writing().value("sdb");
        QVERIFY(qAbs(*w.left - 32 * MB) < 8 * 512); // whole sectors completed
        QVERIFY(qAbs(*w.secondsLeft - 16.0) < 0.01); // 2 MB a second
        QVERIFY(qAbs(*w.fraction - 0.2) < 0.001);
        QCOMPARE(h.model->writingText(), "STICK: Writing 32 MB… about 20 seconds left");
        QVERIFY(h.backend.unmountCalls.isEmpty());
        QVERIFY(h.notices.isEmpty());
        QVERIFY(!h.model->banner());

        h.backend.heldFlushes[0].answer(0);
        h.settle();
        QCOMPARE(h.backend.unmountCalls.size(), 1);
        QCOMPARE(h.notices.size(), 1);
        QCOMPARE(h.notices[0].body, "STICK was ejected. You can unplug it now.");
        QVERIFY(h.model->writing().isEmpty());
        QVERIFY(h.model->drives().isEmpty());
    }

    // The deadline is silence: a program that keeps writing (the figure grows) or a stall
    // shorter than it never ends the eject; fifteen silent seconds do, on the no-response page,
    // without any unmount.
    void silenceNotDurationEndsTheWait()
    {
        ModelHarness h;
        prepare(h, {stick});
        h.backend.writebacks["sdb"] = disk(0, 10 * MB);
        h.model->ejectDrive("sdb");
        h.settle();
        // A program still writes: more arrives than leaves, for longer than the deadline.
        for (int s = 0; s < 40; ++s) {
            DiskWriteback &d = h.backend.writebacks["sdb"];
            d.sectorsWritten = *d.sectorsWritten + 1000;
            d.unwritten = *d.unwritten + 1 * MB;
            h.clock.advance(500ms);
            h.settle();
        }
        // Each half second 1 MB arrived and 512,000 bytes were written.
        QCOMPARE(*h.model->writing().value("sdb").left, 10 * MB + 40 * (1 * MB - 512000));
        m_written["sdb"] = qint64(*h.backend.writebacks["sdb"].sectorsWritten) * 512;
        writeFor(h, "sdb", 12s, 0); // stalls for less than the deadline …
        writeFor(h, "sdb", 2s, 1 * MB); // … and resumes
        QCOMPARE(h.model->page(), Page::drives);
        writeFor(h, "sdb", 14500ms, 0);
        QCOMPARE(h.model->page(), Page::drives);
        writeFor(h, "sdb", 1s, 0);
        QCOMPARE(h.model->page(), Page::unknown);
        QCOMPARE(h.model->unknown()->reason, UnknownState::Reason::noResponse);
        QVERIFY(h.backend.unmountCalls.isEmpty());
        QVERIFY(h.model->ejecting().isEmpty());
    }

    // The rows' figures are looked at only while the popover is open; closed, none is kept to
    // go stale in the tooltip, and opening it (a refresh) looks again.
    void idleFiguresOnlyWhileThePopoverIsOpen()
    {
        ModelHarness h;
        bool shown = true;
        h.model->isPopoverShown = [&] { return shown; };
        h.backend.writebacks["sdb"] = disk(0, 30 * MB);
        h.list({stick});
        QCOMPARE(h.model->writing().value("sdb").left, std::optional<qint64>(30 * MB));
        shown = false;
        h.clock.advance(AppModel::writingWatchTick);
        h.settle();
        QVERIFY(h.model->writing().isEmpty());
        QVERIFY(h.model->writingText().isEmpty());
        h.backend.writebacks["sdb"] = disk(0, 20 * MB);
        shown = true;
        h.list({stick});
        QCOMPARE(h.model->writing().value("sdb").left, std::optional<qint64>(20 * MB));
    }

    // Two drives writing at once: each row has its own figures, the tooltip a line each, and
    // Eject All the sum of what is left.
    void twoDrivesWritingAtOnce()
    {
        ModelHarness h;
        prepare(h, {stick, card});
        h.backend.writebacks["sdb"] = disk(0, 30 * MB);
        h.backend.writebacks["sdc"] = disk(0, 8 * MB, false);
        h.clock.advance(AppModel::writingWatchTick);
        h.settle();
        QCOMPARE(h.model->writing().value("sdb"), (DriveWriting{30 * MB, true, false, {}, {}}));
        QCOMPARE(h.model->writingText(), "STICK: 30 MB not yet written\nCARD: Up to 8 MB not yet written");

        h.model->ejectDrive("sdb");
        h.model->ejectDrive("sdc");
        h.settle();
        h.clock.advance(AppModel::writeTick);
        h.settle();
        QVERIFY(h.model->writing().value("sdb").flushing && h.model->writing().value("sdc").flushing);
        QCOMPARE(h.model->writingText(), "STICK: Writing 30 MB…\nCARD: Writing up to 8 MB…");
        h.backend.heldFlushes[1].answer(0); // the card finishes first
        h.settle();
        QCOMPARE(h.backend.unmountCalls.size(), 1);
        QCOMPARE(h.backend.unmountCalls[0].volumes, QList<Volume>{card});
        QVERIFY(h.model->writing().value("sdb").flushing);
    }

    void ejectAllShowsTheSumLeft()
    {
        ModelHarness h;
        prepare(h, {stick, card});
        h.backend.writebacks["sdb"] = disk(0, 30 * MB);
        h.model->ejectAll();
        h.clock.advance(AppModel::writeTick);
        h.settle();
        QCOMPARE(h.model->bulk(), std::optional(BulkProgress{0, 2}));
        QCOMPARE(h.model->property("bulk").toMap().value("writingText").toString(), "Writing 30 MB…");
        h.backend.heldFlushes[0].answer(0);
        h.settle();
        h.backend.heldFlushes[1].answer(0);
        h.settle();
        QCOMPARE(h.backend.unmountCalls.size(), 2);
        QCOMPARE(h.model->bulk(), std::nullopt);
    }

    // Cancel while writing: nothing is unmounted and the drive is as it was.
    void cancelWhileWriting()
    {
        ModelHarness h;
        prepare(h, {stick});
        h.backend.writebacks["sdb"] = disk(0, 30 * MB);
        h.model->ejectDrive("sdb");
        writeFor(h, "sdb", 1s, 1 * MB);
        QVERIFY(h.model->property("drives").toList().value(0).toMap().value("writing").toMap().value("canCancel").toBool());
        h.model->cancelEject("sdb");
        h.settle();
        QVERIFY(h.backend.unmountCalls.isEmpty());
        QVERIFY(h.model->ejecting().isEmpty());
        QVERIFY(!h.model->writing().value("sdb").flushing);
        QCOMPARE(h.model->drives().size(), 1);
        QCOMPARE(h.model->page(), Page::drives);
        QVERIFY(!h.model->banner());
    }

    // Forcing says how much is not yet written, waits while it is written, and detaches lazily
    // only once the disk has gone silent.
    void forcingWaitsForDataOnTheWay()
    {
        ModelHarness h;
        prepare(h, {stick});
        h.backend.writebacks["sdb"] = disk(0, 412 * MB);
        h.model->askForceEjectDrive("sdb");
        QVERIFY(h.model->confirm()->message.endsWith(
            "412 MB is not yet written to it. Vornik waits while the drive keeps writing, and detaches it only if the drive stops answering."));
        h.model->confirmAccepted();
        writeFor(h, "sdb", 30s, 1 * MB);
        QVERIFY(h.backend.unmountCalls.isEmpty());
        writeFor(h, "sdb", 15500ms, 0);
        QCOMPARE(h.backend.unmountCalls.size(), 1);
        QVERIFY(h.backend.unmountCalls[0].force);
    }

    // Counters that cannot be read: the row says "Ejecting…" without a figure and the eject
    // still goes on once the flush answers.
    void unreadableCountersFallBackToNoFigure()
    {
        ModelHarness h;
        prepare(h, {stick});
        h.model->ejectDrive("sdb");
        h.clock.advance(AppModel::writeTick);
        h.settle();
        QCOMPARE(h.model->property("drives").toList().value(0).toMap().value("writing").toMap().value("text").toString(), "Ejecting…");
        h.backend.heldFlushes[0].answer(0);
        h.settle();
        QCOMPARE(h.backend.unmountCalls.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestModelWriting)
#include "test_model_writing.moc"
