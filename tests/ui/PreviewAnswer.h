#pragma once

#include "WindowJobs.h"

#include <QApplication>
#include <QPrintPreviewDialog>
#include <QTimer>
#include <functional>
#include <memory>

// Answers the print preview once it shows with its pages: the jobs that
// plan and paint them turn the event loop before and while it opens, so a
// single shot would come too early. The answer comes once; the watch ends
// with the returned timer.
inline std::unique_ptr<QTimer> WhenPreviewShows(std::function<void(QPrintPreviewDialog&)> answer) {
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(10);
    QTimer* watch = timer.get();
    QObject::connect(watch, &QTimer::timeout, watch, [watch, answer = std::move(answer)] {
        auto* preview = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        if (!preview || !preview->isVisible() || WindowJobs().Busy())
            return;
        watch->stop();
        answer(*preview);
    });
    watch->start();
    return timer;
}
