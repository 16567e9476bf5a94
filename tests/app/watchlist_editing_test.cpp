// Adding, saving, removing and selecting watchlist entries on the real window, with the table, the
// editing label, the log and the configuration file.

#include <fstream>
#include <string>
#include <vector>

#include <QColor>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/window_test_support.h"
#include "views/explanation_dialog.h"

namespace velquist {
namespace {

using testing::BoxAnswerer;
using testing::log_lines;
using testing::WindowFixture;

// Label text expected whenever no entry is selected: before any add, after a refused add, and
// after a removal.
const QString CREATING_NEW = QStringLiteral("Creating new (not yet added to the Watchlist)");

// Each test gets a fresh fixture, and SetUp opens the window on that fixture's private config
// path. The refusal test shows no file exists there until a handler saves. Tests that need a
// prepared file write it and then call fixture.open() again, which replaces the window.
class WatchlistEditingTest : public ::testing::Test {
protected:
    void SetUp() override { fixture.open(); }

    // The reference is valid only until the next fixture.open(), because reopening destroys the
    // old window and builds a new one.
    MainWindow& window() { return *fixture.window; }

    // Row r of the table as its six cell texts.
    QStringList row(int r) {
        QStringList cells;
        for (int c = 0; c < 6; ++c) {
            const QTableWidgetItem* item = window().table->item(r, c);
            cells << (item ? item->text() : QStringLiteral("<none>"));
        }
        return cells;
    }

    // Fills the three panel fields the add and save handlers read. The symbol goes in raw so the
    // tests can check that it is trimmed and upper-cased, for example "  sol/usdt " becomes
    // "SOL/USDT".
    void set_pair(const char* symbol, const char* exchange = "binance", const char* timeframe = "1h") {
        window().inp_symbol->setText(QString::fromUtf8(symbol));
        window().cmb_exchange->setCurrentText(QString::fromLatin1(exchange));
        window().cmb_tf->setCurrentText(QString::fromLatin1(timeframe));
    }

    // The answerer lives only for this call. Every message box the handler opens meanwhile is
    // recorded and closed with its default button, so the handler returns. An empty result means
    // the handler showed no box.
    std::vector<testing::SeenBox> press(void (MainWindow::*handler)()) {
        BoxAnswerer answerer;
        (window().*handler)();
        return answerer.boxes();
    }

    // Parses the file the window wrote. It throws when the file is absent or not JSON, so call it
    // only after a handler has saved. ordered_json keeps the members in their written order.
    nlohmann::ordered_json saved_file() {
        std::ifstream in(fixture.config_path.toStdString());
        return nlohmann::ordered_json::parse(in);
    }

    std::vector<std::string> saved_symbols() {
        std::vector<std::string> symbols;
        const auto file = saved_file();
        for (const auto& entry : file["watchlist"]) symbols.push_back(entry.value("symbol", "<none>"));
        return symbols;
    }

    // Save and Remove must be enabled exactly when an entry is selected, so the label and both
    // button states are always checked together.
    void expect_editing(const QString& label, bool selected) {
        EXPECT_EQ(window().lbl_editing->text(), label);
        EXPECT_EQ(window().btn_save_watch->isEnabled(), selected);
        EXPECT_EQ(window().btn_remove_watch->isEnabled(), selected);
    }

