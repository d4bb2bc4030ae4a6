// The Debian package as a user meets it: built by CPack from this build's
// programs, its contents and metadata checked, unpacked into a temporary
// root and started from there by a user who cannot write the program's
// folder, with a home folder of its own.
#include "RunTool.h"
#include "WindowBeacon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Names the desktop entry, icons and metainfo, both in the package listing and again in the
// unpacked tree.
const QString AppId = QStringLiteral("io.github.telvo.Desk");
// Goes into BeaconName together with the user id. If the program starts under another caption, the
// start loop polls a socket that nobody listens on and times out.
const QString DefaultCaption = QStringLiteral("VEXA Health Desk");
// Counts only the 200 ms pauses between tries, so it allows 60000 / 200 = 300 tries. Time spent
// waiting inside WindowAnswers comes on top.
constexpr int StartTimeoutMs = 60000;

// Works without root too: there the test passes its own user and group, which an owner may set on
// their own folder.
bool Chown(const QString& path, uid_t uid, gid_t gid) {
    return ::chown(QFile::encodeName(path).constData(), uid, gid) == 0;
}

// Gives 0 when the path cannot be read, so a missing file fails the comparisons with 0700 and 0600
// instead of passing unnoticed.
mode_t Mode(const QString& path) {
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    // Drops the file type and keeps the permission, setuid, setgid and sticky bits: 0100600
    // becomes 0600.
    return st.st_mode & 07777;
}

// A failed stat leaves the zeroed struct, so a missing file reads as owned by root. The test
// compares with a uid that is not 0, so that still shows as a mismatch.
uid_t Owner(const QString& path) {
    struct stat st = {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_uid;
}

// The window answers its beacon only from the running message loop.
bool WindowAnswers(const QString& socketPath) {
    // Each try opens a connection of its own. Any step that times out means "not yet", and the
    // caller tries again.
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(1000))
        return false;
    socket.write("ACTIVATE\n");
    socket.waitForBytesWritten(1000);
    if (!socket.waitForReadyRead(2000))
        return false;
    // The whole line must match: a reply cut short before its newline counts as no answer.
    return socket.readLine(16) == "OK\n";
}

