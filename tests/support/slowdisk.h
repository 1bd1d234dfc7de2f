// A real slow USB stick for integration tests: an ext4 volume on a loop device whose image is
// served by the slowfs helper, which writes it at a set rate and can stop answering on cue. The
// volume is mounted through UDisks2; everything it made is undone when it goes away.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>

class SlowDisk {
public:
    // A volume of sizeMiB with this label, written at bytesPerSecond, mounted. Returns nothing
    // (and sets error) when any step fails.
    static std::unique_ptr<SlowDisk> create(int sizeMiB, qint64 bytesPerSecond, const QString &label,
                                            QString *error);
    ~SlowDisk();

    QString device() const { return m_device; }      // /dev/loopN
    QString name() const { return m_device.mid(5); } // loopN
    QString mountPoint() const { return m_mountPoint; }

    // Writes this many bytes of data that depend on the name alone into a new file on the
    // volume, without syncing: it stays in the page cache until written back. Returns the
    // data's SHA-256 (hex).
    std::optional<QByteArray> writeFile(const QString &name, qint64 bytes, QString *error);
    // From now on every request to the medium hangs, flushes included, until resume().
    void stall();
    void resume();
    // Once the code under test let go of the device: the SHA-256 (hex) of the file as the stick
    // holds it, read from a copy of the image as the next machine would see it (journal replayed).
    std::optional<QByteArray> checksumAfterReattach(const QString &name, QString *error);
    // Whether the loop device still holds this stick's image.
    bool attached() const;

private:
    SlowDisk() = default;
    void signalServer(int signal);
    QTemporaryDir m_dir;
    QString m_image;     // the real file, outside the slowfs mount
    QString m_medium;    // where slowfs serves it
    QString m_served;    // the image as served, which the loop device holds
    QProcess m_server;
    QString m_device;
    QString m_mountPoint;
};
