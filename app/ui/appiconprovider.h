// Application icons given as files (a desktop entry's "Icon=/path/icon.png") are read on a
// thread of their own under a deadline, one read per file at a time: the file may sit on a
// share that no longer answers, or be a FIFO.
// Icons named after the theme never come here; the theme's own directories are local.
#pragma once

#include <QQuickAsyncImageProvider>

class AppIconProvider : public QQuickAsyncImageProvider {
public:
    static constexpr double deadlineSeconds = 2.0;

    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;
};
