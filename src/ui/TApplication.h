#pragma once

#include <QApplication>

// The application object. No error ever crosses the event loop: one that
// escapes an event handler ends in the default error box and the
// application goes on.
class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
