// Application icons read from files a user's desktop entry names ("Icon=/path"): a file that
// never answers (a FIFO, a dead share) costs one blocked thread, however often it is asked for.
#include "appiconprovider.h"
#include "volumes/freshthread.h"
#include "volumes/fscalls.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Waits for the response without a timed assertion: it answers at its deadline at the latest.
QImage answerOf(QQuickImageResponse *response)
{
    QSignalSpy finished(response, &QQuickImageResponse::finished);
    if (finished.isEmpty())
        finished.wait(60000);
    QQuickTextureFactory *texture = response->textureFactory();
    const QImage image = texture ? texture->image() : QImage();
    delete texture;
    return image;
}

// A 16×16 red PNG in `dir`; empty when it could not be written.
QString redIconIn(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("icon.png"));
    QImage drawn(16, 16, QImage::Format_ARGB32);
    drawn.fill(Qt::red);
    return dir.isValid() && drawn.save(path) ? path : QString();
}

} // namespace

class TestIconFiles : public QObject {
    Q_OBJECT

private slots:
    void aFileThatNeverAnswersIsReadOnce()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString fifo = dir.filePath(QStringLiteral("icon.png"));
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const int before = threadCount();
        AppIconProvider provider;
        for (int i = 0; i < 8; ++i) {
            for (const QSize size : {QSize(32, 32), QSize(64, 64)}) {
                QQuickImageResponse *response = provider.requestImageResponse(fifo, size);
                QVERIFY(answerOf(response).isNull());
                QVERIFY(!response->errorString().isEmpty());
                delete response;
            }
        }
        QCOMPARE(FsCalls::pendingCount(), 1);
        // Every waiter has gone once its answer was given; only the one read is still blocked.
        QTRY_COMPARE(threadCount(), before + 1);
        // Let the blocked read end: a writer that opens the FIFO and closes it gives it an end.
        const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_CLOEXEC);
        QVERIFY(writer >= 0);
        ::close(writer);
        QTRY_COMPARE(FsCalls::pendingCount(), 0);
    }

    void aReadableIconIsRead()
    {
        QTemporaryDir dir;
        const QString path = redIconIn(dir);
        QVERIFY(!path.isEmpty());
        AppIconProvider provider;
        QQuickImageResponse *response = provider.requestImageResponse(path, QSize(32, 32));
        const QImage image = answerOf(response);
        delete response;
        QCOMPARE(image.size(), QSize(32, 32));
        QCOMPARE(image.pixelColor(8, 8), QColor(Qt::red));
    }

    // At a thread or process limit the row keeps its generic icon and the program goes on; a
    // later request, with threads to spare, reads the file.
    void withoutThreadsTheRequestAnswersEmpty()
    {
        QTemporaryDir dir;
        const QString path = redIconIn(dir);
        QVERIFY(!path.isEmpty());
        AppIconProvider provider;
        FreshThread::failNextForTesting = 2; // the read's thread, then the waiting one
        QQuickImageResponse *response = provider.requestImageResponse(path, QSize(32, 32));
        const QImage image = answerOf(response);
        delete response;
        const int unused = FreshThread::failNextForTesting.exchange(0);
        QCOMPARE(unused, 0);
        QVERIFY(image.isNull());
        response = provider.requestImageResponse(path, QSize(32, 32));
        QCOMPARE(answerOf(response).size(), QSize(32, 32));
        delete response;
    }
};

QTEST_MAIN(TestIconFiles)
#include "test_icon_files.moc"
