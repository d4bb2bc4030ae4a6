#include "Translation.h"
#include "Settings.h"
#include "TempAppFolder.h"

#include <gtest/gtest.h>

namespace {

// The language file the storage looks for: the executable's name + ".txt".
QString LangFile(const char* folder) {
    return QString::fromLatin1(folder) + QStringLiteral("/telvo.txt");
}

TEST(LanguageScan, KeepsOnlyQualifyingFiles) {
    TTempAppFolder app;
    app.WriteFile(LangFile("1033"), "!LanguageID=1033\n!LanguageName=English\n"
                                    "!TranslationAuthor=Ann\n!TranslationAuthorEmail=ann@x.org\n"
                                    "!TranslationDefaultFont=Arial,-11\nNo Records!=None\n");
    app.WriteFile(LangFile("2052"), "\xEF\xBB\xBF!LanguageID=2052\r\n!LanguageName=中文\r\n");
    app.WriteFile(LangFile("a_noheader"), "LanguageID=7\n!LanguageID=7\n");
    app.WriteFile(LangFile("b_notnumber"), "!LanguageID=abc\n");
    app.WriteFile(LangFile("c_zero"), "!LanguageID=0\n");
    app.WriteFile(LangFile("d_empty"), "");
    app.WriteFile(LangFile("e_binary"), QByteArray("!LanguageID=5\n\0\x01\x02\xff", 18));
    app.WriteFile(QStringLiteral("f_othername/other.txt"), "!LanguageID=9\n");
    app.WriteFile(QStringLiteral("telvo.txt"), "!LanguageID=11\n"); // not in a sub-folder

    TLangFileStorage storage;
    EXPECT_EQ(storage.LanguageCount(), 3); // the designed list until detection runs
    storage.SetAutoDetect(true);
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
    EXPECT_EQ(storage.CurrentLanguageIndex(), -1);
}

TEST(LanguageScan, NoFoldersGivesAnEmptyList) {
    TTempAppFolder app(false);
    TLangFileStorage storage;
    storage.SetAutoDetect(true);
    storage.SetLanguagePath(app.Dir());
    EXPECT_EQ(storage.LanguageCount(), 0);
}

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

    manager.SetCurrentLanguageIndex(-1);
    EXPECT_EQ(TranslateText(QStringLiteral("Warning")), QStringLiteral("Warning"));
}

TEST(TranslateTextNoManager, ReturnsTheText) {
    SetLanguageManager(nullptr);
    EXPECT_EQ(TranslateText(QStringLiteral("Download")), QStringLiteral("Download"));
}

} // namespace
