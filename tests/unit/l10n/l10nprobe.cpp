// Prints what the localisation layer decides in this process's environment, so a test can run
// it under different LANGUAGE / LC_ALL / LANG settings.
#include "services/l10n.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    out << L10n::language() << '\n'
        << L10n::number(1234) << '\n'
        << L10n::trn(QStringLiteral("drive.partitions"), 1) << '\n';
    return 0;
}
