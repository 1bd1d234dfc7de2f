// Helpers shared by the tests: fixture paths, the integration environment's verdict, and
// running a child process to completion.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace TestSupport {

// Absolute path of a file or folder under tests/fixtures.
QString fixture(const QString &relative);
// A folder of this test process's own that every user may enter and read (mode 0755), for what
// a test hands to another user; removed when the test ends. Empty when it cannot be made.
QString openFolder();

// Why integration tests cannot run here (not root, no udisksd …), or nothing when they can.
std::optional<QString> integrationUnavailable();

struct ProcessResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program to completion (at most timeoutMs); a program that cannot start gives exitCode -1.
ProcessResult run(const QString &program, const QStringList &arguments, int timeoutMs = 60000);
ProcessResult runWithInput(const QString &program, const QStringList &arguments, const QByteArray &input,
                           int timeoutMs = 60000);

} // namespace TestSupport

// Skips the current test function (or the whole test case in initTestCase) when the
// integration environment is missing.
#define VORNIK_REQUIRE_INTEGRATION()                                                  \
    do {                                                                              \
        if (const auto why = TestSupport::integrationUnavailable())                   \
            QSKIP(qPrintable(*why));                                                  \
    } while (false)
