/*
 * Tests for the help dialog and the HTML page it shows. The widget tests build an
 * ExplanationDialog and check its window properties, its layout of a scroll area over a Close
 * button, how the text wraps when the dialog is resized, how the dialog closes, and that clicking
 * a link hands the URL to a registered handler without closing the dialog. The ExplanationHtml
 * tests read EXPLANATION_HTML directly and check its line breaks, the order of its blocks and the
 * shape of its example token. The modal tests rely on when_modal to act on the dialog after exec()
 * has begun its event loop.
 */
#include "views/explanation_dialog.h"

#include <cstring>
#include <functional>
#include <string>

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace velquist {
namespace {

// A std::string copy of the page, so the text tests can search it byte by byte with find.
const std::string PAGE = EXPLANATION_HTML;

// Runs `act` on the dialog once it is the active modal widget (polled, so exec() has really started).
void when_modal(const std::function<void(QDialog*)>& act) {
    // A zero-delay timer fires only once the event loop is running, which here is the one that
    // exec() starts; until the dialog is the active modal widget, the function schedules itself
    // again.
    QTimer::singleShot(0, [act] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            act(dialog);
        } else {
            when_modal(act);
        }
    });
}

// Returns the first child button whose text is exactly Close, or null if there is none.
QPushButton* close_button(QDialog& dialog) {
    for (auto* button : dialog.findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Close")) return button;
    return nullptr;
}

TEST(ExplanationDialog, IsATopLevelHelpWindowWithTheIcon) {
    ExplanationDialog dialog;
    // A dialog built without a parent is a top-level window.
    EXPECT_EQ(dialog.parentWidget(), nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("❓ Help"));
    EXPECT_FALSE(dialog.windowIcon().isNull());
    EXPECT_EQ(dialog.size(), QSize(720, 640));
}

TEST(ExplanationDialog, ShowsThePageInAScrollAreaAboveTheCloseButton) {
    ExplanationDialog dialog;
    auto* layout = qobject_cast<QVBoxLayout*>(dialog.layout());
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(layout->count(), 2);
    auto* scroll = qobject_cast<QScrollArea*>(layout->itemAt(0)->widget());
    auto* button = qobject_cast<QPushButton*>(layout->itemAt(1)->widget());
    ASSERT_NE(scroll, nullptr);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Close"));
    // The scroll area must resize its widget; otherwise the label would keep its own width and
    // would not re-wrap when the dialog narrows.
    EXPECT_TRUE(scroll->widgetResizable());

    auto* label = qobject_cast<QLabel*>(scroll->widget());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QString::fromUtf8(EXPLANATION_HTML));
    EXPECT_EQ(label->textFormat(), Qt::RichText);
    EXPECT_TRUE(label->wordWrap());
    EXPECT_TRUE(label->openExternalLinks());
    // Only the vertical alignment bits are compared, so any horizontal alignment passes.
    EXPECT_EQ(label->alignment() & Qt::AlignVertical_Mask, Qt::AlignTop);
}

TEST(ExplanationDialog, OpensScrolledToTheTopAndWrapsWithoutAHorizontalBar) {
    ExplanationDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* scroll = dialog.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);  // the page is taller than 640 pixels

    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    // Saved so the later check can show that the text grew taller after narrowing.
    const int wide_height = scroll->widget()->height();

    dialog.resize(480, 640);
    // Lets the resize and the relayout run before the sizes are read.
    QApplication::processEvents();
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
    EXPECT_GT(scroll->widget()->height(), wide_height);  // re-wrapped to the narrower width
}

TEST(ExplanationDialog, CloseButtonAcceptsAndEscapeRejects) {
    {
        ExplanationDialog dialog;
        // The static_cast holds because the active modal widget is this dialog.
        when_modal([](QDialog* d) { close_button(*static_cast<ExplanationDialog*>(d))->click(); });
        EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    }
    {
        ExplanationDialog dialog;
        // QDialog's own Escape handling rejects the dialog, so exec() returns Rejected.
        when_modal([](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); });
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    }
}

// Receives what QDesktopServices would hand to the system's web browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Must be a slot named exactly as the string passed to setUrlHandler, since QDesktopServices
    // calls it by name.
    void open(const QUrl& url) { opened << url; }
};

