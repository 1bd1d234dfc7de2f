// What the pages read and call: records as variant maps with named fields, and the page
// actions that name drives and holder groups by key.
#include "appmodel.h"
#include "writingtext.h"

#include "volumes/drivekind.h"

#include "services/l10n.h"
#include "services/sizetext.h"

#include <QMetaEnum>

namespace {

// An empty optional becomes an invalid QVariant, which QML reads as undefined, so a page can tell
// an unknown size from a real 0.
QVariant optionalVariant(const auto &value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}

// The size text is formatted here in the locale of L10n::language(), not the system's, so a change
// of language shows only once the map is built again.
QVariantMap volumeMap(const Volume &v)
{
    return {{QStringLiteral("mountPath"), v.mountPath},
            {QStringLiteral("name"), v.name},
            {QStringLiteral("kind"), DriveKinds::rawValue(v.kind)},
            {QStringLiteral("total"), optionalVariant(v.total)},
            {QStringLiteral("used"), optionalVariant(v.used)},
            {QStringLiteral("bsdName"), optionalVariant(v.bsdName)},
            {QStringLiteral("deviceName"), optionalVariant(v.deviceName)},
            {QStringLiteral("isNetwork"), v.isNetwork},
            {QStringLiteral("responsive"), v.responsive},
            {QStringLiteral("sizeText"), SizeText::forVolume(v, QLocale(L10n::language()))}};
}

QVariantList volumeList(const QList<Volume> &volumes)
{
    QVariantList list;
    for (const Volume &v : volumes)
        list << volumeMap(v);
    return list;
}

QString quitStateName(const QuitState &state)
{
    // The numbers are the positions in QuitState's variant: Asked 0, CanForce 1, Forcing 2.
    // Reordering the alternatives still compiles but hands the pages the wrong names.
    switch (state.value.index()) {
    case 0: return QStringLiteral("asked");
    case 1: return QStringLiteral("canForce");
    default: return QStringLiteral("forcing");
    }
}

// A system hold as a row: what it is, the detail that names it, and the action's label when
// it has a safe one.
QVariantMap systemHoldMap(const SystemHold &hold)
{
    // The kinds that leave the action empty (swap file, swap partition, stacked device) are the
    // ones RealBackend::release answers with ENOTSUP. Keep the two switches in step, or a row
    // offers a button that can only fail.
    QString title, text, action;
    // There is no default case, so a compiler that warns about unhandled enum values points here
    // when a kind is added; left out, the new kind would give a row without title or text.
    switch (hold.kind) {
    case SystemHold::Kind::nestedMount:
        title = L10n::tr(QStringLiteral("hold.nestedMount"));
        text = hold.path;
        action = L10n::tr(QStringLiteral("action.unmount"));
        break;
    case SystemHold::Kind::diskImage:
        title = L10n::tr(QStringLiteral("hold.diskImage"));
        text = L10n::tr(QStringLiteral("hold.diskImage.text"), hold.path, QStringLiteral("/dev/") + hold.device);
        action = L10n::tr(QStringLiteral("action.detach"));
        break;
    case SystemHold::Kind::swapFile:
        title = L10n::tr(QStringLiteral("hold.swapFile"));
        text = L10n::tr(QStringLiteral("hold.swapFile.text"), hold.path);
        break;
    case SystemHold::Kind::swapPartition:
        title = L10n::tr(QStringLiteral("hold.swapPartition"));
        text = L10n::tr(QStringLiteral("hold.swapPartition.text"), hold.path);
        break;
    case SystemHold::Kind::encryptedMapping:
        title = L10n::tr(QStringLiteral("hold.encrypted"));
        text = L10n::tr(QStringLiteral("hold.stacked.text"), hold.path, QStringLiteral("/dev/") + hold.container);
        action = L10n::tr(QStringLiteral("action.lock"));
        break;
    case SystemHold::Kind::stackedDevice:
        title = L10n::tr(QStringLiteral("hold.stacked"));
        text = L10n::tr(QStringLiteral("hold.stacked.text"), hold.path, QStringLiteral("/dev/") + hold.container);
        break;
    case SystemHold::Kind::otherNamespace:
        title = L10n::tr(QStringLiteral("hold.namespace"), hold.path);
        text = L10n::tr(QStringLiteral("hold.namespace.text"), QString::number(hold.pid.value_or(0)));
        action = L10n::tr(QStringLiteral("action.quitApp"));
        break;
    }
    return {{QStringLiteral("key"), hold.key()},
            {QStringLiteral("kind"), SystemHolds::kindName(hold.kind)},
            {QStringLiteral("title"), title},
            {QStringLiteral("text"), text},
            {QStringLiteral("action"), action}};
}

QVariantList systemHoldList(const QList<SystemHold> &holds)
{
    QVariantList list;
    for (const SystemHold &hold : holds)
        list << systemHoldMap(hold);
    return list;
}

// Serves the holders page and the file page alike. The target is left out of the map, since only
// the C++ side uses it, as in checkAgain().
QVariantMap holdMap(const HoldState &h)
{
    QVariantList groups;
    for (const HolderGroup &g : h.groups) {
        QVariantList pids;
        for (qint32 pid : g.pids())
            pids << pid;
        // The quit states are kept apart from the groups, by key, and joined here. With quitting =
        // {a: Asked} and groups a and b, a carries "asked" and b an invalid variant; an entry
        // whose group has gone from the list is not shown.
        groups << QVariantMap{{QStringLiteral("key"), g.key},
                              {QStringLiteral("displayName"), g.displayName},
                              {QStringLiteral("pids"), pids},
                              {QStringLiteral("paths"), QVariant(QStringList(g.paths))},
                              {QStringLiteral("role"), g.role ? SystemRoles::rawValue(*g.role) : QVariant()},
                              {QStringLiteral("canQuit"), g.canQuit()},
                              {QStringLiteral("fileCount"), g.fileCount()},
                              {QStringLiteral("samplePath"), g.samplePath()},
                              {QStringLiteral("quitState"),
                               h.quitting.contains(g.key) ? quitStateName(h.quitting.value(g.key)) : QVariant()}};
    }
    return {{QStringLiteral("title"), h.title},  {QStringLiteral("volumes"), volumeList(h.volumes)},
            {QStringLiteral("eject"), h.eject},  {QStringLiteral("groups"), groups},
            {QStringLiteral("scanning"), h.scanning}, {QStringLiteral("retrying"), h.retrying},
            {QStringLiteral("unreadable"), h.unreadable}, {QStringLiteral("systemHolds"), systemHoldList(h.systemHolds)}};
}

std::optional<ModelTypes::Page> pageNamed(const QString &name)
{
    // keyToValue answers -1 for a name it does not know, so the flag has to be checked before the
    // cast. The match is exact and case-sensitive: "drives" gives 3, "Drives" gives nothing.
    bool ok = false;
    const int value = QMetaEnum::fromType<ModelTypes::Page>().keyToValue(name.toLatin1().constData(), &ok);
    return ok ? std::optional(ModelTypes::Page(value)) : std::nullopt;
}

} // namespace

