/*
 * Runs a Python script as a child process for each call and turns a failed run into a GoogleTest
 * failure. Both public functions go through RunProbe, which hands back the child's standard output
 * only after a normal exit with code 0.
 */
#include "WorkbookProbe.h"

#include <QJsonDocument>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

constexpr int ProbeTimeoutMs = 60000;

bool RunProbe(const QStringList& arguments, QByteArray& output) {
    QProcess process;
    process.start(QStringLiteral(TELVO_PYTHON3),
                  QStringList{QStringLiteral(TELVO_WORKBOOK_PROBE)} + arguments);
    // The wait also gives false when the program could not be started, and the exit code means
    // something only after a normal exit.
    if (!process.waitForFinished(ProbeTimeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        ADD_FAILURE() << "openpyxl probe " << arguments.join(u' ').toStdString()
                      << " failed: " << process.errorString().toStdString() << "\n"
                      << process.readAllStandardError().toStdString();
        return false;
    }
    output = process.readAllStandardOutput();
    return true;
}

} // namespace

QJsonObject DumpWorkbook(const QString& path) {
    QByteArray output;
    if (!RunProbe({QStringLiteral("dump"), path}, output))
        return {};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(output, &error);
    // Text that does not parse gives a null document, so this catches it as well as a top-level
    // array.
    if (!doc.isObject()) {
        ADD_FAILURE() << "openpyxl probe printed no JSON: " << error.errorString().toStdString();
        return {};
    }
    return doc.object();
}

bool MakeOpenpyxlFixture(const QString& path) {
    QByteArray output;
    return RunProbe({QStringLiteral("fixture"), path}, output);
}
