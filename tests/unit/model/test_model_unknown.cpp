// The no-response page: its countdown, retry now and retry in ten seconds, against a fake
// backend and virtual time.
#include "modelharness.h"

using namespace std::chrono_literals;

namespace {

// Two partitions of one disk, so the tests can check that a retry asks for the whole drive and not
// just for the volume that timed out.
const Volume stick1 = makeVolume("/media/ada/ONE", "ONE", "sdb1", "sdb", "Ultra Fit");
const Volume stick2 = makeVolume("/media/ada/TWO", "TWO", "sdb2", "sdb", "Ultra Fit");

UnmountResult timedOut() { return {UnmountOutcome::timedOut(), stick1}; }

} // namespace

// The tests start from noResponse, except the one that needs no page state. After it, one unmount
// call has been made and answered, so unmountCalls counts from 1 while heldUnmounts is still
// empty.
class TestModelUnknown : public QObject {
    Q_OBJECT
    QTemporaryDir config;

    // The stick did not answer: the no-response page, with further unmounts held back.
    static void noResponse(ModelHarness &h)
    {
        h.list({stick1, stick2});
        h.backend.unmountAnswer = [](const UnmountCall &) { return timedOut(); };
        h.model->eject(h.model->drives().first());
        h.settle();
        QCOMPARE(h.model->page(), Page::unknown);
        // Set only after the first eject has been answered, so the first parked unmount in each
        // test is the retry.
        h.backend.holdUnmounts = true;
    }

    // The countdown's value after each of the given steps.
    static QList<std::optional<int>> countdownAfter(ModelHarness &h, std::chrono::milliseconds step, int steps)
    {
        // Every step is followed by a settle and reads the page state directly, so the state must
        // exist through all the steps.
        QList<std::optional<int>> seen;
        for (int i = 0; i < steps; ++i) {
            h.clock.advance(step);
            h.settle();
            seen << h.model->unknown()->countdown;
        }
        return seen;
    }

private slots:
    void initTestCase() { ModelHarness::isolatePreferences(config); }

    void countdownRetriesAtZero()
    {
        ModelHarness h;
        noResponse(h);
        h.model->retryIn10();
        QCOMPARE(h.model->unknown()->countdown, std::optional<int>(10));
        QCOMPARE(h.count(UsageEvent::retry), 1);
        // Three full seconds have passed, so the count is 10 - 3 = 7. The extra half second puts
        // the following 1 s steps between two ticks, away from the moment the value changes.
        h.clock.advance(3500ms);
        QCOMPARE(h.model->unknown()->countdown, std::optional<int>(7));
        QCOMPARE(countdownAfter(h, 1s, 6), (QList<std::optional<int>>{6, 5, 4, 3, 2, 1}));
        // Still only the eject from noResponse; the countdown itself asks for nothing.
        QCOMPARE(h.backend.unmountCalls.size(), 1);
        QVERIFY(!h.model->unknown()->working);

        // 3.5 s + 6 s + 0.5 s = 10 s, the moment at which the countdown gives way to the retry.
        h.clock.advance(500ms); // 10 s after the start
        QCOMPARE(h.model->unknown()->countdown, std::nullopt);
        QVERIFY(h.model->unknown()->working);
        QCOMPARE(h.backend.unmountCalls.size(), 2);
        QCOMPARE(h.backend.unmountCalls[1].volumes, (QList<Volume>{stick1, stick2}));
        QVERIFY(h.backend.unmountCalls[1].eject && !h.backend.unmountCalls[1].force);
        // A retry runs under a key made of "again:" and the title, not under the disk name that a
        // normal eject uses.
        QCOMPARE(h.model->ejecting(), QSet<QString>{"again:Ultra Fit"});

        h.backend.heldUnmounts.first().answer({UnmountOutcome::ok(), std::nullopt});
        h.settle();
        QCOMPARE(h.model->page(), Page::drives);
        QCOMPARE(h.model->banner()->text, L10n::tr("banner.ejected", "Ultra Fit"));
    }

    void retryNowDuringACountdownRetriesOnce()
    {
        ModelHarness h;
        noResponse(h);
        h.model->retryIn10();
        h.clock.advance(4s);
        h.model->retryNow();
        QCOMPARE(h.model->unknown()->countdown, std::nullopt);
        QVERIFY(h.model->unknown()->working);
        // Both presses count, the one that started the countdown and the one that cut it short.
        QCOMPARE(h.count(UsageEvent::retry), 2);
        // Goes well past the 10 s at which the countdown would have ended; had it survived, a
        // third unmount call would show up below.
        h.clock.advance(20s);
        h.settle();
        QCOMPARE(h.backend.unmountCalls.size(), 2);
        QCOMPARE(h.model->unknown()->countdown, std::nullopt);

        // Still no answer: the page again, fresh, with an error banner.
        h.backend.heldUnmounts.first().answer(timedOut());
        h.settle();
        // Comparing the whole state, not single fields, shows that nothing of the retry is left
        // over, neither the working mark nor a countdown.
        const UnknownState expected{"Ultra Fit", {stick1, stick2}, true, UnknownState::Reason::noResponse,
                                    std::nullopt, std::nullopt, false, {}, {}};
        QCOMPARE(h.model->unknown(), std::optional(expected));
        QCOMPARE(h.model->banner()->kind, Banner::Kind::error);
        QCOMPARE(h.model->banner()->text, L10n::tr("banner.noResponse", "Ultra Fit"));
        QCOMPARE(h.count(UsageEvent::unknownShown), 2); // once per showing, also on the same page
    }

