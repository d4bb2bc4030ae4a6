// Every window of the program on the screen the test runs on (ctest runs
// these cases on a 1024x600 screen and on a 1280x900 one at 150 %): its
// least size fits the screen, it opens inside it, and each control it
// shows is whole or reached by scrolling.
#include "CsvImportDialog.h"
#include "HistoryPage.h"
#include "JobProgressDialog.h"
#include "LanguageChoice.h"
#include "NoteDialog.h"
#include "PassphraseDialog.h"
#include "PatientDialog.h"
#include "PeopleDialog.h"
#include "UiFixture.h"
#include "UnitMain.h"
#include "unitAbout.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabBar>
#include <functional>
#include <memory>

namespace {

QString PathOf(const QWidget* widget) {
    QString path;
    for (const QObject* o = widget; o; o = o->parent())
        path.prepend(u'/' + (o->objectName().isEmpty()
                                 ? QString::fromLatin1(o->metaObject()->className())
                                 : o->objectName()));
    return path;
}

// What a user works with; the parts inside such a control (a combo box's
// line, a grid's headers) are the control's own business.
bool IsControl(const QWidget* w) {
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLabel*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QLineEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
           qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QGroupBox*>(w) ||
           qobject_cast<const QProgressBar*>(w) || qobject_cast<const QAbstractScrollArea*>(w);
}

bool InsideAControl(const QWidget* w, const QWidget* window) {
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        if ((IsControl(p) && !qobject_cast<const QGroupBox*>(p) &&
             !qobject_cast<const QScrollArea*>(p)) ||
            qobject_cast<const QTabBar*>(p))
            return true;
    return false;
}

bool HoldsWidget(const QLayout* layout, const QWidget* w) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == w || (item->layout() && HoldsWidget(item->layout(), w)))
            return true;
    }
    return false;
}

// Whether a layout sizes the widget; a widget placed by hand (the About
// box's) has the size it was given.
bool LaidOut(const QWidget* w) {
    const QWidget* parent = w->parentWidget();
    return parent && parent->layout() && HoldsWidget(parent->layout(), w);
}

// The least size a layout gives the widget before it squeezes it.
QSize LeastSize(const QWidget* w) {
    const QSize hint = w->sizeHint();
    const QSize least = w->minimumSizeHint();
    const QSizePolicy policy = w->sizePolicy();
    QSize size;
    if (policy.horizontalPolicy() != QSizePolicy::Ignored)
        size.setWidth(policy.horizontalPolicy() & QSizePolicy::ShrinkFlag
                          ? least.width()
                          : std::max(hint.width(), least.width()));
    if (policy.verticalPolicy() != QSizePolicy::Ignored)
        size.setHeight(policy.verticalPolicy() & QSizePolicy::ShrinkFlag
                           ? least.height()
                           : std::max(hint.height(), least.height()));
    size.setWidth(std::max(size.width(), 0));
    size.setHeight(std::max(size.height(), 0));
    if (w->minimumWidth() > 0)
        size.setWidth(w->minimumWidth());
    if (w->minimumHeight() > 0)
        size.setHeight(w->minimumHeight());
    return size.boundedTo(w->maximumSize());
}

// Each control the window shows that a user could not see whole: cut by
// a part around it up to the window or up to a scroll area (which scrolls
// to it), or squeezed below its least size.
QStringList CutOffControls(QWidget& window) {
    QStringList cut;
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (w->window() != &window || !w->isVisibleTo(&window) || !IsControl(w) ||
            InsideAControl(w, &window))
            continue;
        const QSize least = LeastSize(w);
        if (LaidOut(w) && (w->width() < least.width() || w->height() < least.height()))
            cut << QStringLiteral("%1 squeezed to %2x%3 below %4x%5")
                       .arg(PathOf(w))
                       .arg(w->width())
                       .arg(w->height())
                       .arg(least.width())
                       .arg(least.height());
        QRect area = w->rect();
        const QWidget* child = w;
        for (const QWidget* p = w->parentWidget(); p; child = p, p = p->parentWidget()) {
            area.translate(child->pos());
            const auto* scrolled = qobject_cast<const QAbstractScrollArea*>(p->parentWidget());
            if (scrolled && scrolled->viewport() == p)
                break; // the scroll bars reach it
            if (!p->rect().contains(area)) {
                cut << QStringLiteral("%1 cut off by %2 (%3,%4 %5x%6 in %7x%8)")
                           .arg(PathOf(w), PathOf(p))
                           .arg(area.x())
                           .arg(area.y())
                           .arg(area.width())
                           .arg(area.height())
                           .arg(p->width())
                           .arg(p->height());
                break;
            }
            if (p == &window)
                break;
        }
    }
    return cut;
}

QRect Available() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// One window of the program as a user opens it.
struct TWindowCase {
    const char* Name;
    std::function<std::unique_ptr<QWidget>(TFrmMain& main)> Open;
};

std::unique_ptr<QWidget> Dialog(std::unique_ptr<QDialog> dialog) {
    dialog->show();
    return dialog;
}

TImportPreview LongPreview() {
    TImportPreview preview;
    preview.Rows = preview.New = 40;
    for (int i = 1; i <= 40; ++i) {
        TPreviewRow row;
        row.Line = i;
        row.Date = QStringLiteral("2024-01-%1 08:15:00").arg(1 + i % 28, 2, 10, QLatin1Char('0'));
        row.Cholesterol = QStringLiteral("5.4 mmol/L");
        row.MeterType = QStringLiteral("TELVO");
        row.SerialNumber = QStringLiteral("SN%1").arg(i);
        preview.Listed.push_back(row);
    }
    return preview;
}

