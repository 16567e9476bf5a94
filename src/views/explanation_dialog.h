#pragma once

#include <QDialog>

namespace velquist {

// Shows the fixed help page in a scrollable window of its own.
class ExplanationDialog : public QDialog {
    Q_OBJECT

public:
    ExplanationDialog();
};

}  // namespace velquist
