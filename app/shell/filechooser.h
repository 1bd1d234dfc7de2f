// "Check a File…": the chooser runs as a process of its own (the same executable with
// `--choose-file`), so that a dead share browsed in it can freeze only the chooser, never the
// tray. Qt's widget dialog stats entries on its GUI thread when a folder is entered or typed.
#pragma once

#include <QFileDialog>
#include <QObject>
#include <QProcess>
#include <optional>

// The dialog, which can also take a folder: the accept button chooses the folder selected. Its
// own checks of the entry under the cursor and of the chosen one wait for the file system off
// the GUI thread, under a deadline.
class FileChooserDialog : public QFileDialog {
public:
    FileChooserDialog();
    void accept() override;

private:
    void currentMoved(const QString &path);

    QString m_current;
    bool m_accepting = false;
};

// The `--choose-file` process: shows the dialog and writes the chosen path's bytes, ended by a
// NUL, to standard output. Exits 0 with a choice, 1 without.
int runFileChooser();

// The tray's side: starts the chooser process and reads its answer.
class FileChooserProcess : public QObject {
    Q_OBJECT

public:
    explicit FileChooserProcess(QObject *parent = nullptr);
    ~FileChooserProcess() override;

    // The executable that runs the chooser (this one; tests name the built application).
    QString program;
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    // Starts the chooser unless one is open; false when it could not be started.
    bool start();

signals:
    // The chooser has closed: the path chosen, or nothing (cancelled, or it failed).
    void finished(const std::optional<QString> &path);

private:
    QProcess m_process;
};
