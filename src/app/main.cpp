#include <cstdio>

#include <QApplication>

#include "analysis/monitor_thread.h"
#include "app/main_window.h"
#include "net/http_client.h"
#include "views/app_icon.h"

namespace {

// A windowed program: Qt's own warnings (missing fonts, platform notes) stay off the standard streams.
// Only a fatal message, after which Qt aborts, is still written.
void quiet_message_handler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(message));
}

}  // namespace

int main(int argc, char** argv) {
#ifdef NDEBUG
    qInstallMessageHandler(quiet_message_handler);
#else
    (void)quiet_message_handler;
#endif
    velquist::http_global_init();
    QApplication app(argc, argv);
    app.setWindowIcon(velquist::_app_icon());

    velquist::MainWindow window;
    window.show();
    const int code = app.exec();
    // A monitor still in its scan after the close must not be destroyed while it runs.
    velquist::MonitorThread::wait_for_all();
    return code;
}
