/*
 * Tests how viewers for a document type are found among desktop entries, how an Exec line becomes
 * a command, and how a document is opened. Each fixture test points the desktop's search path at a
 * temporary folder, fills it through WriteEntry, then asks ViewersFor or OpenDocument.
 * ViewerCommand is tested apart, on viewers built in memory. Where a program really starts, a
 * shell script records its arguments in a file, and the test waits for that file.
 */
#include "DocumentViewers.h"
#include "EnvironmentOverride.h"
#include "ScriptFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// The user's data folder and two system ones, each with applications/, as
// the desktop's search path.
class DocumentViewers : public testing::Test {
protected:
    // The folders must exist before WriteEntry runs, since opening a file for writing does not
    // create its folder. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(Temp.isValid());
        for (const char* folder : {"home", "system1", "system2"})
            ASSERT_TRUE(QDir(Temp.path()).mkpath(QLatin1String(folder) + "/applications"));
        Env.Set("XDG_DATA_HOME", QFile::encodeName(Temp.path() + QStringLiteral("/home")));
        // A colon separates the folders, and system1 stands before system2: the tests of order and
        // of hiding rest on that.
        Env.Set("XDG_DATA_DIRS", QFile::encodeName(Temp.path() + QStringLiteral("/system1:") +
                                                   Temp.path() + QStringLiteral("/system2")));
    }

    // `folder` has to be one of the three SetUp makes. A failed ASSERT leaves only this helper, so
    // the test itself goes on. The file is closed, and so written out, when the helper returns.
    void WriteEntry(const QString& folder, const QString& id, const QByteArray& body) const {
        QFile file(Temp.path() + u'/' + folder + QStringLiteral("/applications/") + id);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(body);
    }

    // Keeps the order of the viewers, so that one comparison checks both which were found and
    // their order.
    static QStringList Ids(const std::vector<TDocumentViewer>& viewers) {
        QStringList ids;
        for (const TDocumentViewer& v : viewers)
            ids.append(v.Id);
        return ids;
    }

    // A viewer that writes the arguments it was started with, one a line,
    // beside itself.
    QString WriteRecordingViewer() const {
        const QString script = Temp.path() + QStringLiteral("/viewer with blank.sh");
        // printf repeats its format for each argument, so three arguments give three lines, and a
        // blank inside an argument does not split it.
        EXPECT_TRUE(WriteScript(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n"));
        return script;
    }

    // Waits up to 100 times 50 ms, about five seconds, for a program running on its own. If the
    // file never comes the result is empty, and the caller's comparison fails instead of hanging.
    static QByteArray WaitForFile(const QString& path) {
        for (int i = 0; i < 100 && !QFileInfo(path).isFile(); ++i)
            QThread::msleep(50);
        // The shell creates the file empty before printf fills it, so finding it is not yet
        // enough.
        QThread::msleep(50); // written whole: one printf of a few bytes
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Members are destroyed in reverse order: Env goes first, while the folder its variables name
    // still exists.
    QTemporaryDir Temp;
    TEnvironmentOverride Env;
};

TEST_F(DocumentViewers, FindsTheApplicationsThatDeclareTheType) {
    WriteEntry("system1", "org.gnome.Evince.desktop",
               "[Desktop Entry]\nType=Application\nName=Document Viewer\nExec=evince %U\n"
               "MimeType=application/postscript;application/pdf;image/tiff;\n");
    // A type of its own only in an action, a link, an entry without a
    // program, and another type are not viewers of PDF files.
    WriteEntry("system1", "action.desktop",
               "[Desktop Entry]\nType=Application\nName=A\nExec=a\nMimeType=text/plain;\n"
               "[Desktop Action pdf]\nMimeType=application/pdf;\n");
    WriteEntry("system1", "link.desktop",
               "[Desktop Entry]\nType=Link\nName=L\nURL=x\nMimeType=application/pdf;\n");
    WriteEntry("system1", "noexec.desktop",
               "[Desktop Entry]\nType=Application\nName=N\nMimeType=application/pdf;\n");
    // The wanted type is only the beginning of this one, so a search for the bare text would
    // wrongly find it.
    WriteEntry("system1", "pdfx.desktop",
               "[Desktop Entry]\nType=Application\nName=X\nExec=x\n"
               "MimeType=application/pdf-x;\n");
    WriteEntry("system2", "okular.desktop",
               "[Desktop Entry]\nType=Application\nName=Okular\nExec=okular %U\n"
               "MimeType=application/pdf;\n");
    // No semicolon ends this list; its last type has to count all the same.
    WriteEntry("home", "zathura.desktop",
               "[Desktop Entry]\nType=Application\nName=Zathura\nExec=zathura %f\n"
               "MimeType=application/pdf\n");

    const std::vector<TDocumentViewer> viewers = ViewersFor(QStringLiteral("application/pdf"));
    // The user's own first, then the system's folders in their order.
    EXPECT_EQ(Ids(viewers), (QStringList{QStringLiteral("zathura.desktop"),
                                         QStringLiteral("org.gnome.Evince.desktop"),
                                         QStringLiteral("okular.desktop")}));
    // The EXPECT above does not stop the test, so the size is asserted before viewers[1] is read.
    ASSERT_EQ(viewers.size(), 3u);
    EXPECT_EQ(viewers[1].Name, QStringLiteral("Document Viewer"));
    EXPECT_EQ(viewers[1].Exec, QStringLiteral("evince %U"));
    EXPECT_TRUE(ViewersFor(QStringLiteral("image/x-none")).empty());
}

TEST_F(DocumentViewers, AnEntryOfAnEarlierFolderHidesTheLaterOnes) {
    const QByteArray okular = "[Desktop Entry]\nType=Application\nName=Okular\nExec=okular %U\n"
                              "MimeType=application/pdf;\n";
    WriteEntry("system2", "okular.desktop", okular);
    // The added line still belongs to the [Desktop Entry] group, as no other group follows it. The
    // entry in system1 then hides the usable one of the same name in system2.
    WriteEntry("system1", "okular.desktop", okular + "Hidden=true\n");
    WriteEntry("home", "evince.desktop",
               "[Desktop Entry]\nType=Application\nName=Evince\nExec=evince\nHidden=true\n"
               "MimeType=application/pdf;\n");
    WriteEntry("system2", "evince.desktop",
               "[Desktop Entry]\nType=Application\nName=Evince\nExec=evince\n"
               "MimeType=application/pdf;\n");
    EXPECT_TRUE(ViewersFor(QStringLiteral("application/pdf")).empty());
}

// %u and %U take the file as a URL, %f and %F as a plain path.
TEST(DocumentViewerCommand, FillsTheFieldCodesOfTheExecLine) {
    // The blank and the # make path and URL differ: they become %20 and %23 in the URL.
    const QString file = QStringLiteral("/home/a b/Guide #1.pdf");
    const QString url = QStringLiteral("file:///home/a%20b/Guide%20%231.pdf");
    const struct {
        const char* exec;
        QStringList command;
    } cases[] = {
        {"evince %U", {QStringLiteral("evince"), url}},
        {"okular --unique %u", {QStringLiteral("okular"), QStringLiteral("--unique"), url}},
        {"zathura %f", {QStringLiteral("zathura"), file}},
        {"mupdf %F", {QStringLiteral("mupdf"), file}},
        // No field code: the file goes last all the same.
        {"xpdf -fullscreen", {QStringLiteral("xpdf"), QStringLiteral("-fullscreen"), file}},
        // Quoting: blanks kept, backslash escapes inside the quotes, an
        // empty quoted argument, %% a percent sign; %i, %c, %k filled or gone.
        {"\"/opt/My Viewer/view\" \"say \\\"hi\\\" \\$HOME\" \"\" 100%% %i --name %c %k %f",
         {QStringLiteral("/opt/My Viewer/view"), QStringLiteral("say \"hi\" $HOME"), QString(),
          QStringLiteral("100%"), QStringLiteral("--name"), QStringLiteral("Viewer"),
          QStringLiteral("/usr/share/applications/v.desktop"), file}},
        // A file code inside an argument.
        {"view --file=%f", {QStringLiteral("view"), QStringLiteral("--file=") + file}},
    };
    for (const auto& c : cases) {
        // The name "Viewer" is what %c gives and the last field, the entry's own path, what %k
        // gives. There is no icon here, so %i leaves no argument behind.
        const TDocumentViewer viewer{QStringLiteral("v.desktop"), QStringLiteral("Viewer"),
                                     QString::fromUtf8(c.exec),
                                     QStringLiteral("/usr/share/applications/v.desktop")};
        EXPECT_EQ(ViewerCommand(viewer, file), c.command) << c.exec;
    }
}

// SetUp leaves the three folders without entries, so no viewer can be found.
TEST_F(DocumentViewers, WithoutAViewerNothingStarts) {
    const QString guide = Temp.path() + QStringLiteral("/guide.pdf");
    EXPECT_EQ(OpenDocument(guide, QStringLiteral("application/pdf")), TOpenDocument::NoViewer);
}

// The test platform has no desktop opener, as a system without xdg-open:
// the viewer's own entry starts it, with the file.
TEST_F(DocumentViewers, WithoutTheDesktopsOpenerTheViewerStartsItself) {
    const QString script = WriteRecordingViewer();
    QString exec = script;
    // Backslashes are doubled first. The other way round, the backslash put before a quote would
    // be doubled too, and the quote would end the argument early.
    exec.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    WriteEntry("system2", "recorder.desktop",
               "[Desktop Entry]\nType=Application\nName=Recorder\nExec=\"" + exec.toUtf8() +
                   "\" --page 1 %f\nMimeType=application/pdf;\n");
    // The blank in the name shows whether %f stays one argument: split, it would give four
    // recorded lines instead of three.
    const QString guide = Temp.path() + QStringLiteral("/User Guide.pdf");
    EXPECT_EQ(OpenDocument(guide, QStringLiteral("application/pdf")), TOpenDocument::Opened);
    EXPECT_EQ(WaitForFile(script + QStringLiteral(".args")),
              "--page\n1\n" + QFile::encodeName(guide) + "\n");
}

// The entry is complete and declares the type, so a viewer is found; only its program is missing.
// That has to be told apart from NoViewer.
TEST_F(DocumentViewers, AViewerThatCannotStartFails) {
    WriteEntry(
        "home", "gone.desktop",
        "[Desktop Entry]\nType=Application\nName=Gone\nExec=" + QFile::encodeName(Temp.path()) +
            "/no-such-viewer %f\n" + "MimeType=application/pdf;\n");
    EXPECT_EQ(
        OpenDocument(Temp.path() + QStringLiteral("/guide.pdf"), QStringLiteral("application/pdf")),
        TOpenDocument::Failed);
}

} // namespace
