// Makes the application's objects types the pages can name in their property declarations. They
// live in their own libraries and are given to the pages by the shell; QML never creates one.
#pragma once

#include "model/appmodel.h"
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
