// The model's writers: each stores a value and tells the pages only when it changed.
#include "appmodel.h"

namespace {

template<typename T, typename Signal>
void assign(AppModel *model, T &field, const T &value, Signal signal)
{
    if (field == value)
        return;
    field = value;
    emit(model->*signal)();
}

} // namespace

void AppModel::setPage(Page page) { assign(this, m_page, page, &AppModel::pageChanged); }
void AppModel::setDrives(const QList<Drive> &drives) { assign(this, m_drives, drives, &AppModel::drivesChanged); }
void AppModel::setLoaded(bool loaded) { assign(this, m_loaded, loaded, &AppModel::loadedChanged); }
void AppModel::setEjecting(const QSet<QString> &ejecting) { assign(this, m_ejecting, ejecting, &AppModel::ejectingChanged); }
void AppModel::setBanner(const std::optional<Banner> &banner) { assign(this, m_banner, banner, &AppModel::bannerChanged); }
void AppModel::setBulk(const std::optional<BulkProgress> &bulk) { assign(this, m_bulk, bulk, &AppModel::bulkChanged); }
void AppModel::setConfirm(const std::optional<Confirm> &confirm) { assign(this, m_confirm, confirm, &AppModel::confirmChanged); }
void AppModel::setExpanded(const QSet<QString> &keys) { assign(this, m_expanded, keys, &AppModel::expandedChanged); }
void AppModel::setHold(const std::optional<HoldState> &hold) { assign(this, m_hold, hold, &AppModel::holdChanged); }
void AppModel::setUnknown(const std::optional<UnknownState> &unknown) { assign(this, m_unknown, unknown, &AppModel::unknownChanged); }
void AppModel::setFile(const std::optional<HoldState> &file) { assign(this, m_file, file, &AppModel::fileChanged); }

// A change to one field of a page state is a read, change and write-back of the whole record,
// and nothing at all when the record is absent.
void AppModel::changeHold(const std::function<void(HoldState &)> &change)
{
    if (!m_hold)
        return;
    HoldState copy = *m_hold;
    change(copy);
    setHold(copy);
}

void AppModel::changeUnknown(const std::function<void(UnknownState &)> &change)
{
    if (!m_unknown)
        return;
    UnknownState copy = *m_unknown;
    change(copy);
    setUnknown(copy);
}

void AppModel::changeFile(const std::function<void(HoldState &)> &change)
{
    if (!m_file)
        return;
    HoldState copy = *m_file;
    change(copy);
    setFile(copy);
}
