/*
 * Sets Qt's platform and scale only where unset or empty, so a caller's values win; a given
 * language replaces LANGUAGE.
 */
#include "screenshot.h"

#include <QtGlobal>

namespace Screenshot {

void prepareEnvironment(const QString &language)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR"))
        qputenv("QT_SCALE_FACTOR", "2");
    if (!language.isEmpty())
        qputenv("LANGUAGE", language.toUtf8());
}

} // namespace Screenshot
