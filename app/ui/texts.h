// The pages' access to the localised texts and to the formatting of numbers and sizes.
#pragma once

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class Texts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    Q_INVOKABLE static QString tr(const QString &key, const QVariantList &arguments = {});
    Q_INVOKABLE static QString trn(const QString &key, qint64 count, const QVariantList &arguments = {});
    Q_INVOKABLE static QString number(qint64 n);
    Q_INVOKABLE static QString kindTitle(const QString &rawKind);
    // Size lines of the records the model publishes for its drives and volumes.
    // Whether the text is written right to left (Arabic or Hebrew labels on a stranger's stick).
    Q_INVOKABLE static bool isRightToLeft(const QString &text) { return text.isRightToLeft(); }
};
