/*
 * Builds a top-level help window that shows EXPLANATION_HTML as rich text inside a scroll area,
 * with a Close button that accepts the dialog.
 */
#include "views/explanation_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "views/app_icon.h"

namespace velquist {

ExplanationDialog::ExplanationDialog() : QDialog(nullptr) {
    setWindowTitle(QStringLiteral("❓ Help"));
    setWindowIcon(_app_icon());
    resize(720, 640);

    auto* layout = new QVBoxLayout(this);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);

    // Word wrap inside a resizable scroll area lets the text follow the window width, and links
    // open in the system browser.
    auto* label = new QLabel(QString::fromUtf8(EXPLANATION_HTML));
    label->setWordWrap(true);
    label->setTextFormat(Qt::RichText);
    label->setOpenExternalLinks(true);
    label->setAlignment(Qt::AlignTop);

    scroll->setWidget(label);
    layout->addWidget(scroll);

    auto* close_button = new QPushButton(QStringLiteral("Close"));
    connect(close_button, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close_button);
}

}  // namespace velquist
