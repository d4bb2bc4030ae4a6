#include "JobProgressDialog.h"

#include "Translation.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The dialog's Escape is Cancel, and it never closes by itself: it goes
// when the job has ended.
class TProgressBox : public QDialog {
public:
    TProgressBox(QWidget* parent, std::function<void()> cancel)
        : QDialog(parent), OnCancel(std::move(cancel)) {}
    void reject() override { OnCancel(); }

private:
    std::function<void()> OnCancel;
};

} // namespace

bool IsUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::Drop:
    case QEvent::TouchBegin:
        return true;
    default:
        return false;
    }
}

namespace {

constexpr int BarSteps = 1000;

} // namespace

TJobProgressDialog::TJobProgressDialog(QWidget* window, TJobRunner* runner)
    : QObject(window), Window(window), Runner(runner) {}

TJobProgressDialog::~TJobProgressDialog() {
    if (Blocking)
        qApp->removeEventFilter(this);
}

void TJobProgressDialog::JobStarted(const TJobStatus&) {
    Cancelling = false;
    // Before the dialog shows, the window must not start a second command
    // or read rows a writing job holds: input waits until the job ends.
    // Only the windows the job was started from: a question asked meanwhile
    // (closing the window) takes its answer.
    Blocked = {Window, QApplication::activeWindow()};
    if (!Blocking) {
        qApp->installEventFilter(this);
        Blocking = true;
    }
}

bool TJobProgressDialog::eventFilter(QObject* watched, QEvent* event) {
    if (!Blocking || !IsUserInput(event->type()) || !watched->isWidgetType())
        return false;
    const QWidget* window = static_cast<QWidget*>(watched)->window();
    for (const QPointer<QWidget>& blocked : Blocked)
        if (blocked && blocked == window)
            return true;
    return false;
}

void TJobProgressDialog::CancelAsked() {
    if (Cancelling)
        return;
    Cancelling = true;
    Runner->Cancel();
    if (btnCancel)
        btnCancel->setEnabled(false);
    if (lblFigures)
        lblFigures->setText(TranslateText(QStringLiteral("Cancelling...")));
}

void TJobProgressDialog::ShowProgress(const TJobStatus& status) {
    if (!Box) {
        Previous = QApplication::activeWindow();
        auto* box = new TProgressBox(Window, [this] { CancelAsked(); });
        box->setObjectName(QStringLiteral("JobProgressDialog"));
        box->setWindowModality(Qt::WindowModal);
        box->setWindowFlag(Qt::WindowCloseButtonHint, false);
        auto* layout = new QVBoxLayout(box);
        lblTitle = new QLabel(box);
        lblTitle->setObjectName(QStringLiteral("lblJobTitle"));
        QFont bold = lblTitle->font();
        bold.setBold(true);
        lblTitle->setFont(bold);
        lblStep = new QLabel(box);
        lblStep->setObjectName(QStringLiteral("lblJobStep"));
        Bar = new QProgressBar(box);
        Bar->setObjectName(QStringLiteral("barJob"));
        Bar->setMinimumWidth(360);
        Bar->setTextVisible(false);
        lblFigures = new QLabel(box);
        lblFigures->setObjectName(QStringLiteral("lblJobFigures"));
        auto* buttons = new QDialogButtonBox(box);
        btnCancel = buttons->addButton(QDialogButtonBox::Cancel);
        btnCancel->setObjectName(QStringLiteral("btnJobCancel"));
        btnCancel->setText(TranslateText(QStringLiteral("Cancel")));
        connect(btnCancel, &QPushButton::clicked, this, [this] { CancelAsked(); });
        layout->addWidget(lblTitle);
        layout->addWidget(lblStep);
        layout->addWidget(Bar);
        layout->addWidget(lblFigures);
        layout->addWidget(buttons);
        Box = box;
        Box->setWindowTitle(status.Title);
        // The figures are the dialog's accessible description, so a
        // screen reader can ask how far the job is.
        Bar->setAccessibleName(status.Title);
        Box->show();
        btnCancel->setFocus();
    }
    lblTitle->setText(status.Title);
    lblStep->setText(status.Step);
    lblStep->setVisible(!status.Step.isEmpty());
    if (status.Total > 0) {
        Bar->setRange(0, BarSteps);
        Bar->setValue(static_cast<int>(std::min<qint64>(status.Done, status.Total) * BarSteps /
                                       status.Total));
    } else {
        // Busy: the work has not said how much there is yet.
        Bar->setRange(0, 0);
    }
    if (!Cancelling) {
        lblFigures->setText(ProgressText(status));
        Bar->setAccessibleDescription(lblFigures->text());
    }
}

void TJobProgressDialog::JobEnded() {
    if (Blocking) {
        qApp->removeEventFilter(this);
        Blocking = false;
    }
    Blocked.clear();
    if (Box) {
        Box->hide();
        Box->deleteLater();
        Box = nullptr;
        // The keys go back where they went before the dialog took them.
        if (Previous)
            Previous->activateWindow();
    }
    Previous = nullptr;
    lblTitle = lblStep = lblFigures = nullptr;
    Bar = nullptr;
    btnCancel = nullptr;
    Cancelling = false;
}
