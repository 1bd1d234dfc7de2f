// Makes the application's objects types the pages can name in their property declarations. They
// live in the application itself (the pages are a library it opens) and are given to the pages by
// the shell; QML never creates one.
#pragma once

#include "look/appearance.h"
#include "look/symbols.h"
#include "model/appmodel.h"
#include "model/keyedlistmodel.h"
#include "services/updatechecker.h"

#include <QQmlEngine>
#include <QtQml/qqml.h>

struct AppModelForeign {
    Q_GADGET
    QML_FOREIGN(AppModel)
    QML_NAMED_ELEMENT(AppModel)
    QML_UNCREATABLE("The shell owns the application model")
};

struct UpdateCheckerForeign {
    Q_GADGET
    QML_FOREIGN(UpdateChecker)
    QML_NAMED_ELEMENT(UpdateChecker)
    QML_UNCREATABLE("The shell owns the update checker")
};

// Created by the pages themselves: a Repeater's rows kept by key over a list the model publishes.
struct KeyedListModelForeign {
    Q_GADGET
    QML_FOREIGN(KeyedListModel)
    QML_NAMED_ELEMENT(KeyedListModel)
};

// Light or dark, and the accent: the same object the tray icon follows.
struct AppearanceForeign {
    Q_GADGET
    QML_FOREIGN(Appearance)
    QML_NAMED_ELEMENT(Appearance)
    QML_SINGLETON

public:
    static Appearance *create(QQmlEngine *, QJSEngine *)
    {
        QQmlEngine::setObjectOwnership(&Appearance::shared(), QQmlEngine::CppOwnership);
        return &Appearance::shared();
    }
};

// The symbol table, as `Symbols.icon("eject")`.
class SymbolTable : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Symbols)
    QML_SINGLETON

public:
    Q_INVOKABLE static QString icon(const QString &symbol) { return Symbols::iconName(symbol); }
};
