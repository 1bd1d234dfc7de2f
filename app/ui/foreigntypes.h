// Makes the application's objects types the pages can name in their property declarations. They
// live in their own libraries and are given to the pages by the shell; QML never creates one.
#pragma once

#include "model/appmodel.h"
#include "model/keyedlistmodel.h"
#include "services/updatechecker.h"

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