    void retryInTenAgainRestartsTheCount()
    {
        ModelHarness h;
        noResponse(h);
        h.model->retryIn10();
        h.clock.advance(6s);
        QCOMPARE(h.model->unknown()->countdown, std::optional<int>(4));
        h.model->retryIn10();
        QCOMPARE(h.model->unknown()->countdown, std::optional<int>(10));
        QCOMPARE(h.count(UsageEvent::retry), 2);
        // This ends 15 s after the first start, so the first countdown would have fired 4 s into
        // the step. The second has run for 9 s and shows 1.
        h.clock.advance(9s);
        h.settle();
        QCOMPARE(h.model->unknown()->countdown, std::optional<int>(1));
        QCOMPARE(h.backend.unmountCalls.size(), 1); // the first countdown never fired
        h.clock.advance(1s);
        QCOMPARE(h.backend.unmountCalls.size(), 2);
        // A countdown fires once: another 20 s bring no further request while the retry waits for
        // its answer.
        h.clock.advance(20s);
        QCOMPARE(h.backend.unmountCalls.size(), 2);
    }

    void leavingDuringACountdownNeverRetries_data()
    {
        QTest::addColumn<bool>("throughLeave");
        QTest::newRow("back to the drives page") << true;
        QTest::newRow("page set directly") << false;
    }

    void leavingDuringACountdownNeverRetries()
    {
        QFETCH(bool, throughLeave);
        ModelHarness h;
        noResponse(h);
        h.model->retryIn10();
        // Two ticks have passed, so the count stands at 8, and the next tick is half a second
        // away.
        h.clock.advance(2500ms);
        // The two ways differ in who stops the countdown: leave ends the page's work, while
        // setPage only changes the page and the countdown has to find out by itself.
        if (throughLeave)
            h.model->leave(Page::drives);
        else
            h.model->setPage(Page::welcome); // the countdown notices at its next second
        h.settle();
        h.clock.advance(30s);
        h.settle();
        QCOMPARE(h.backend.unmountCalls.size(), 1);
        QVERIFY(h.model->ejecting().isEmpty());
        // The state outlives a directly set page. Its count is still 8 because the tick at 3 s saw
        // the other page and stopped without counting down.
        if (!throughLeave)
            QCOMPARE(h.model->unknown()->countdown, std::optional<int>(8));
    }

    void retriesWithoutAPageStateDoNothing()
    {
        ModelHarness h;
        // The drive is listed but never ejected, so there is no state that a retry could work on,
        // and the presses are not counted either.
        h.list({stick1});
        h.model->retryNow();
        h.model->retryIn10();
        QVERIFY(!h.model->unknown());
        QVERIFY(h.backend.unmountCalls.isEmpty());
        QCOMPARE(h.count(UsageEvent::retry), 0);
    }

    void retryNowWhileTheSameRetryRunsOnlyResets()
    {
        ModelHarness h;
        noResponse(h);
        h.model->retryNow();
        QVERIFY(h.model->unknown()->working);
        // The running retry still holds its key, so this press sends nothing; it only takes the
        // working mark off the page. The calls stay at 2, the first eject and one retry.
        h.model->retryNow();
        QVERIFY(!h.model->unknown()->working);
        QCOMPARE(h.backend.unmountCalls.size(), 2);
        QCOMPARE(h.count(UsageEvent::retry), 2);

        // Refused now with a holder in sight: the holders page replaces the no-response page.
        h.backend.alive = {10};
        h.backend.holdersAnswer = [](const HoldTarget &) { return QList<HolderGroup>{makeGroup("editor", {10})}; };
        // The timeout named stick1 and this refusal names stick2; the hold target below has to
        // follow the newer answer.
        h.backend.heldUnmounts.first().answer({UnmountOutcome::busy(), stick2});
        h.settle();
        QCOMPARE(h.model->page(), Page::holders);
        QVERIFY(!h.model->unknown());
        QCOMPARE(h.model->hold()->target, HoldTarget(VolumeTarget{stick2.mountPath, stick2.deviceID, true}));
    }

    void aWorkingPageIsNotLeftWhenItsVolumesGo()
    {
        ModelHarness h;
        noResponse(h);
        h.model->retryNow();
        // The volumes vanish while the retry is running. Its answer decides what happens, so the
        // refresh must leave the page alone.
        h.list({});
        QCOMPARE(h.model->page(), Page::unknown);
        // An answer of not mounted is a success here too, even without a volume, and takes the
        // page back to the drives.
        h.backend.heldUnmounts.first().answer({UnmountOutcome::notMounted(), std::nullopt});
        h.settle();
        QCOMPARE(h.model->page(), Page::drives);
        QCOMPARE(h.model->banner()->kind, Banner::Kind::success);
    }
};

QTEST_GUILESS_MAIN(TestModelUnknown)
#include "test_model_unknown.moc"
