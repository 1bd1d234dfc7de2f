#include "appiconprovider.h"

#include "volumes/deadline.h"

#include <QImageReader>
#include <QMutex>
#include <QUrl>
#include <thread>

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
        emit finished();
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

QImage readIcon(const QString &path, QSize size)
{
    QImageReader reader(path);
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
    std::thread([response, path, size] {
        const auto image = path.startsWith(QLatin1Char('/'))
            ? withDeadline(deadlineSeconds, [path, size] { return readIcon(path, size); })
            : std::optional<QImage>();
        response->deliver(image.value_or(QImage()));
    }).detach();
    return response;
}
