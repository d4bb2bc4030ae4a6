/*
 * Language files are written to a temporary application folder, and the storage scans them into a
 * list of languages. A manager then selects one by its index, and TranslateText looks texts up in
 * it. TranslateText takes no manager argument: it uses the one installed through
 * SetLanguageManager, which is shared by the whole process. A test that installs its own manager
 * must therefore set null again before that manager is destroyed. The cases cover which files
 * count as a language, and which lines yield a translation instead of falling back to the text
 * passed in.
 */
#include "Translation.h"
#include "Settings.h"
#include "TempAppFolder.h"

#include <QDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The language file the storage looks for: the executable's name + ".txt".
QString LangFile(const char* folder) {
    return QString::fromLatin1(folder) + QStringLiteral("/telvo.txt");
}

// Nine files are written and just two may survive the scan. The others each break one condition,
// so a folder that wrongly gets through shows up in the count.
TEST(LanguageScan, KeepsOnlyQualifyingFiles) {
    TTempAppFolder app;
    app.WriteFile(LangFile("1033"), "!LanguageID=1033\n!LanguageName=English\n"
                                    "!TranslationAuthor=Ann\n!TranslationAuthorEmail=ann@x.org\n"
                                    "!TranslationDefaultFont=Arial,-11\nNo Records!=None\n");
    // This file starts with a UTF-8 byte order mark and ends its lines with CR LF. The mark must
    // not hide the header, and the CR must not end up in the language name.
    app.WriteFile(LangFile("2052"), "\xEF\xBB\xBF!LanguageID=2052\r\n!LanguageName=中文\r\n");
    // The second line would be a valid header, but the first lacks the "!", and that is enough to
    // refuse the file.
    app.WriteFile(LangFile("a_noheader"), "LanguageID=7\n!LanguageID=7\n");
    app.WriteFile(LangFile("b_notnumber"), "!LanguageID=abc\n");
    app.WriteFile(LangFile("c_zero"), "!LanguageID=0\n");
    app.WriteFile(LangFile("d_empty"), "");
    // The length is given because the array holds a zero byte, at which a plain C string would
    // end. The header line takes 14 bytes and the binary tail 4, so the header is valid and the
    // tail is what disqualifies the file.
    app.WriteFile(LangFile("e_binary"), QByteArray("!LanguageID=5\n\0\x01\x02\xff", 18));
    app.WriteFile(QStringLiteral("f_othername/other.txt"), "!LanguageID=9\n");
    app.WriteFile(QStringLiteral("telvo.txt"), "!LanguageID=11\n"); // not in a sub-folder

    TLangFileStorage storage;
    EXPECT_EQ(storage.LanguageCount(), 3); // the designed list until detection runs
    storage.SetAutoDetect(true);
    // The path has a trailing slash here and none in the other tests; both forms must work.
    storage.SetLanguagePath(app.Dir() + u'/');

    ASSERT_EQ(storage.LanguageCount(), 2);
    const TLanguageItem& first = storage.Languages()[0];
    EXPECT_EQ(first.LanguageID, 1033);
    EXPECT_EQ(first.LanguageName, QStringLiteral("English"));
    EXPECT_EQ(first.TranslationAuthor, QStringLiteral("Ann"));
    EXPECT_EQ(first.TranslationAuthorEmail, QStringLiteral("ann@x.org"));
    EXPECT_EQ(first.DefaultFont, QStringLiteral("Arial,-11"));
    EXPECT_EQ(storage.Languages()[1].LanguageID, 2052);
    EXPECT_EQ(storage.Languages()[1].LanguageName, QStringLiteral("中文"));
    // Detection fills the list but selects nothing; -1 stands for no current language.
    EXPECT_EQ(storage.CurrentLanguageIndex(), -1);
}

// Detection that finds nothing must replace the three designed entries, not leave them standing.
TEST(LanguageScan, NoFoldersGivesAnEmptyList) {
    TTempAppFolder app(false);
    TLangFileStorage storage;
    storage.SetAutoDetect(true);
    storage.SetLanguagePath(app.Dir());
    EXPECT_EQ(storage.LanguageCount(), 0);
}

// Members are destroyed in reverse order, so the manager goes before the storage it points to.
// TearDown runs earlier still and uninstalls the manager while it exists.
class TranslateTextTest : public testing::Test {
protected:
    void SetUp() override {
        app.WriteFile(LangFile("2052"), "!LanguageID=2052\nNo Records!=没有记录\nEmpty=\n"
                                        "a=b=c\nWarning=警告\n");
        storage.SetAutoDetect(true);
        storage.SetLanguagePath(app.Dir());
        SetLanguageManager(&manager);
    }
    void TearDown() override { SetLanguageManager(nullptr); }

    TTempAppFolder app;
    TLangFileStorage storage;
    TLangManager manager{&storage};
};

TEST_F(TranslateTextTest, NoCurrentLanguageShowsTextAsWritten) {
    EXPECT_EQ(TranslateText(QStringLiteral("No Records!")), QStringLiteral("No Records!"));
    EXPECT_EQ(storage.CurrentLanguageIndex(), -1);
}

