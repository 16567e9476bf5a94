#include <QApplication>

#include "net/http_client.h"

int main(int argc, char** argv) {
    velquist::http_global_init();
    QApplication app(argc, argv);
    return 0;
}