QString AppModel::pageName() const
{
    // The name is the enumerator's own spelling, so renaming one in ModelTypes::Page also changes
    // the string the pages read and pass back.
    return QString::fromLatin1(QMetaEnum::fromType<Page>().valueToKey(int(m_page)));
}

void AppModel::setPageName(const QString &name)
{
    // An unknown name leaves the current page as it is.
    if (const auto page = pageNamed(name))
        setPage(*page);
}

QVariantList AppModel::drivesForView() const
{
    QVariantList list;
    for (const Drive &d : m_drives) {
        // A volume of unknown size adds 0, so the sums cover only what is known: volumes of 500,
        // 200 and an unknown total give 700.
        qint64 used = 0, total = 0;
        for (const Volume &v : d.volumes) {
            used += v.used.value_or(0);
            total += v.total.value_or(0);
        }
        // The key is what ejectDrive() and askForceEjectDrive() take back. The row also draws on
        // m_writing and m_flushWakes through writingMap(), so it can change while m_drives stays
        // the same.
        list << QVariantMap{{QStringLiteral("key"), d.key},
                            {QStringLiteral("title"), d.title()},
                            {QStringLiteral("kind"), DriveKinds::rawValue(d.kind())},
                            {QStringLiteral("isMulti"), d.isMulti()},
                            {QStringLiteral("used"), used},
                            {QStringLiteral("total"), total},
                            {QStringLiteral("sizeText"), SizeText::forDrive(d, QLocale(L10n::language()))},
                            {QStringLiteral("volumes"), volumeList(d.volumes)},
                            {QStringLiteral("writing"), writingMap(d.key)}};
    }
    return list;
}