// Each stage feeds the next: build, list, read the fields, unpack, start, then look at what the
// program left in its home. ASSERT guards what later stages need, while EXPECT lets the remaining
// checks run and report as well.
TEST(DebianPackage, InstallsAndStartsForAUserWhoCannotWriteTheProgramFolder) {
    const QString dpkgDeb = QStandardPaths::findExecutable(QStringLiteral("dpkg-deb"));
    if (dpkgDeb.isEmpty())
        GTEST_SKIP() << "dpkg-deb is missing: the package cannot be built or read here";

    // Holds the built package, the unpacked root and the home folder, and removes them all at the
    // end. It is declared before the process, so it outlives it.
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    // Others must reach the unpacked program and the home folder below.
    ASSERT_TRUE(QFile::setPermissions(
        work.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                         QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));

    // Built from the programs of this build.
    const QString out = work.path() + QStringLiteral("/out");
    const TRun cpack =
        RunTool(QStringLiteral(TELVO_CPACK_COMMAND),
                {QStringLiteral("--config"), QStringLiteral(TELVO_BUILD_DIR "/CPackConfig.cmake"),
                 QStringLiteral("-B"), out});
    ASSERT_EQ(cpack.ExitCode, 0) << cpack.Out.toStdString();
    // The pattern leaves the version open. The folder is new for this run, so exactly one match
    // means CPack made one package.
    const QStringList debs = QDir(out).entryList({QStringLiteral("telvo_*_amd64.deb")});
    ASSERT_EQ(debs.size(), 1) << cpack.Out.toStdString();
    const QString deb = out + u'/' + debs.first();

    const TRun contents = RunTool(dpkgDeb, {QStringLiteral("--contents"), deb});
    ASSERT_EQ(contents.ExitCode, 0) << contents.Out.toStdString();
    // The listing ends each line with the path, so the space before and the newline after it
    // demand the whole path: "./usr/bin/telvo" is not satisfied by a longer name that begins the
    // same way.
    for (const QString& file :
         {QStringLiteral("./usr/bin/telvo"), QStringLiteral("./usr/share/telvo/UserGuide.pdf"),
          QStringLiteral("./usr/share/telvo/data/TELVOTemplate.xlsx"),
          QStringLiteral("./usr/share/telvo/Image/VexaLogo.ico"),
          QStringLiteral("./usr/share/telvo/1031/telvo.txt"),
          QStringLiteral("./usr/share/telvo/1045/telvo.txt"),
          QStringLiteral("./usr/share/applications/") + AppId + QStringLiteral(".desktop"),
          QStringLiteral("./usr/share/icons/hicolor/48x48/apps/") + AppId + QStringLiteral(".png"),
          QStringLiteral("./usr/share/icons/hicolor/256x256/apps/") + AppId +
              QStringLiteral(".png"),
          QStringLiteral("./usr/share/icons/hicolor/scalable/apps/") + AppId +
              QStringLiteral(".svg"),
          QStringLiteral("./usr/share/metainfo/") + AppId + QStringLiteral(".metainfo.xml"),
          QStringLiteral("./usr/lib/udev/rules.d/70-telvo-meter.rules"),
          QStringLiteral("./usr/share/bash-completion/completions/telvo"),
          QStringLiteral("./usr/share/doc/telvo/copyright")})
        EXPECT_TRUE(contents.Out.contains(u' ' + file + u'\n')) << file.toStdString();
    // Nothing of a portable folder's data comes with it.
    EXPECT_FALSE(contents.Out.contains(QStringLiteral("VEXADATA")));
    EXPECT_FALSE(contents.Out.contains(QStringLiteral("TELVO.INI")));

    // A package for the release it was built on: the release in its version,
    // and the engine's current library, which each release names alike.
    QString release;
    // The key with its equals sign is 11 characters, so VERSION_ID="13" gives 13 once the quotes
    // are gone. A system without that line leaves the release empty, and the version check is
    // passed over.
    QFile osRelease(QStringLiteral("/etc/os-release"));
    if (osRelease.open(QIODevice::ReadOnly))
        for (const QByteArray& line : osRelease.readAll().split('\n'))
            if (line.startsWith("VERSION_ID="))
                release = QString::fromLatin1(line.mid(11)).remove(u'"');
    const TRun version =
        RunTool(dpkgDeb, {QStringLiteral("--field"), deb, QStringLiteral("Version")});
    if (!release.isEmpty()) {
        // With release 13 the version must end in "~deb13". Debian sorts a tilde before the end of
        // a version, so such a package ranks below the same version without the suffix.
        EXPECT_TRUE(version.Out.trimmed().endsWith(QStringLiteral("~deb") + release))
            << version.Out.toStdString();
    }

    // Dependencies found from the linked libraries.
    const TRun depends =
        RunTool(dpkgDeb, {QStringLiteral("--field"), deb, QStringLiteral("Depends")});
    // Matches parts of names, because the field also carries version bounds and a release may add
    // to a name: "libzip" fits whichever number follows it.
    for (const char* library : {"libqt6widgets6", "libqt6serialport6", "libsqlcipher1", "libzip"})
        EXPECT_TRUE(depends.Out.contains(QLatin1String(library))) << depends.Out.toStdString();
    // Qt's own dialog texts in the user's language.
    const TRun recommends =
        RunTool(dpkgDeb, {QStringLiteral("--field"), deb, QStringLiteral("Recommends")});
    EXPECT_TRUE(recommends.Out.contains(QLatin1String("qt6-translations-l10n")))
        << recommends.Out.toStdString();
    // Help > Content: the desktop's opener, and a viewer for the guide.
    EXPECT_TRUE(recommends.Out.contains(QLatin1String("xdg-utils")))
        << recommends.Out.toStdString();
    const TRun suggests =
        RunTool(dpkgDeb, {QStringLiteral("--field"), deb, QStringLiteral("Suggests")});
    EXPECT_TRUE(suggests.Out.contains(QLatin1String("pdf-viewer"))) << suggests.Out.toStdString();

    const QString root = work.path() + QStringLiteral("/root");
    // Only unpacks the files: no installation scripts run and the system's package database stays
    // untouched, so root is not needed.
    const TRun extract = RunTool(dpkgDeb, {QStringLiteral("--extract"), deb, root});
    ASSERT_EQ(extract.ExitCode, 0) << extract.Out.toStdString();

    const QString metainfo =
        root + QStringLiteral("/usr/share/metainfo/") + AppId + QStringLiteral(".metainfo.xml");
    const TRun appstream =
        RunTool(QStringLiteral("appstreamcli"),
                {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo});
    EXPECT_EQ(appstream.ExitCode, 0) << appstream.Out.toStdString();
    const QString entry =
        root + QStringLiteral("/usr/share/applications/") + AppId + QStringLiteral(".desktop");
    const TRun desktop = RunTool(QStringLiteral("desktop-file-validate"), {entry});
    EXPECT_EQ(desktop.ExitCode, 0) << desktop.Out.toStdString();
    // The validator can print warnings and still exit with 0, so silence is demanded as well.
    EXPECT_TRUE(desktop.Out.isEmpty()) << desktop.Out.toStdString();

    // The user: nobody when this runs as root, so the program's folder is
    // not writable; otherwise this user, who does not own /usr either.
    uid_t uid = ::getuid();
    gid_t gid = ::getgid();
    if (uid == 0) {
        // The entry lies in storage the C library owns and may reuse, so its two ids are copied
        // out at once.
        const passwd* nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
    }
    const QString home = work.path() + QStringLiteral("/home");
    // The home folder comes first because the others lie in it. Each is handed to the user after
    // it is made, since this process creates it; the runtime folder must be private to its owner
    // by the XDG rules.
    for (const QString& folder :
         {home, home + QStringLiteral("/tmp"), home + QStringLiteral("/run")}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(Chown(folder, uid, gid));
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }
    const QString program = root + QStringLiteral("/usr/bin/telvo");
    const QString bin = root + QStringLiteral("/usr/bin");

    QProcess telvo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    // Decides where the beacon's socket is looked for below; the two paths must stay in step.
    env.insert(QStringLiteral("TMPDIR"), home + QStringLiteral("/tmp"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Either variable, if inherited, would take precedence over HOME and lead the program away
    // from the folder checked at the end.
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    telvo.setProcessEnvironment(env);
    telvo.setProcessChannelMode(QProcess::MergedChannels);
    // setpriv replaces itself with the program, so the state and signals of this QProcess concern
    // the program itself. Clearing the groups drops those inherited from root.
    if (uid != ::getuid())
        telvo.start(QStringLiteral("setpriv"),
                    {QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(gid),
                     QStringLiteral("--clear-groups"), QStringLiteral("--"), program});
    else
        telvo.start(program, {});
    ASSERT_TRUE(telvo.waitForStarted());

    const QString beacon = home + QStringLiteral("/tmp/") + BeaconName(DefaultCaption, uid);
    bool answered = false;
    for (int waited = 0; waited < StartTimeoutMs && !answered; waited += 200) {
        // A program that has already exited will not answer, so the loop ends without waiting out
        // the limit.
        if (telvo.state() != QProcess::Running)
            break;
        answered = WindowAnswers(beacon);
        if (!answered)
            QThread::msleep(200);
    }
    // Taken before terminate, after which it would no longer tell whether the program had stayed
    // up by itself.
    const bool running = telvo.state() == QProcess::Running;
    telvo.terminate();
    // Asks first and kills after 10 seconds. Either way the process has ended before its output
    // and files are read.
    if (!telvo.waitForFinished(10000)) {
        telvo.kill();
        telvo.waitForFinished();
    }
    const std::string output = telvo.readAll().toStdString();
    EXPECT_TRUE(answered) << "the window did not come up\n" << output;
    EXPECT_TRUE(running) << output;

    // Follows from HOME with XDG_DATA_HOME unset, whose default is .local/share.
    const QString data = home + QStringLiteral("/.local/share/telvo/VEXADATA/Data");
    EXPECT_TRUE(QFileInfo(data + QStringLiteral("/TELVIOData1.dat")).isFile());
    EXPECT_TRUE(QFileInfo(data + QStringLiteral("/TELVO.dbg")).isFile());
    EXPECT_EQ(Mode(data), 0700u);
    EXPECT_EQ(Mode(data + QStringLiteral("/TELVIOData1.key")), 0600u);
    EXPECT_EQ(Owner(data + QStringLiteral("/TELVIOData1.dat")), uid);
    // Hidden entries are listed too, so any file the program left beside itself, even a dot file,
    // breaks the match.
    EXPECT_EQ(QDir(bin).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("telvo")});
}

} // namespace
