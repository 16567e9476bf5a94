#pragma once

// Helpers for tests that drive the real MainWindow offscreen: a private configuration file per test,
// message boxes answered from a timer, and waiting for the event loop to deliver something.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/main_window.h"

namespace velquist::testing {

// One message box as the user saw it.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Answers every modal message box that opens while it lives with `answer` (the box's default button
// when NoButton), recording what each box said. Polls from a timer, so the box really runs its loop.
class BoxAnswerer {
public:
    explicit BoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::NoButton) : answer_(answer) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }

    const std::vector<SeenBox>& boxes() const { return boxes_; }

private:
    void poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) last_ = nullptr;
        if (box == nullptr || box == last_) return;
        last_ = box;
        boxes_.push_back({box->windowTitle(), box->text(), box->icon()});
        QAbstractButton* button = answer_ == QMessageBox::NoButton ? nullptr : box->button(answer_);
        if (button == nullptr) button = box->defaultButton();
        if (button == nullptr && !box->buttons().isEmpty()) button = box->buttons().first();
        if (button != nullptr) button->click();
        else box->reject();
    }

    QMessageBox::StandardButton answer_;
    QTimer timer_;
    QMessageBox* last_ = nullptr;
    std::vector<SeenBox> boxes_;
};

// Runs the event loop until `done` holds or `timeout_ms` passes; gives the final `done`.
inline bool wait_until(const std::function<bool()>& done, int timeout_ms = 5000) {
    QDeadlineTimer deadline(timeout_ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
}

// The Monitor Log, one entry per appended paragraph.
inline QStringList log_lines(const MainWindow& window) {
    return window.log_area->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Monitor time that runs 1,000 times faster: a one-second pause step takes a millisecond.
class FastClock : public MonitorClock {
public:
    double now_seconds() override { return seconds_.load(); }
    void sleep_one_second() override {
        QThread::msleep(1);
        seconds_.store(seconds_.load() + 1.0);
    }

private:
    std::atomic<double> seconds_{1000.0};
};

// A window with a configuration file of its own in a fresh temporary directory, and fast monitors.
struct WindowFixture {
    QTemporaryDir dir;
    QString config_path = dir.filePath(QStringLiteral("watchlist_config.json"));
    std::unique_ptr<MainWindow> window;

    void open(ExchangeFactory factory = {}) {
        window = std::make_unique<MainWindow>(config_path);
        if (factory) window->set_exchange_factory(std::move(factory));
        window->set_monitor_clock(std::make_shared<FastClock>());
    }

    // Closing without waiting for monitors would leave their threads running into the next test.
    ~WindowFixture() {
        window.reset();
        MonitorThread::wait_for_all();
        QCoreApplication::sendPostedEvents();  // delivers `finished`, which schedules the deletion
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

}  // namespace velquist::testing
