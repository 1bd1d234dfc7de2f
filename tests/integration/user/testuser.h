// The ordinary desktop user the integration environment creates for the tests that must not run
// as root, and a folder of the test's own that the user may write to.
#pragma once

#include "testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>
#include <pwd.h>
#include <unistd.h>

namespace TestUser {

inline constexpr char name[] = "vornik-tester";

inline TestSupport::ProcessResult run(const QStringList &command, int timeoutMs = 30000)
{
    return TestSupport::run(QStringLiteral("runuser"), QStringList{"-u", name, "--"} + command, timeoutMs);
}

// Copies a folder's files and sub-folders into `to`.
inline void copyFolder(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString copy = QDir(to).filePath(QDir(from).relativeFilePath(file));
        QDir().mkpath(QFileInfo(copy).path());
        QFile::copy(file, copy);
    }
}

// `program` itself when the user can run it, otherwise a copy in a folder anyone may enter:
// a checkout may live where only root gets in (root's home is 0700 on Debian). Our programs
// link nothing from the build tree; what they open beside themselves (lib/vornik beside their
// folder: the pages library, the digest) is copied in the same layout.
inline QString reachable(const QString &program)
{
    static QHash<QString, QString> known;
    if (const auto it = known.constFind(program); it != known.cend())
        return *it;
    if (run({QStringLiteral("test"), QStringLiteral("-x"), program}).exitCode == 0)
        return known[program] = program;
    const QFileInfo info(program);
    const QDir open(TestSupport::openFolder());
    const QString folder = open.filePath(info.dir().dirName());
    const QString copy = QDir(folder).filePath(info.fileName());
    if (!QFile::exists(copy)) {
        QDir().mkpath(folder);
        QFile::copy(program, copy);
        QFile::copy(program + QStringLiteral(".sha256"), copy + QStringLiteral(".sha256"));
        const QString beside = info.dir().filePath(QStringLiteral("../lib/vornik"));
        if (QFileInfo(beside).isDir() && !QFileInfo::exists(open.filePath(QStringLiteral("lib/vornik"))))
            copyFolder(beside, open.filePath(QStringLiteral("lib/vornik")));
    }
    return known[program] = copy;
}

// Gives the folder to the user; false when the environment has no such user.
inline bool ownFolder(const QTemporaryDir &folder)
{
    const passwd *account = getpwnam(name);
    return account && chown(QFile::encodeName(folder.path()).constData(), account->pw_uid, account->pw_gid) == 0;
}

} // namespace TestUser

// In initTestCase: skips without the integration environment or its user.
#define VORNIK_REQUIRE_TEST_USER(folder)                                                      \
    do {                                                                                      \
        VORNIK_REQUIRE_INTEGRATION();                                                         \
        if (!TestUser::ownFolder(folder))                                                     \
            QSKIP("the integration environment could not create the test user");              \
    } while (false)
