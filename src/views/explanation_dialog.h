#pragma once

#include <QDialog>

namespace velquist {

// The help page in Qt's rich-text HTML, UTF-8; built into the program from resources/help.html.
extern const char* const EXPLANATION_HTML;

// Shows the fixed help page in a scrollable window of its own.
class ExplanationDialog : public QDialog {
    Q_OBJECT

public:
    ExplanationDialog();
};

}  // namespace velquist
