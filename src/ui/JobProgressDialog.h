#pragma once

#include "JobRunner.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <vector>

#include <QEvent>

class QLabel;
class QProgressBar;
class QPushButton;

// Whether an event is the user's input (a key, a click, the wheel, a
// shortcut), which a window busy with a job does not take.
bool IsUserInput(QEvent::Type type);

// The window's view of a job: the window keeps repainting but takes no
// input while a job runs; past the runner's delay a window-modal dialog
// says what is being done and how far, with Cancel (Escape too).
class TJobProgressDialog : public QObject, public TJobProgressView {
    Q_OBJECT
public:
    TJobProgressDialog(QWidget* window, TJobRunner* runner);
    ~TJobProgressDialog() override;

    void JobStarted(const TJobStatus& status) override;
    void ShowProgress(const TJobStatus& status) override;
    void JobEnded() override;

    // The dialog while it is shown; none otherwise (tests press its Cancel).
    QDialog* Dialog() const { return Box; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CancelAsked();

    QWidget* Window;
    TJobRunner* Runner;
    QPointer<QDialog> Box;
    QPointer<QWidget> Previous;
    QLabel* lblTitle = nullptr;
    QLabel* lblStep = nullptr;
    QLabel* lblFigures = nullptr;
    QProgressBar* Bar = nullptr;
    QPushButton* btnCancel = nullptr;
    std::vector<QPointer<QWidget>> Blocked;
    bool Blocking = false;
    bool Cancelling = false;
};
