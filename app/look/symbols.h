// The pages name their symbols abstractly ("eject", "chevron.down"); this table turns each into
// a freedesktop icon name, symbolic where the naming specification has one, so the desktop's
// theme draws it and Adwaita fills in where that theme lacks it.
#pragma once

#include <QString>
#include <QStringList>

namespace Symbols {

// The icon name for a symbol; "image-missing" for a name the table does not know.
QString iconName(const QString &symbol);
// Every symbol the table knows, for the test that each one resolves.
QStringList known();
// Makes sure icons resolve: the desktop's theme when there is one, Adwaita behind it.
void installFallbackTheme();

} // namespace Symbols