    WindowFixture fixture;
};

// Opens a window on a configuration file with these entries.
void write_config(const QString& path, const nlohmann::ordered_json& watchlist) {
    // Writes the list under a "watchlist" member with a two-space indent. The temporary stream
    // closes at the end of the statement, so a following fixture.open() reads the whole file.
    std::ofstream(path.toStdString()) << nlohmann::ordered_json{{"watchlist", watchlist}}.dump(2);
}

TEST_F(WatchlistEditingTest, AddAppendsTheRecordSelectsItAndSavesAtOnce) {
    set_pair("  sol/usdt ", "bybit", "4h");
    EXPECT_TRUE(press(&MainWindow::on_add_watch).empty());

    ASSERT_EQ(window().table->rowCount(), 1);
    // A new row shows the normalized symbol, dashes in both value columns and "Not scanned yet"
    // until a monitor reports.
    EXPECT_EQ(row(0), QStringList({"SOL/USDT", "bybit", "4h", "-", "-", "Not scanned yet"}));
    expect_editing("Editing entry #1: SOL/USDT (bybit, 4h)", true);
    EXPECT_EQ(window().current_watch_index, 0);
    EXPECT_EQ(log_lines(window()), QStringList({"➕ Added SOL/USDT (bybit, 4h) to the Watchlist."}));
    const auto file = saved_file();
    ASSERT_EQ(file["watchlist"].size(), 1u);
    // Adding saves at once, and the stored record is exactly what the panel produces: 28 members.
    EXPECT_EQ(file["watchlist"][0], window()._panel_to_item());
    EXPECT_EQ(file["watchlist"][0].size(), 28u);

    // The same pair again is a second entry, and becomes the selected one.
    press(&MainWindow::on_add_watch);
    // Adding does not look for duplicates. The same pair becomes entry #2, and the selection moves
    // to it.
    ASSERT_EQ(window().table->rowCount(), 2);
    EXPECT_EQ(row(1), row(0));
    expect_editing("Editing entry #2: SOL/USDT (bybit, 4h)", true);
    EXPECT_EQ(saved_symbols(), (std::vector<std::string>{"SOL/USDT", "SOL/USDT"}));
}

TEST_F(WatchlistEditingTest, ASymbolThatLooksLikeMarkupIsLoggedAsTyped) {
    set_pair("<b>x</b>/usdt", "binance", "1h");
    press(&MainWindow::on_add_watch);
    // log_lines reads plain text, so markup rendered as rich text would lose its tags. The
    // expected line keeps them literally, upper-cased with the rest of the symbol.
    EXPECT_EQ(log_lines(window()), QStringList({"➕ Added <B>X</B>/USDT (binance, 1h) to the Watchlist."}));
}

TEST_F(WatchlistEditingTest, AddRefusesAnEmptySymbolAndViewOnlyTimeframes) {
    // The two view-only cases share this tail, prefixed with "Timeframe 1m" or "Timeframe 5m".
    const QString view_only_tail =
        " only supports GET INFO (a direct look), it cannot be added to the Watchlist. Background "
        "monitoring/alerts only apply to timeframes of 15m or higher (15m, 30m, 1h, 4h, 1d).";
    struct Case {
        const char* symbol;
        const char* timeframe;
        QString title;
        QString text;
    };
    // The second case pairs an empty symbol with a view-only timeframe and expects the symbol
    // message, so the symbol check must run first.
    const Case cases[] = {
        {"   ", "1h", "Missing Information", "Enter a trading pair symbol before adding."},
        {"", "1m", "Missing Information", "Enter a trading pair symbol before adding."},  // symbol first
        {"BTC/USDT", "1m", "Timeframe is view-only", "Timeframe 1m" + view_only_tail},
        {"BTC/USDT", "5m", "Timeframe is view-only", "Timeframe 5m" + view_only_tail},
    };
    for (const Case& c : cases) {
        // Labels any failure inside the loop with the case's symbol and timeframe.
        SCOPED_TRACE(std::string(c.symbol) + " " + c.timeframe);
        set_pair(c.symbol, "binance", c.timeframe);
        const auto boxes = press(&MainWindow::on_add_watch);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, c.title);
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
        // A refused add stores nothing, adds no row and leaves the panel in creating mode.
        EXPECT_TRUE(window().watchlist.empty());
        EXPECT_EQ(window().table->rowCount(), 0);
        expect_editing(CREATING_NEW, false);
    }
    EXPECT_TRUE(log_lines(window()).isEmpty());
    // No log line and no config file: a refusal neither logs nor saves.
    EXPECT_FALSE(QFile::exists(fixture.config_path));
}

TEST_F(WatchlistEditingTest, SaveReplacesTheSelectedEntryOnly) {
    for (const char* symbol : {"BTC/USDT", "ETH/USDT"}) {
        set_pair(symbol);
        press(&MainWindow::on_add_watch);
    }
    // A click in any column selects the row, here column 4, and loads the entry into the panel.
    window().on_table_row_clicked(0, 4);
    expect_editing("Editing entry #1: BTC/USDT (binance, 1h)", true);
    EXPECT_EQ(window().inp_symbol->text(), "BTC/USDT");

    // A scanned row, as a running monitor leaves it.
    window()._on_snapshot_updated(1, Snapshot{2.5, 75.0, "RSI high"});

    set_pair("xrp/usdt", "okx", "1d");
    window().spn_rsi_period->setValue(21);
    EXPECT_TRUE(press(&MainWindow::on_save_watch).empty());
    // The saved row shows the new, normalized values and returns to the unscanned state.
    EXPECT_EQ(row(0), QStringList({"XRP/USDT", "okx", "1d", "-", "-", "Not scanned yet"}));
    // Every row is rebuilt: the other entry's live cells and their red are reset as well.
    EXPECT_EQ(row(1), QStringList({"ETH/USDT", "binance", "1h", "-", "-", "Not scanned yet"}));
    // The scanned status turned this cell red. After the rebuild it must no longer be red.
    EXPECT_NE(window().table->item(1, 5)->foreground().color(), QColor("red"));
    expect_editing("Editing entry #1: XRP/USDT (okx, 1d)", true);
    EXPECT_EQ(log_lines(window()).last(), "💾 Saved changes for XRP/USDT (okx, 1d).");
    // Every panel field is saved, not only the pair: the changed RSI period reaches the file.
    EXPECT_EQ(saved_file()["watchlist"][0]["rsi_period"], 21);
    EXPECT_EQ(saved_symbols(), (std::vector<std::string>{"XRP/USDT", "ETH/USDT"}));

    // A view-only timeframe is refused and the entry keeps its values.
    window().cmb_tf->setCurrentText("5m");
    const auto boxes = press(&MainWindow::on_save_watch);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Timeframe is view-only");
    // The refusal leaves the stored entry at its earlier "1d" timeframe.
    EXPECT_EQ(window().watchlist[0]["timeframe"], "1d");

    // Saving does not test the symbol: an empty one is stored as it is.
    set_pair("", "binance", "1h");
    EXPECT_TRUE(press(&MainWindow::on_save_watch).empty());
    EXPECT_EQ(row(0)[0], "");
    // With an empty symbol the log and label show nothing between "for" and the parenthesis, hence
    // the double space.
    EXPECT_EQ(log_lines(window()).last(), "💾 Saved changes for  (binance, 1h).");
    expect_editing("Editing entry #1:  (binance, 1h)", true);
}

TEST_F(WatchlistEditingTest, RemoveTakesOutTheSelectedEntryAndReturnsToCreating) {
    for (const char* symbol : {"AAA/USDT", "BBB/USDT", "CCC/USDT"}) {
        set_pair(symbol);
        press(&MainWindow::on_add_watch);
    }
    // Selects the middle entry of three, so the removal must keep the rows on both sides in order.
    window().on_table_row_clicked(1, 0);
    EXPECT_TRUE(press(&MainWindow::on_remove_watch).empty());

    ASSERT_EQ(window().table->rowCount(), 2);
    EXPECT_EQ(row(0)[0], "AAA/USDT");
    EXPECT_EQ(row(1)[0], "CCC/USDT");
    expect_editing(CREATING_NEW, false);
    // Removal clears the selection index itself, not only the label.
    EXPECT_FALSE(window().current_watch_index.has_value());
    EXPECT_EQ(log_lines(window()).last(), "🗑 Removed BBB/USDT (binance, 1h) from the Watchlist.");
    EXPECT_EQ(saved_symbols(), (std::vector<std::string>{"AAA/USDT", "CCC/USDT"}));

    // Without a selection Save and Remove do nothing; the panel still shows the removed values.
    const int lines = log_lines(window()).size();
    window().on_remove_watch();
    window().on_save_watch();
    EXPECT_EQ(window().watchlist.size(), 2u);
    EXPECT_EQ(log_lines(window()).size(), lines);
    // The panel keeps the removed entry's values, so the add below puts BBB/USDT back as the third
    // entry.
    EXPECT_EQ(window().inp_symbol->text(), "BBB/USDT");
    press(&MainWindow::on_add_watch);
    EXPECT_EQ(row(2)[0], "BBB/USDT");
    expect_editing("Editing entry #3: BBB/USDT (binance, 1h)", true);
}

TEST_F(WatchlistEditingTest, RowClickLoadsTheEntryAndIgnoresClicksOutsideTheRows) {
    auto first = default_watchlist_item();
    auto second = default_watchlist_item();
    second["symbol"] = "DOGE/USDT";
    second["exchange_id"] = "kucoin";
    second["timeframe"] = "15m";
    second["macd_fast"] = 5;
    // Two entries that differ from the defaults in symbol, exchange, timeframe and one MACD value.
    // The second open() loads them from the file.
    write_config(fixture.config_path, {first, second});
    fixture.open();

    // -1, one past the last row (2) and a far index must all be ignored without selecting
    // anything.
    for (int outside : {-1, 2, 99}) window().on_table_row_clicked(outside, 0);
    expect_editing(CREATING_NEW, false);

    window().on_table_row_clicked(1, 5);
    EXPECT_EQ(window().current_watch_index, 1);
    EXPECT_EQ(window().inp_symbol->text(), "DOGE/USDT");
    EXPECT_EQ(window().cmb_exchange->currentText(), "kucoin");
    EXPECT_EQ(window().spn_macd_fast->value(), 5);
    expect_editing("Editing entry #2: DOGE/USDT (kucoin, 15m)", true);
    // Loading and reading back the panel gives the stored entry unchanged, all of its members
    // included.
    EXPECT_EQ(window()._panel_to_item(), second);
}

TEST_F(WatchlistEditingTest, AnEntryThatCannotBeLoadedStaysSelectedAndRemovable) {
    auto incomplete = default_watchlist_item();
    incomplete.erase("bb_period");
    // One entry lacks a member the panel loads, the other lacks its symbol; both must still appear
    // and stay selectable.
    auto nameless = default_watchlist_item();
    nameless.erase("symbol");
    write_config(fixture.config_path, {incomplete, nameless});
    fixture.open();
    // The nameless entry shows an empty symbol cell and defaults elsewhere.
    EXPECT_EQ(row(1), QStringList({"", "binance", "1h", "-", "-", "Not scanned yet"}));

    // Sets a distinct value first, so a value that survives the click shows the load never reached
    // this field.
    window().spn_bb_period->setValue(33);
    window().on_table_row_clicked(0, 0);
    // The label, the buttons and the index all name the clicked entry.
    EXPECT_EQ(window().current_watch_index, 0);
    expect_editing("Editing entry #1: BTC/USDT (binance, 1h)", true);
    EXPECT_EQ(window().spn_bb_period->value(), 33);  // the load stopped at the missing member
    // The failed load is logged as an error, but the selection still moves to the clicked entry.
    EXPECT_TRUE(log_lines(window()).last().startsWith("[ERROR] Could not load BTC/USDT (binance, 1h) into the panel: "));

    window().on_table_row_clicked(1, 0);
    EXPECT_EQ(window().current_watch_index, 1);
    // The label and the removal log show "?" where the symbol is missing. The table cell stays
    // empty.
    expect_editing("Editing entry #2: ? (binance, 1h)", true);
    press(&MainWindow::on_remove_watch);
    EXPECT_EQ(log_lines(window()).last(), "🗑 Removed ? (binance, 1h) from the Watchlist.");
    ASSERT_EQ(window().watchlist.size(), 1u);
    // Only the nameless entry went; the incomplete one stays exactly as written.
    EXPECT_EQ(window().watchlist[0], incomplete);
}

TEST_F(WatchlistEditingTest, HelpOpensAFreshModalDialogEachTime) {
    for (int i = 0; i < 2; ++i) {
        QString title;
        // A fresh timer each round polls every 5 ms for the modal help dialog, records its title
        // and rejects it. on_explain must block in the dialog's loop, or the title would still be
        // empty at the check.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (auto* dialog = qobject_cast<ExplanationDialog*>(QApplication::activeModalWidget())) {
                title = dialog->windowTitle();
                dialog->reject();
            }
        });
        closer.start(5);
        window().on_explain();
        EXPECT_EQ(title, "❓ Help");
    }
    // After both rounds no help dialog may remain as a top-level widget, so each call must dispose
    // of the dialog it opened.
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<ExplanationDialog*>(widget), nullptr) << "a help dialog outlived its handler";
}

}  // namespace
}  // namespace velquist