TEST_F(TranslateTextTest, CurrentLanguageTranslatesAndFallsBack) {
    // The folder holds one language file, so index 0 is the 2052 entry.
    manager.SetCurrentLanguageIndex(0);
    const struct {
        const char* text;
        QString expected;
    } cases[] = {
        {"No Records!", QStringLiteral("没有记录")},
        {"Warning", QStringLiteral("警告")},
        {"a", QStringLiteral("b=c")},                       // name ends at the first "="
        {"Empty", QStringLiteral("Empty")},                 // an empty value falls back
        {"Missing text", QStringLiteral("Missing text")},   // no entry falls back
        {"No Records! 3", QStringLiteral("No Records! 3")}, // looked up as a whole
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranslateText(QString::fromUtf8(c.text)), c.expected) << c.text;
    EXPECT_EQ(storage.CurrentLanguageIndex(), 0);

    // Going back to -1 must switch translation off again, even for a text that was translated a
    // moment ago.
    manager.SetCurrentLanguageIndex(-1);
    EXPECT_EQ(TranslateText(QStringLiteral("Warning")), QStringLiteral("Warning"));
}

TEST(TranslateTextNoManager, ReturnsTheText) {
    // Set here explicitly so that the result does not depend on which test ran before.
    SetLanguageManager(nullptr);
    EXPECT_EQ(TranslateText(QStringLiteral("Download")), QStringLiteral("Download"));
}

} // namespace

namespace {

// One language file with every kind of broken line a translator or an
// editor produces: each costs only its own text, which then shows in
// English, and the lines around it still translate.
TEST(LanguageFileLines, BrokenLinesAreSkipped) {
    TTempAppFolder app;
    QByteArray file = "\xEF\xBB\xBF!LanguageID=1031\r\n!LanguageName=Deutsch\r\n";
    file += "Download=Herunterladen\r\n";
    file += "No equals sign here\r\n";
    file += "Exit=\r\n";                              // empty value
    file += "Clear Data=Daten %1 l\xC3\xB6schen\r\n"; // stray placeholder
    // The name has %1 and %2 but the value only %1. Filling in two arguments would lose one, so
    // the entry is not used.
    file += "Page %1 of %2=Seite %1\r\n";             // a placeholder dropped
    file += "Export Excel=" + QByteArray(100 * 1024, 'x') + "\r\n";
    // The literal is split because "e" is a hex digit: written in one piece, the escape would run
    // on past DF.
    file += "Close=Schlie\xDF"
            "en\r\n";                                   // Latin-1, not UTF-8
    // The file holds backslash sequences, not real line breaks. They are decoded in the name as
    // well as in the value, so a lookup with a real CR LF finds the entry.
    file += "Two lines\\r\\nhere=Zwei\\r\\nZeilen\r\n"; // line breaks written out
    // An escaped "=" does not end the name. The split comes at the first bare one, and both halves
    // lose their backslash.
    file += "1 mmol/L \\= 38.67 mg/dL=1 mmol/l \\= 38,67 mg/dl\r\n";
    file += "%1 to %2=%2 bis %1\r\n"; // order may change
    file += "Warning=Warnung";        // no line end at all
    app.WriteFile(LangFile("1031"), file);

    TLangFileStorage storage;
    storage.SetAutoDetect(true);
    storage.SetLanguagePath(app.Dir());
    ASSERT_EQ(storage.LanguageCount(), 1);
    EXPECT_EQ(storage.Languages()[0].LanguageName, QStringLiteral("Deutsch"));
    TLangManager manager(&storage);
    SetLanguageManager(&manager);
    manager.SetCurrentLanguageIndex(0);
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"Download", "Herunterladen"},
        {"No equals sign here", "No equals sign here"},
        {"Exit", "Exit"},
        {"Clear Data", "Clear Data"},
        {"Page %1 of %2", "Page %1 of %2"},
        {"Export Excel", "Export Excel"},
        {"Close", "Close"},
        {"Two lines\r\nhere", "Zwei\r\nZeilen"},
        {"1 mmol/L = 38.67 mg/dL", "1 mmol/l = 38,67 mg/dl"},
        {"%1 to %2", "%2 bis %1"},
        {"Warning", "Warnung"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranslateText(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected))
            << c.text;
    // The manager is a local variable, so it has to be uninstalled before the function returns.
    SetLanguageManager(nullptr);
}

TEST(LanguageScan, SkipsLinkedFoldersAndFilesThatAreNoPlainFiles) {
    TTempAppFolder app;
    app.WriteFile(LangFile("1031"), "!LanguageID=1031\n!LanguageName=Deutsch\n");
    // A valid file, but one level too deep for the scan to find directly. It could get into the
    // list only through the link made below.
    app.WriteFile(LangFile("elsewhere/1036"), "!LanguageID=1036\n!LanguageName=Fran\xC3\xA7"
                                              "ais\n");
    // A folder that links elsewhere, a FIFO (whose reading would wait for a
    // writer for ever) and a language file that is a folder.
    ASSERT_EQ(::symlink(app.Path(QStringLiteral("elsewhere/1036")).toLocal8Bit().constData(),
                        app.Path(QStringLiteral("1036")).toLocal8Bit().constData()),
              0);
    // mkfifo does not create missing folders, so the parent has to exist first.
    QDir(app.Dir()).mkpath(QStringLiteral("1040"));
    ASSERT_EQ(::mkfifo(app.Path(LangFile("1040")).toLocal8Bit().constData(), 0600), 0);
    QDir(app.Dir()).mkpath(LangFile("1045"));

    TLangFileStorage storage;
    storage.SetAutoDetect(true);
    storage.SetLanguagePath(app.Dir());
    ASSERT_EQ(storage.LanguageCount(), 1);
    EXPECT_EQ(storage.Languages()[0].LanguageID, 1031);
}

} // namespace
