/*
 * Checks the message boxes against a script: each test queues the caption, text, icon and buttons
 * it expects, with an answer where one matters, and then makes the calls. Captions and texts go
 * through the installed language manager, a global that the first two tests set or clear
 * themselves. The last test reaches the error box through RunProtected, which turns an exception
 * into a box and a false result.
 */
#include "MessageBoxes.h"
#include "Exception.h"
#include "ScriptedDialogService.h"
#include "StartUp.h"
#include "TempAppFolder.h"
#include "Translation.h"

#include <gtest/gtest.h>

namespace {

TEST(MessageBoxes, CaptionsIconsAndButtons) {
    // A manager left installed would translate the English captions compared below.
    SetLanguageManager(nullptr);
    TScriptedDialogService dialogs;
    dialogs.Expect({QStringLiteral("Warning"), QStringLiteral("Clear?"), TMsgIcon::Question,
                    TMsgButtons::YesNo},
                   IDYES);
    dialogs.Expect({QStringLiteral("Warning"), QStringLiteral("Clear?"), TMsgIcon::Question,
                    TMsgButtons::YesNo},
                   IDNO);
    dialogs.Expect({QStringLiteral("Message"), QStringLiteral("Write to Excel Error disk full"),
                    TMsgIcon::Information, TMsgButtons::Ok});
    dialogs.Expect({QStringLiteral("Error"), QStringLiteral("Can't open the file /x"),
                    TMsgIcon::Error, TMsgButtons::Ok});

    EXPECT_EQ(ShowQuestion(QStringLiteral("Clear?")), IDYES);
    EXPECT_EQ(ShowQuestion(QStringLiteral("Clear?")), IDNO);
    EXPECT_EQ(ShowInfo(QStringLiteral("Write to Excel Error disk full")), IDOK);
    EXPECT_EQ(ShowError(QStringLiteral("Can't open the file /x")), IDOK);
}

TEST(MessageBoxes, TextAndCaptionAreTranslated) {
    TTempAppFolder app;
    app.WriteFile(QStringLiteral("1031/telvo.txt"),
                  "!LanguageID=1031\nMessage=Meldung\nNo Records!=Keine Daten!\n");
    TLangFileStorage storage;
    storage.SetAutoDetect(true);
    storage.SetLanguagePath(app.Dir());
    TLangManager manager(&storage);
    // Index 0 is the one language file written above; English takes up no index here.
    manager.SetCurrentLanguageIndex(0);
    SetLanguageManager(&manager);

    TScriptedDialogService dialogs;
    dialogs.Expect({QStringLiteral("Meldung"), QStringLiteral("Keine Daten!"),
                    TMsgIcon::Information, TMsgButtons::Ok});
    ShowInfo(QStringLiteral("No Records!"));
    // The manager is a local, so the global pointer must be cleared before it goes.
    SetLanguageManager(nullptr);
}

TEST(DefaultErrorBox, AppendsAFullStopOnce) {
    SetApplicationTitle(DefaultApplicationTitle);
    TScriptedDialogService dialogs;
    const char* cases[][2] = {
        {"Unable to write to /a/TELVO.INI", "Unable to write to /a/TELVO.INI."},
        {"Already ends.", "Already ends."},
        {"", "."},
    };
    // All three boxes are queued first, so the throws below must show them in the same order.
    for (const auto& c : cases)
        dialogs.Expect({QStringLiteral("Corvel Management Software"), QString::fromUtf8(c[1]),
                        TMsgIcon::Error, TMsgButtons::Ok});
    for (const auto& c : cases)
        EXPECT_FALSE(RunProtected([&] { throw Exception(QString::fromUtf8(c[0])); }));
    // Nothing is thrown, so the result is true and no box is scripted.
    EXPECT_TRUE(RunProtected([] {}));
}

} // namespace