// A QSet has no defined order, so a page must not rely on the position of a key in this list.
QStringList AppModel::ejectingForView() const { return QStringList(m_ejecting.begin(), m_ejecting.end()); }
QStringList AppModel::expandedForView() const { return QStringList(m_expanded.begin(), m_expanded.end()); }
// Going through a set drops repeated keys, and the same keys in another order compare equal in
// setExpanded(), which then signals nothing.
void AppModel::setExpandedFromView(const QStringList &keys) { setExpanded(QSet<QString>(keys.begin(), keys.end())); }

QVariant AppModel::bannerForView() const
{
    if (!m_banner)
        return {};
    // Indexed by Banner::Kind, so the names must stay in the enum's order: success 0, error 1,
    // info 2. A new kind needs its name here at the same position.
    static const char *kinds[] = {"success", "error", "info"};
    return QVariantMap{{QStringLiteral("id"), m_banner->id.toString()},
                       {QStringLiteral("kind"), QString::fromLatin1(kinds[int(m_banner->kind)])},
                       {QStringLiteral("text"), m_banner->text}};
}

QVariant AppModel::bulkForView() const
{
    if (!m_bulk)
        return {};
    // The sum of what the drives being written out still have to write.
    std::optional<qint64> left;
    // One estimate among the parts makes the whole sum an estimate.
    bool exact = true;
    for (const DriveWriting &w : m_writing) {
        // Only drives that an eject is flushing and whose remainder is known count. With 300 exact
        // and 200 estimated being flushed and 50 on an idle drive, the sum is 500 and not exact.
        // When no drive counts, left stays empty, which is not the same as 0.
        if (!w.flushing || !w.left)
            continue;
        left = left.value_or(0) + *w.left;
        exact = exact && w.exact;
    }
    // Below unwrittenShown the text stays empty. The record built for the wording has no fraction
    // or time, because only bytes are added up across drives.
    const QString writing = left && *left >= unwrittenShown ? DriveWritingText::of(DriveWriting{left, exact, true, std::nullopt, std::nullopt}) : QString();
    return QVariantMap{{QStringLiteral("done"), m_bulk->done}, {QStringLiteral("total"), m_bulk->total},
                       {QStringLiteral("writingText"), writing}};
}

// What the row says about the drive's unwritten data; empty when there is nothing to say.
QVariant AppModel::writingMap(const QString &key) const
{
    const auto it = m_writing.constFind(key);
    if (it == m_writing.cend())
        return {};
    // Cancelling is offered only while the flush runs and m_flushWakes holds an entry for this
    // drive; either one alone is not enough.
    return QVariantMap{{QStringLiteral("text"), DriveWritingText::of(*it)},
                       {QStringLiteral("flushing"), it->flushing},
                       {QStringLiteral("fraction"), it->fraction ? QVariant(*it->fraction) : QVariant()},
                       {QStringLiteral("canCancel"), it->flushing && m_flushWakes.contains(key)}};
}

