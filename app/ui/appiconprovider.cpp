#include "appiconprovider.h"

#include "volumes/freshthread.h"
#include "volumes/fscalls.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QMutex>
#include <QUrl>

namespace {

class FileIconResponse : public QQuickImageResponse {
public:
    // Qt keeps a response alive until it reports finished, even after cancelling it.
    void deliver(const QImage &image)
    {
        {
            QMutexLocker lock(&m_lock);
            m_image = image;
        }
        // From the thread the response lives in, once the request has returned: an answer
        // given at once must not come before anyone listens for it.
        QMetaObject::invokeMethod(this, &QQuickImageResponse::finished, Qt::QueuedConnection);
    }

    QQuickTextureFactory *textureFactory() const override
    {
        QMutexLocker lock(&m_lock);
        return QQuickTextureFactory::textureFactoryForImage(m_image);
    }

    QString errorString() const override
    {
        QMutexLocker lock(&m_lock);
        return m_image.isNull() ? QStringLiteral("no icon") : QString();
    }

private:
    mutable QMutex m_lock;
    QImage m_image;
};

// The file's bytes, at most an icon's worth: the one step that touches the file system.
std::optional<QByteArray> readIconFile(const QByteArray &path)
{
    constexpr qint64 maximumBytes = 4 * 1024 * 1024;
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.read(maximumBytes + 1);
    if (bytes.isEmpty() || bytes.size() > maximumBytes)
        return std::nullopt;
    return bytes;
}

QImage decodeIcon(QByteArray bytes, QSize size)
{
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    if (size.isValid() && !size.isEmpty())
        reader.setScaledSize(size);
    return reader.read();
}

} // namespace

QQuickImageResponse *AppIconProvider::requestImageResponse(const QString &id, const QSize &requestedSize)
{
    auto *response = new FileIconResponse;
    const QString path = QUrl::fromPercentEncoding(id.toUtf8());
    const QSize size = requestedSize.isValid() ? requestedSize : QSize(64, 64);
    if (!path.startsWith(QLatin1Char('/'))) {
        response->deliver(QImage());
        return response;
    }
    // One read per file in flight, whatever the sizes asked for: a file that never answers (a
    // FIFO, a dead share) keeps one thread, and later requests for it answer at once.
    const QByteArray bytes = QFile::encodeName(path);
    const DeadlineCall<std::optional<QByteArray>> read =
        FsCalls::start("icon " + bytes, bytes, [bytes] { return readIconFile(bytes); });
    const bool waiting = FreshThread::start([response, box = read.box(), size] {
        const DeadlineCall<std::optional<QByteArray>> call(box);
        const auto file = call.waitUntil(FsCalls::blockedAfter(call, deadlineSeconds));
        response->deliver(file && *file ? decodeIcon(**file, size) : QImage());
    });
    // No thread to wait with (a process limit): the row keeps its generic icon.
    if (!waiting)
        response->deliver(QImage());
    return response;
}