const TWindowCase Windows[] = {
    {"main window, results", [](TFrmMain&) -> std::unique_ptr<QWidget> { return nullptr; }},
    {"main window, History page",
     [](TFrmMain& main) -> std::unique_ptr<QWidget> {
         main.ViewHistoryAction()->trigger();
         return nullptr;
     }},
    {"About box", [](TFrmMain& main) { return Dialog(std::make_unique<TFrmAbout>(&main)); }},
    {"new backup's passphrase",
     [](TFrmMain& main) {
         return Dialog(
             std::make_unique<TPassphraseDialog>(TPassphraseDialog::TMode::NewBackup, &main));
     }},
    {"backup's passphrase",
     [](TFrmMain& main) {
         return Dialog(
             std::make_unique<TPassphraseDialog>(TPassphraseDialog::TMode::OpenBackup, &main));
     }},
    {"person",
     [](TFrmMain& main) { return Dialog(std::make_unique<TPatientDialog>(TPatient(), &main)); }},
    {"persons",
     [](TFrmMain& main) { return Dialog(std::make_unique<TPeopleDialog>(DM->adoConn, &main)); }},
    {"note",
     [](TFrmMain& main) {
         return Dialog(std::make_unique<TNoteDialog>(QStringLiteral("after the walk"),
                                                     TMealRelation::Unknown, 3, &main));
     }},
    {"CSV import preview",
     [](TFrmMain& main) {
         return Dialog(std::make_unique<TCsvImportDialog>(LongPreview(), QStringLiteral("lab.csv"),
                                                          QStringLiteral("Anna"), &main));
     }},
    {"job's progress",
     [](TFrmMain& main) -> std::unique_ptr<QWidget> {
         // The dialog belongs to its view, which the case keeps alive.
         auto view = std::make_unique<TJobProgressDialog>(&main, nullptr);
         view->ShowProgress({QStringLiteral("Export to PDF"), QStringLiteral("Laying out"), 120,
                             1000, TJobUnit::Results});
         auto holder = std::make_unique<QWidget>();
         view.release()->setParent(holder.get());
         return holder;
     }},
};

class WindowFit : public TUiFixture {
protected:
    void SetUp() override {
        TUiFixture::SetUp();
        Dm.reset();
        QFile file(QStringLiteral(TELVO_TRANSLATIONS "/1031/telvo.txt"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        App.WriteFile(QStringLiteral("1031/telvo.txt"), file.readAll());
        Dm = std::make_unique<TDM>();
        FillHistory(40);
    }
    void TearDown() override {
        SelectLanguage(EnglishLanguageID);
        TUiFixture::TearDown();
    }
};

// The window each case shows: the dialog it opened, else the main window.
QWidget& Shown(TFrmMain& main, QWidget* opened) {
    if (!opened)
        return main;
    if (auto* dialog = qobject_cast<QDialog*>(opened))
        return *dialog;
    // A view that made its dialog: the one window besides the main one.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != &main && top->isVisible() && qobject_cast<QDialog*>(top))
            return *top;
    return main;
}

TEST_F(WindowFit, EveryWindowFitsTheScreenWithEveryControlReachable) {
    const QRect screen = Available();
    for (const int language : {EnglishLanguageID, 1031}) {
        ASSERT_TRUE(SelectLanguage(language));
        for (const TWindowCase& c : Windows) {
            SCOPED_TRACE(QStringLiteral("%1 in %2 on %3x%4")
                             .arg(QLatin1String(c.Name))
                             .arg(language)
                             .arg(screen.width())
                             .arg(screen.height())
                             .toStdString());
            TFrmMain main;
            main.show();
            std::unique_ptr<QWidget> opened = c.Open(main);
            QCoreApplication::processEvents();
            QWidget& window = Shown(main, opened.get());
            ASSERT_TRUE(window.isVisible());

            const QSize least = window.minimumSizeHint().expandedTo(window.minimumSize());
            EXPECT_LE(least.width(), screen.width());
            EXPECT_LE(least.height(), screen.height());
            EXPECT_TRUE(screen.contains(window.frameGeometry()))
                << window.frameGeometry().x() << "," << window.frameGeometry().y() << " "
                << window.frameGeometry().width() << "x" << window.frameGeometry().height();
            const QStringList cut = CutOffControls(window);
            EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
        }
    }
}

// The check itself: a control pushed past its part's edge, or a layout
// made smaller than it needs, is seen; the same control in a scroll area
// is not.
TEST_F(WindowFit, TheCheckSeesAControlCutOff) {
    QWidget window;
    window.resize(200, 100);
    auto* wide = new QPushButton(QStringLiteral("far right"), &window);
    wide->setGeometry(150, 10, 120, 30);
    window.show();
    EXPECT_EQ(CutOffControls(window).size(), 1) << CutOffControls(window).join(u'\n').toStdString();

    QWidget squeezed;
    auto* layout = new QHBoxLayout(&squeezed);
    for (int i = 0; i < 6; ++i)
        layout->addWidget(new QPushButton(QStringLiteral("A long caption %1").arg(i)));
    squeezed.setMinimumSize(0, 0);
    squeezed.layout()->setSizeConstraint(QLayout::SetNoConstraint);
    squeezed.resize(200, 60);
    squeezed.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(CutOffControls(squeezed).isEmpty());

    QScrollArea scrolled;
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    for (int i = 0; i < 6; ++i)
        row->addWidget(new QPushButton(QStringLiteral("A long caption %1").arg(i)));
    scrolled.setWidget(content);
    scrolled.setWidgetResizable(true);
    scrolled.resize(200, 80);
    scrolled.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(CutOffControls(scrolled).isEmpty())
        << CutOffControls(scrolled).join(u'\n').toStdString();
}

} // namespace
