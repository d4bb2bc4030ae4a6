// The package's files as a software centre and a desktop read them: the
// component installed into a temporary prefix and composed into a catalog
// by AppStream's own generator, which drops a component it cannot show,
// then the icons and the screenshots it names checked against what this
// build made.
#include "RunTool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

const QString AppId = QStringLiteral("io.github.telvo.Desk");
constexpr int ToolTimeoutMs = 120000;

// The package's component, installed once for every case.
class SoftwareCentre : public testing::Test {
protected:
    static void SetUpTestSuite() {
        Temp = new QTemporaryDir;
        Root = Temp->path() + QStringLiteral("/root");
        Install = RunTool(QStringLiteral(TELVO_CMAKE_COMMAND),
                          {QStringLiteral("--install"), QStringLiteral(TELVO_BUILD_DIR),
                           QStringLiteral("--component"), QStringLiteral("telvo-package"),
                           QStringLiteral("--prefix"), Root + QStringLiteral("/usr")},
                          ToolTimeoutMs);
    }
    static void TearDownTestSuite() {
        delete Temp;
        Temp = nullptr;
    }
    void SetUp() override { ASSERT_EQ(Install.ExitCode, 0) << Install.Out.toStdString(); }

    static QString Usr(const QString& relative) {
        return Root + QStringLiteral("/usr/") + relative;
    }

    static QTemporaryDir* Temp;
    static QString Root;
    static TRun Install;
};

QTemporaryDir* SoftwareCentre::Temp = nullptr;
QString SoftwareCentre::Root;
TRun SoftwareCentre::Install;

TEST_F(SoftwareCentre, ComposeAcceptsTheComponentWithoutAWarning) {
    const QString appstreamcli = QStandardPaths::findExecutable(QStringLiteral("appstreamcli"));
    ASSERT_FALSE(appstreamcli.isEmpty()) << "appstreamcli is missing (scripts/install-deps)";
    const QString out = Temp->path() + QStringLiteral("/catalog");
    const TRun compose =
        RunTool(appstreamcli,
                {QStringLiteral("compose"), QStringLiteral("--no-net"),
                 QStringLiteral("--no-color"), QStringLiteral("--print-report=full"),
                 QStringLiteral("--origin=telvo"), QStringLiteral("--result-root=") + out, Root},
                ToolTimeoutMs);
    ASSERT_EQ(compose.ExitCode, 0) << compose.Out.toStdString();
    ASSERT_FALSE(compose.Out.contains(QStringLiteral("compose' is not a known command")))
        << "appstreamcli has no compose: appstream-compose is missing";
    // Errors drop the component; warnings are what a software centre
    // shows badly or not at all (a missing screenshot, a bad link).
    static const QRegularExpression errorOrWarning(QStringLiteral("^\\s*[EW]: "),
                                                   QRegularExpression::MultilineOption);
    EXPECT_FALSE(compose.Out.contains(errorOrWarning)) << compose.Out.toStdString();

    // The catalog holds the component, with the icons a centre shows: at
    // least 64 pixels, which the generator takes from the package's own.
    const QString icons = out + QStringLiteral("/usr/share/swcatalog/icons/telvo/");
    for (const char* size : {"64x64", "128x128"}) {
        const QString icon = icons + QLatin1String(size) + u'/' + AppId + QStringLiteral(".png");
        EXPECT_TRUE(QFileInfo(icon).isFile()) << icon.toStdString();
    }
    const TRun catalog = RunTool(
        QStringLiteral("gzip"),
        {QStringLiteral("-dc"), out + QStringLiteral("/usr/share/swcatalog/xml/telvo.xml.gz")},
        ToolTimeoutMs);
    ASSERT_EQ(catalog.ExitCode, 0) << catalog.Out.toStdString();
    EXPECT_TRUE(catalog.Out.contains(QStringLiteral("<id>") + AppId + QStringLiteral("</id>")));
    EXPECT_TRUE(catalog.Out.contains(QStringLiteral("<screenshots>")));
}

TEST_F(SoftwareCentre, IconsAtEverySizeAndScalable) {
    for (int size : {48, 64, 128, 256}) {
        const QString icon =
            Usr(QStringLiteral("share/icons/hicolor/%1x%1/apps/").arg(size) + AppId + ".png");
        QImageReader reader(icon);
        EXPECT_EQ(reader.format(), "png") << icon.toStdString();
        EXPECT_EQ(reader.size(), QSize(size, size)) << icon.toStdString();
    }
    // The scalable icon: an SVG document with a square view box.
    QFile svg(Usr(QStringLiteral("share/icons/hicolor/scalable/apps/") + AppId + ".svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly)) << svg.fileName().toStdString();
    QXmlStreamReader xml(&svg);
    ASSERT_TRUE(xml.readNextStartElement());
    EXPECT_EQ(xml.name(), QStringLiteral("svg"));
    EXPECT_EQ(xml.attributes().value(QStringLiteral("viewBox")), QStringLiteral("0 0 64 64"));
    while (!xml.atEnd())
        xml.readNext();
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
}

// Every screenshot the metainfo names is one this build made, at the size
// the metainfo gives, with a caption; the links and the releases say
// something.
TEST_F(SoftwareCentre, MetainfoNamesTheBuildsScreenshots) {
    QFile file(Usr(QStringLiteral("share/metainfo/") + AppId + ".metainfo.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QStringList urls;
    int screenshots = 0;
    int captions = 0;
    int releases = 0;
    int releaseDescriptions = 0;
    bool inRelease = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement() && xml.name() == QStringLiteral("release"))
            inRelease = false;
        if (!xml.isStartElement())
            continue;
        const bool english = !xml.attributes().hasAttribute(QStringLiteral("xml:lang"));
        if (xml.name() == QStringLiteral("url")) {
            urls.append(xml.attributes().value(QStringLiteral("type")).toString());
        } else if (xml.name() == QStringLiteral("screenshot")) {
            ++screenshots;
        } else if (xml.name() == QStringLiteral("caption") && english) {
            ++captions;
        } else if (xml.name() == QStringLiteral("release")) {
            ++releases;
            inRelease = true;
        } else if (xml.name() == QStringLiteral("description") && inRelease) {
            ++releaseDescriptions;
        } else if (xml.name() == QStringLiteral("image")) {
            const int width = xml.attributes().value(QStringLiteral("width")).toInt();
            const int height = xml.attributes().value(QStringLiteral("height")).toInt();
            const QUrl url(xml.readElementText());
            EXPECT_EQ(url.scheme(), QStringLiteral("https")) << url.toString().toStdString();
            const QString picture = QStringLiteral(TELVO_SCREENSHOT_FOLDER "/") + url.fileName();
            EXPECT_EQ(QImageReader(picture).size(), QSize(width, height)) << picture.toStdString();
        }
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(screenshots, 2);
    EXPECT_EQ(captions, screenshots);
    EXPECT_GE(releases, 2);
    EXPECT_EQ(releaseDescriptions, releases);
    for (const char* type : {"homepage", "bugtracker"})
        EXPECT_TRUE(urls.contains(QLatin1String(type))) << type;
}

} // namespace
