// The single state behind every page and every flow: drives, page, banner, confirmation and the
// states of the holders, file and no-response pages. Lives on the main thread; flows are
// coroutines that re-check what they rely on after every wait.
#pragma once

#include "backend.h"
#include "clock.h"
#include "modeltypes.h"

#include "stats/usageevent.h"
#include "volumes/drive.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QUrl>
#include <QVariantMap>
#include <chrono>
#include <functional>

// What the model is given besides the process-wide preferences, consent and usage counter.
struct ModelEnvironment {
    Backend &backend;
    Clock &clock;
    // Posts a desktop notification with this body and user info (the shell's notifier).
    std::function<void(const QString &body, const QMap<QString, QString> &userInfo)> notify;
};

class AppModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(ModelTypes::Page page READ page WRITE setPage NOTIFY pageChanged)
    // The page by its name, since QML cannot name enumeration values that begin in lower case.
    Q_PROPERTY(QString pageName READ pageName WRITE setPageName NOTIFY pageChanged)
    Q_PROPERTY(bool locked READ locked NOTIFY pageChanged)
    Q_PROPERTY(QVariantList drives READ drivesForView NOTIFY drivesChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(QStringList ejecting READ ejectingForView NOTIFY ejectingChanged)
    Q_PROPERTY(QVariant banner READ bannerForView NOTIFY bannerChanged)
    Q_PROPERTY(QVariant bulk READ bulkForView NOTIFY bulkChanged)
    Q_PROPERTY(QVariant confirm READ confirmForView NOTIFY confirmChanged)
    Q_PROPERTY(QStringList expanded READ expandedForView WRITE setExpandedFromView NOTIFY expandedChanged)
    Q_PROPERTY(QVariant hold READ holdForView NOTIFY holdChanged)
    Q_PROPERTY(QVariant unknown READ unknownForView NOTIFY unknownChanged)
    Q_PROPERTY(QVariant file READ fileForView NOTIFY fileChanged)
    // What drives are still writing, in one line each: the tray icon's tooltip.
    Q_PROPERTY(QString writingText READ writingText NOTIFY writingChanged)

public:
    static constexpr std::chrono::milliseconds monitorTick{500};
    static constexpr std::chrono::milliseconds ownOpsKept{3000};
    static constexpr std::chrono::milliseconds watchDelay{2500};
    static constexpr std::chrono::milliseconds watchInterval{15000};
    // How often a flush's progress is read, and how often a listed drive's unwritten data is
    // looked at while the popover is open.
    static constexpr std::chrono::milliseconds writeTick{500};
    static constexpr std::chrono::milliseconds writingWatchTick{2000};
    // Less than this is written out in a blink: not worth a figure on the row.
    static constexpr qint64 unwrittenShown = 1000 * 1000;

    explicit AppModel(ModelEnvironment environment, QObject *parent = nullptr);
    ~AppModel() override;

    // Observable state.
    Page page() const { return m_page; }
    void setPage(Page page);
    bool locked() const { return m_page == Page::consent || m_page == Page::declined; }
    const QList<Drive> &drives() const { return m_drives; }
    bool loaded() const { return m_loaded; }
    const QSet<QString> &ejecting() const { return m_ejecting; }
    const std::optional<Banner> &banner() const { return m_banner; }
    const std::optional<BulkProgress> &bulk() const { return m_bulk; }
    const std::optional<Confirm> &confirm() const { return m_confirm; }
    const QSet<QString> &expanded() const { return m_expanded; }
    void setExpanded(const QSet<QString> &keys);
    const std::optional<HoldState> &hold() const { return m_hold; }
    const std::optional<UnknownState> &unknown() const { return m_unknown; }
    const std::optional<HoldState> &file() const { return m_file; }
    // By whole-disk name, which is also the key of the drive it belongs to.
    const QMap<QString, DriveWriting> &writing() const { return m_writing; }
    QString writingText() const;

    // Settings of the shell and of tests.
    std::function<bool()> isPopoverShown = [] { return true; };
    double forceAfter = 10.0;
    const QSet<QString> &ownOps() const { return m_ownOps; }

    // Operations of the pages and the shell.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void leave(ModelTypes::Page to);
    Q_INVOKABLE void agree();
    std::optional<Volume> volume(const QString &mountPath) const;

    void eject(const Drive &drive);
    void unmount(const Volume &partition);
    Q_INVOKABLE void ejectAll();

    Q_INVOKABLE void retryHolders();
    Q_INVOKABLE void showHolders(const QString &mountPath);
    Q_INVOKABLE void check(const QUrl &url);

    void quit(const HolderGroup &group, bool inFile);
    void askForceQuit(const HolderGroup &group);
    Q_INVOKABLE void askForceEject();
    void askForceEject(const Drive &drive);
    Q_INVOKABLE void confirmAccepted();
    Q_INVOKABLE void cancelConfirm();

    Q_INVOKABLE void retryIn10();
    Q_INVOKABLE void retryNow();

    void externalUnmountAttempt(const QString &bsd);

    // The pages act on drives and groups by key.
    Q_INVOKABLE void ejectDrive(const QString &key);
    Q_INVOKABLE void unmountPartition(const QString &mountPath);
    Q_INVOKABLE void askForceEjectDrive(const QString &key);
    // Stops an eject that is still writing the drive's data out: nothing was unmounted yet, so
    // the drive stays as it was.
    Q_INVOKABLE void cancelEject(const QString &key);
    Q_INVOKABLE void quitGroup(const QString &groupKey, bool inFile);
    Q_INVOKABLE void askForceQuitGroup(const QString &groupKey, bool inFile);
    Q_INVOKABLE QString iconFor(const QString &groupKey, bool inFile) const;
    Q_INVOKABLE void leaveTo(const QString &pageName);
    QString pageName() const;
    void setPageName(const QString &name);
    // The file page's "check again": the same path once more, when the page has one.
    Q_INVOKABLE void checkAgain();
    // A system hold's action on the holders or no-response page, by the hold's key.
    Q_INVOKABLE void releaseSystemHold(const QString &key);

public slots:
    // Consent was given or withdrawn somewhere in the application.
    void consentChanged();

signals:
    void pageChanged();
    void drivesChanged();
    void loadedChanged();
    void ejectingChanged();
    void bannerChanged();
    void bulkChanged();
    void confirmChanged();
    void expandedChanged();
    void holdChanged();
    void unknownChanged();
    void fileChanged();
    void writingChanged();

private:
    // What a guarded unmount does after a refusal, or when its key is already running.
    enum class AfterRefusal { nothing, resumeHolders, resumeUnknown, stopWorking };
    struct Guard {
        QString key;
        QList<Volume> volumes;
        QString title;
        bool force = false;
        bool eject = false;
        AfterRefusal after = AfterRefusal::nothing;
    };

    // Whether the file page's file still existed when the refresh looked: its own path comes
    // along, so that an answer about an earlier file never closes a newer file's page.
    struct FileSeen {
        QString path;
        bool exists = true;
    };
    void apply(const QList<Volume> &volumes, std::optional<FileSeen> checkedFile);
    void say(Banner::Kind kind, const QString &text, bool notify, const QMap<QString, QString> &userInfo = {});
    void record(UsageEvent event);

    QCoro::Task<> runRefresh(qint64 generation);
    QCoro::Task<> dismissBanner(QUuid id, std::chrono::milliseconds after, CancelToken token);
    QCoro::Task<> guardedUnmount(Guard guard);
    void runAfterStep(AfterRefusal after);
    QCoro::Task<UnmountResult> runUnmount(QList<Volume> volumes, bool force, bool eject);
    // How a flush before an unmount ended.
    enum class WriteOut { done, silent, cancelled };
    // Writes the volumes out first, then unmounts them; nothing when the user cancelled while
    // writing. A disk silent for the unmount deadline is "not responding", or with `force` is
    // detached anyway. A drive being ejected stays listed until this answers.
    QCoro::Task<std::optional<UnmountResult>> writeOutAndUnmount(QList<Volume> volumes, bool force, bool eject);
    QCoro::Task<WriteOut> writeOut(QString disk, QList<Volume> volumes);
    void startWritingWatch();
    QCoro::Task<> watchWriting(CancelToken token);
    void setWriting(const QString &disk, std::optional<DriveWriting> writing);
    QString unwrittenNote(const QList<Volume> &volumes);
    QCoro::Task<> releaseOwnOps(QSet<QString> ops);
    void succeeded(const QString &title);
    QCoro::Task<> runEjectAll(QList<Drive> drives);

    QCoro::Task<> handleRefusal(UnmountOutcome outcome, std::optional<Volume> who, QList<Volume> volumes,
                                QString title, bool eject);
    QCoro::Task<HolderScan> scanGroups(HoldTarget target);
    void startMonitor();
    QCoro::Task<> monitor(CancelToken token);
    bool askedLongAgo(const QMap<QString, QuitState> &quitting, const QString &key, const QDateTime &now) const;
    QCoro::Task<> runShowHolders(Volume subject, QString title, QList<Volume> volumes);
    QCoro::Task<> runCheck(QString path);
    void notifyBlocked(const QString &subject, const QList<HolderGroup> &groups, const QString &mountPath);

    void update(bool inFile, const std::function<void(QMap<QString, QuitState> &)> &change);
    void showUnknown(const UnknownState &state);
    QCoro::Task<> countdown(CancelToken token, QString title, QList<Volume> volumes, bool eject);
    QCoro::Task<> watchAttempt(Volume subject, QString bsd);
    QCoro::Task<> runRelease(SystemHold hold);
    QCoro::Task<> rescanUnknown(std::optional<QString> released);

    static void cancel(std::optional<CancelToken> &task);
    std::optional<HolderGroup> groupOnPage(const QString &key, bool inFile) const;

    // Writers that notify the pages when the value changed.
    void setDrives(const QList<Drive> &drives);
    void setLoaded(bool loaded);
    void setEjecting(const QSet<QString> &ejecting);
    void setBanner(const std::optional<Banner> &banner);
    void setBulk(const std::optional<BulkProgress> &bulk);
    void setConfirm(const std::optional<Confirm> &confirm);
    void setHold(const std::optional<HoldState> &hold);
    void setUnknown(const std::optional<UnknownState> &unknown);
    void setFile(const std::optional<HoldState> &file);
    void changeHold(const std::function<void(HoldState &)> &change);
    void changeUnknown(const std::function<void(UnknownState &)> &change);
    void changeFile(const std::function<void(HoldState &)> &change);

    // Views for QML.
    QVariantList drivesForView() const;
    QStringList ejectingForView() const;
    QVariant bannerForView() const;
    QVariant bulkForView() const;
    QVariant confirmForView() const;
    QStringList expandedForView() const;
    void setExpandedFromView(const QStringList &keys);
    QVariant holdForView() const;
    QVariant unknownForView() const;
    QVariant fileForView() const;
    QVariant writingMap(const QString &key) const;

    ModelEnvironment m_env;
    Page m_page = Page::drives;
    QList<Drive> m_drives;
    bool m_loaded = false;
    QSet<QString> m_ejecting;
    std::optional<Banner> m_banner;
    std::optional<BulkProgress> m_bulk;
    std::optional<Confirm> m_confirm;
    QSet<QString> m_expanded;
    std::optional<HoldState> m_hold;
    std::optional<UnknownState> m_unknown;
    std::optional<HoldState> m_file;

    QSet<QString> m_ownOps;
    std::optional<CancelToken> m_bannerTask;
    std::optional<CancelToken> m_monitorTask;
    std::optional<CancelToken> m_countdownTask;
    CancelToken m_lifetime; // the waits that no page ends, ended with the model
    qint64 m_refreshGen = 0;
    QHash<QString, QDateTime> m_lastWatchNotice;

    QMap<QString, DriveWriting> m_writing;  // by disk
    QMap<QString, Drive> m_departing;       // drives being ejected, by disk
    QHash<QString, CancelToken> m_flushWakes; // running flushes, by disk
    QSet<QString> m_cancelledFlushes;
    std::optional<CancelToken> m_writingWatch;
};
