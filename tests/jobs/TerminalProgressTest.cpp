/*
 * Checks the progress line by pointing the view at a temporary file and reading back the exact
 * bytes it wrote, once with output forced on and once with the view's own choice.
 */
#include "TerminalProgress.h"

#include <QLocale>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

QByteArray Written(std::FILE* file) {
    // The stream switches from writing to reading here, which C allows only after a flush or a
    // reposition.
    std::fflush(file);
    std::rewind(file);
    QByteArray bytes;
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, static_cast<qsizetype>(n));
    return bytes;
}

TJobStatus Status(qint64 done, qint64 total) {
    TJobStatus status;
    status.Title = QStringLiteral("Exporting to CSV");
    status.Done = done;
    status.Total = total;
    return status;
}

TEST(TerminalProgress, WritesOneLineOverItselfAndClearsItAtTheEnd) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    std::FILE* file = std::tmpfile();
    TTerminalProgress view(file);
    // A temporary file is no terminal, so the view starts disabled and must be switched on by
    // hand.
    view.Enabled = true;
    view.JobStarted(Status(0, 0));
    view.ShowProgress(Status(250, 1000));
    view.ShowProgress(Status(1000, 1000));
    view.JobEnded();
    const QByteArray text = Written(file);
    // Since the text starts with 250 of 1,000, the 0 of 0 start wrote nothing before it.
    EXPECT_TRUE(text.startsWith("\r\033[KExporting to CSV - 250 of 1,000 results (25 %)"));
    EXPECT_TRUE(text.contains("\r\033[KExporting to CSV - 1,000 of 1,000 results (100 %)"));
    EXPECT_TRUE(text.endsWith("\r\033[K"));
    EXPECT_FALSE(text.contains('\n'));
    std::fclose(file);
    // The default locale is process-wide, so later tests would otherwise format numbers with US
    // separators.
    QLocale::setDefault(QLocale::c());
}

TEST(TerminalProgress, WritesNothingWhereStandardErrorIsNoTerminal) {
    std::FILE* file = std::tmpfile();
    TTerminalProgress view(file);
    EXPECT_FALSE(view.Enabled);
    view.ShowProgress(Status(1, 2));
    view.JobEnded();
    EXPECT_TRUE(Written(file).isEmpty());
    std::fclose(file);
}

} // namespace