QVariant AppModel::confirmForView() const
{
    if (!m_confirm)
        return {};
    // The action is not handed to the page. confirmAccepted() takes no argument and acts on the
    // stored m_confirm, so the page can only accept or cancel what was asked.
    return QVariantMap{{QStringLiteral("id"), m_confirm->id.toString()},
                       {QStringLiteral("title"), m_confirm->title},
                       {QStringLiteral("message"), m_confirm->message},
                       {QStringLiteral("button"), m_confirm->button}};
}

QVariant AppModel::holdForView() const { return m_hold ? QVariant(holdMap(*m_hold)) : QVariant(); }
QVariant AppModel::fileForView() const { return m_file ? QVariant(holdMap(*m_file)) : QVariant(); }

QVariant AppModel::unknownForView() const
{
    if (!m_unknown)
        return {};
    const UnknownState &u = *m_unknown;
    // As on the holders page, the target stays on the C++ side. Text and countdown are undefined
    // when absent, so a countdown that has reached 0 differs from none at all.
    return QVariantMap{{QStringLiteral("title"), u.title},
                       {QStringLiteral("volumes"), volumeList(u.volumes)},
                       {QStringLiteral("eject"), u.eject},
                       {QStringLiteral("reason"), u.reason == UnknownState::Reason::busy ? "busy" : "noResponse"},
                       {QStringLiteral("processText"), optionalVariant(u.processText)},
                       {QStringLiteral("countdown"), optionalVariant(u.countdown)},
                       {QStringLiteral("working"), u.working},
                       {QStringLiteral("systemHolds"), systemHoldList(u.systemHolds)}};
}

void AppModel::ejectDrive(const QString &key)
{
    // The page names a drive by key and the record is looked up in the current list, so a click on
    // a drive that has just gone does nothing. as_const keeps the loop from detaching a shared
    // list.
    for (const Drive &d : std::as_const(m_drives)) {
        // Return at once: the call may lead to a new m_drives, and the loop must not go on over a
        // list that was replaced.
        if (d.key == key)
            return eject(d);
    }
}

void AppModel::askForceEjectDrive(const QString &key)
{
    // This only raises the question. The confirmation stores the key, and confirmAccepted() looks
    // the drive up once more.
    for (const Drive &d : std::as_const(m_drives)) {
        if (d.key == key)
            return askForceEject(d);
    }
}

void AppModel::unmountPartition(const QString &mountPath)
{
    if (const auto v = volume(mountPath))
        unmount(*v);
}

void AppModel::quitGroup(const QString &groupKey, bool inFile)
{
    // inFile chooses between the file page's groups and the holders page's; a group that has left
    // that state is ignored.
    if (const auto group = groupOnPage(groupKey, inFile))
        quit(*group, inFile);
}

void AppModel::askForceQuitGroup(const QString &groupKey, bool inFile)
{
    // inFile is not passed on: confirmAccepted() works it out again from the page shown when the
    // answer comes.
    if (const auto group = groupOnPage(groupKey, inFile))
        askForceQuit(*group);
}

QString AppModel::iconFor(const QString &groupKey, bool inFile) const
{
    const auto group = groupOnPage(groupKey, inFile);
    // The fallback is the name RealBackend::icon also ends on, so a row whose group has just gone
    // still gets an icon.
    return group ? m_env.backend.icon(*group) : QStringLiteral("application-x-executable");
}

void AppModel::leaveTo(const QString &pageName)
{
    // Goes through leave(), where setPageName() sets the page directly; an unknown name does
    // nothing in either.
    if (const auto page = pageNamed(pageName))
        leave(*page);
}

void AppModel::checkAgain()
{
    if (!m_file)
        return;
    // Only a path can be checked again; with a volume target this does nothing. fromLocalFile
    // keeps characters such as # and ? in the path, where parsing it as a URL would cut it there.
    if (const auto *target = std::get_if<PathTarget>(&m_file->target))
        check(QUrl::fromLocalFile(target->path));
}
