#include "filechooser.h"

#include "services/l10n.h"
#include "volumes/pathchecks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFutureWatcher>
#include <QTimer>
#include <cstdio>

namespace {

// Answers on the GUI thread whether `path` is a folder (nothing when the file system did not
// answer in time), or never when `context` is gone first. The stat runs on a thread of its own
// under a deadline: on a share whose server died it never returns.
void askIsFolder(const QString &path, QObject *context, std::function<void(std::optional<bool>)> done)
{
    auto *watcher = new QFutureWatcher<std::optional<bool>>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        done(watcher->future().result());
    });
    watcher->setFuture(PathChecks::isDirectory(path));
}

} // namespace

FileChooserDialog::FileChooserDialog()
    // The home folder rather than the last one visited, which may be on a share gone dead.
    : QFileDialog(nullptr, L10n::tr(QStringLiteral("file.panelMessage")), QDir::homePath())
{
    setFileMode(QFileDialog::ExistingFile);
    setLabelText(QFileDialog::Accept, L10n::tr(QStringLiteral("file.panelPrompt")));
    setOption(QFileDialog::DontUseNativeDialog);
    connect(this, &QFileDialog::currentChanged, this, &FileChooserDialog::currentMoved);
}

void FileChooserDialog::accept()
{
    const QStringList files = selectedFiles();
    if (files.isEmpty() || m_accepting)
        return;
    m_accepting = true;
    askIsFolder(files.constFirst(), this, [this](std::optional<bool> isFolder) {
        m_accepting = false;
        if (!isFolder) {
            // No answer: the check that follows tells the user the share does not respond.
            QDialog::accept();
        } else if (*isFolder == (fileMode() == QFileDialog::Directory)) {
            QDialog::accept();
        } else {
            // It answered: Qt's own handling (enter the folder, or say the file is missing).
            QFileDialog::accept();
        }
    });
}

void FileChooserDialog::currentMoved(const QString &path)
{
    m_current = path;
    askIsFolder(path, this, [this, path](std::optional<bool> isFolder) {
        if (path == m_current)
            setFileMode(isFolder.value_or(false) ? QFileDialog::Directory : QFileDialog::ExistingFile);
    });
}

int runFileChooser()
{
    FileChooserDialog dialog;
    // Opened from the popover, which had the focus: the chooser asks for it, or typing would go
    // on to the popover.
    QTimer::singleShot(0, &dialog, [&dialog] {
        dialog.raise();
        dialog.activateWindow();
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return 1;
    const QByteArray path = QFile::encodeName(dialog.selectedFiles().constFirst());
    std::fwrite(path.constData(), 1, size_t(path.size()), stdout);
    std::fputc('\0', stdout);
    std::fflush(stdout);
    // A thread still waiting on a dead share must not keep the answer from the tray.
    std::_Exit(0);
}

FileChooserProcess::FileChooserProcess(QObject *parent)
    : QObject(parent)
    , program(QCoreApplication::applicationFilePath())
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(&m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        const QByteArray out = m_process.readAllStandardOutput();
        const qsizetype end = out.indexOf('\0');
        if (status != QProcess::NormalExit || exitCode != 0 || end <= 0)
            emit finished(std::nullopt);
        else
            emit finished(QFile::decodeName(out.left(end)));
    });
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            emit finished(std::nullopt);
    });
}

FileChooserProcess::~FileChooserProcess()
{
    // The tray is quitting: its chooser goes with it.
    m_process.disconnect(this);
    if (isRunning()) {
        m_process.kill();
        m_process.waitForFinished(1000);
    }
}

bool FileChooserProcess::start()
{
    if (isRunning())
        return true;
    m_process.start(program, {QStringLiteral("--choose-file")});
    return m_process.waitForStarted(5000);
}
