// What the tests read from the manual pages and from the programs' own help: options,
// commands and the documented JSON fields, to hold them against each other.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>

namespace ManPage {

// The tags of the section's items (".TP" and the line after it), roff escapes undone: for
// OPTIONS the option names ("--json", "-h"), for COMMANDS the first word ("list").
QSet<QString> options(const QByteArray &roff);
QSet<QString> commands(const QByteArray &roff);
// The fields listed under each ".\" json: <object>" comment, keyed by the object's name.
QMap<QString, QSet<QString>> jsonFields(const QByteArray &roff);

} // namespace ManPage

namespace HelpText {

// The options a --help text names ("-h", "--json", "--screenshot" …).
QSet<QString> options(const QByteArray &help);
// vornikctl's commands and, for each, the options its usage line shows.
QMap<QString, QSet<QString>> commandOptions(const QByteArray &help);

} // namespace HelpText