TEST(ExplanationDialog, ClickingTheNoteLinkOpensTheBrowserAndKeepsTheDialog) {
    UrlCatcher catcher;
    // Sends https links to the catcher instead of the system browser.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");

    ExplanationDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* label = dialog.findChild<QScrollArea*>()->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);

    // The link sits in the note box at the top; find it by the hand cursor that a link shows.
    bool clicked = false;
    // Scans the top 160 pixels in steps of 4 down and 6 across, and clicks only the first point
    // where a link cursor appears.
    for (int y = 2; y < 160 && !clicked; y += 4)
        for (int x = 2; x < label->width() && !clicked; x += 6) {
            QTest::mouseMove(label, QPoint(x, y));
            if (label->cursor().shape() == Qt::PointingHandCursor) {
                QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
                clicked = true;
            }
        }
    // Unregistered before the ASSERTs, because a failing ASSERT returns early and would leave the
    // handler set.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));

    ASSERT_TRUE(clicked);
    // Exactly one URL, because the scan stops after the first click.
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened.front(), QUrl(QStringLiteral("https://kestrova.io")));
    EXPECT_TRUE(dialog.isVisible());
}

TEST(ExplanationHtml, BeginsAndEndsWithALineBreak) {
    // An ASSERT, so front() and back() are never called on an empty string.
    ASSERT_GT(PAGE.size(), 4000u);
    EXPECT_EQ(PAGE.front(), '\n');
    EXPECT_EQ(PAGE.back(), '\n');
}

TEST(ExplanationHtml, QuotedBlocksStandInOrder) {
    const char* blocks[] = {
        R"(<div style="margin-bottom:14px; padding:10px; border:1px solid #ddd; background:#f7f7f7;">)",
        R"(<p style="margin:0;">)",
        "<b>🚀 Powered by Kestrova</b><br>",
        "<b>Kestrova</b>",
        R"(<a href="https://kestrova.io">https://kestrova.io</a>)",
        "</div>",
        "<h2>What the indicators mean</h2>",
        R"(<p style="color:#c00;"><b>Note:</b>)",
        "<h3>1. RSI (Relative Strength Index)</h3>",
        "<b>RSI &gt; 70</b>",
        "<b>RSI &lt; 30</b>",
        "<h3>2. MA (Moving Average)</h3>",
        "<h3>3. MACD (Moving Average Convergence Divergence)</h3>",
        "<h3>4. Bollinger Bands</h3>",
        "<h3>5. Volume</h3>",
        "<h3>Suggested ways to combine them (for reference only)</h3>",
        "<h3>How to get a Telegram Bot Token &amp; Chat ID</h3>",
        "Global Background Monitor Settings",
        "<ol>",
        "<li><b>Create a bot and get the Bot Token:</b>",
        "<b>@BotFather</b>",
        "<code>/newbot</code>",
        "Telegram Bot Token",
        "<li><b>Start a chat with your new bot:</b>",
        "<code>/start</code>",
        "<li><b>Get your Chat ID:</b>",
        "<b>@userinfobot</b>",
        "<code>https://api.telegram.org/bot&lt;YOUR_TOKEN&gt;/getUpdates</code>",
        "<li><b>Paste the Chat ID</b>",
        "Telegram Chat ID",
        "✉️ Test Telegram",
        "</ol>",
        R"(<p style="color:#888; font-style: italic;">)",
    };
    // Each search starts where the last match ended, so the blocks must appear in order without
    // overlapping; a block found at 100 with length 21 moves the next search to 121.
    std::size_t at = 0;
    for (const char* block : blocks) {
        const std::size_t found = PAGE.find(block, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << block;
        at = found + std::strlen(block);
    }
}

TEST(ExplanationHtml, ShowsAMadeUpTokenOfNineDigitsAndThirtyLetters) {
    // Matches nine digits, a colon and thirty letters, inside code tags.
    const QRegularExpression token(QStringLiteral("<code>\\d{9}:[A-Za-z]{30}</code>"));
    EXPECT_TRUE(token.match(QString::fromUtf8(EXPLANATION_HTML)).hasMatch());
}

}  // namespace
}  // namespace velquist

#include "explanation_dialog_test.moc"
