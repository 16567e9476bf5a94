// The watchlist table, the Add / Save / Remove / row-click editing of its entries, and the Help button.

#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QLabel>

#include "analysis/constants.h"
#include "app/main_window.h"
#include "views/explanation_dialog.h"

namespace velquist {

namespace {

// Matches the label text first set in _build_ui; both mean that no entry is selected.
const QString CREATING_NEW = QStringLiteral("Creating new (not yet added to the Watchlist)");

// A member as the table shows it. Entries read from a hand-edited file may lack a member or hold
// another kind of value there: those show as `missing` or as their JSON text.
QString member_text(const WatchlistItem& item, const char* key, const QString& missing = {}) {
    const auto it = item.find(key);
    if (it == item.end()) return missing;
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    // Other kinds show in serialized form: a number 60 appears as 60, and a null as null.
    return QString::fromStdString(it->dump());
}

// item_label, also for an entry that lacks one of its three members.
QString safe_label(const WatchlistItem& item) {
    try {
        return QString::fromStdString(item_label(item));
    } catch (const std::exception&) {
        const QString missing = QStringLiteral("?");
        return member_text(item, "symbol", missing) + QStringLiteral(" (") + member_text(item, "exchange_id", missing) +
               QStringLiteral(", ") + member_text(item, "timeframe", missing) + QStringLiteral(")");
    }
}

bool is_valid_index(const std::optional<int>& index, std::size_t size) {
    // False for an empty optional, a negative index, or one at or past the end, so on an empty
    // watchlist no index is valid.
    return index.has_value() && *index >= 0 && static_cast<std::size_t>(*index) < size;
}

}  // namespace

void MainWindow::_refresh_table() {
    // setRowCount drops or adds rows to match the watchlist, then every cell is replaced. Price,
    // RSI and status return to their placeholders, so each refresh clears any scan results shown
    // in the table.
    table->setRowCount(static_cast<int>(watchlist.size()));
    for (int row = 0; row < static_cast<int>(watchlist.size()); ++row) {
        const WatchlistItem& entry = watchlist[static_cast<std::size_t>(row)];
        // member_text's default empty string leaves the cell blank for a missing member.
        table->setItem(row, 0, new QTableWidgetItem(member_text(entry, "symbol")));
        table->setItem(row, 1, new QTableWidgetItem(member_text(entry, "exchange_id")));
        table->setItem(row, 2, new QTableWidgetItem(member_text(entry, "timeframe")));
        table->setItem(row, 3, new QTableWidgetItem(QStringLiteral("-")));
        table->setItem(row, 4, new QTableWidgetItem(QStringLiteral("-")));
        table->setItem(row, 5, new QTableWidgetItem(QStringLiteral("Not scanned yet")));
    }
}

bool MainWindow::_reject_if_view_only_timeframe(const WatchlistItem& item) {
    // A record without a timeframe is checked as the empty string.
    const std::string timeframe = item_text_or(item, "timeframe", "");
    if (!is_view_only_timeframe(timeframe)) return false;
    QStringList allowed;
    for (auto tf : WATCHLIST_TIMEFRAMES) allowed << QString::fromLatin1(tf.data(), static_cast<int>(tf.size()));
    QMessageBox::warning(this, QStringLiteral("Timeframe is view-only"),
                         QStringLiteral("Timeframe ") + QString::fromStdString(timeframe) +
                             QStringLiteral(" only supports GET INFO (a direct look), it cannot be added to the "
                                            "Watchlist. Background monitoring/alerts only apply to timeframes of 15m "
                                            "or higher (") +
                             allowed.join(QStringLiteral(", ")) + QStringLiteral(")."));
    // Returning true tells the caller to stop; the warning has already been shown.
    return true;
}

void MainWindow::on_add_watch() {
    WatchlistItem record = _panel_to_item();
    // Because _panel_to_item trims the symbol, spaces alone count as empty here. This check runs
    // before the timeframe check.
    if (item_text(record, "symbol").empty()) {
        QMessageBox::warning(this, QStringLiteral("Missing Information"),
                             QStringLiteral("Enter a trading pair symbol before adding."));
        return;
    }
    if (_reject_if_view_only_timeframe(record)) return;

    // Made before the move below leaves record empty.
    const QString label = safe_label(record);
    {
        // Only the push_back runs under provider_lock, the same mutex that save and remove take
        // around their changes.
        const std::lock_guard lock(provider_lock);
        watchlist.push_back(std::move(record));
    }
    // The new entry, now last, becomes the selection, so Save and Remove act on it at once.
    current_watch_index = static_cast<int>(watchlist.size()) - 1;
    _save_watchlist();
    _refresh_table();
    _set_editing_label();
    _append_log(QStringLiteral("➕ Added ") + label + QStringLiteral(" to the Watchlist."));
}

void MainWindow::on_save_watch() {
    // Does nothing without a valid selection; the Save button is disabled then as well.
    if (!is_valid_index(current_watch_index, watchlist.size())) return;
    const std::size_t index = static_cast<std::size_t>(*current_watch_index);
    WatchlistItem record = _panel_to_item();
    if (_reject_if_view_only_timeframe(record)) return;

    const QString label = safe_label(record);
    {
        const std::lock_guard lock(provider_lock);
        // The whole stored record is replaced by the panel's.
        watchlist[index] = std::move(record);
    }
    _save_watchlist();
    _refresh_table();
    _set_editing_label();
    _append_log(QStringLiteral("💾 Saved changes for ") + label + QStringLiteral("."));
}

void MainWindow::on_remove_watch() {
    if (!is_valid_index(current_watch_index, watchlist.size())) return;
    const auto position = watchlist.begin() + *current_watch_index;
    WatchlistItem removed;
    {
        const std::lock_guard lock(provider_lock);
        // Moved out before the erase, so the log line can still name the entry after it is gone.
        removed = std::move(*position);
        watchlist.erase(position);
    }
    // Clearing the selection makes _set_editing_label show CREATING_NEW and disable Save and
    // Remove.
    current_watch_index.reset();
    _save_watchlist();
    _refresh_table();
    _set_editing_label();
    _append_log(QStringLiteral("🗑 Removed ") + safe_label(removed) + QStringLiteral(" from the Watchlist."));
}

void MainWindow::on_table_row_clicked(int row, int /*column*/) {
    // Rows outside the watchlist are ignored.
    if (row < 0 || static_cast<std::size_t>(row) >= watchlist.size()) return;
    // The selection is set before the load, so it holds even when the load below throws.
    current_watch_index = row;
    const WatchlistItem& entry = watchlist[static_cast<std::size_t>(row)];
    try {
        _load_item_to_panel(entry);
    } catch (const std::exception& e) {
        // The entry stays selected, so the label, Save and Remove keep naming it and a broken entry
        // can still be removed; the panel shows what could be loaded.
        _append_log(QStringLiteral("[ERROR] Could not load ") + safe_label(entry) +
                         QStringLiteral(" into the panel: ") + QString::fromUtf8(e.what()));
    }
    _set_editing_label();
}

void MainWindow::_set_editing_label() {
    if (!is_valid_index(current_watch_index, watchlist.size())) {
        current_watch_index.reset();  // never leave an index that the label does not name
        lbl_editing->setText(CREATING_NEW);
        btn_save_watch->setEnabled(false);
        btn_remove_watch->setEnabled(false);
        return;
    }
    const int index = *current_watch_index;
    // The number shown is 1-based: index 0 reads "Editing entry #1".
    lbl_editing->setText(QStringLiteral("Editing entry #") + QString::number(index + 1) + QStringLiteral(": ") +
                         safe_label(watchlist[static_cast<std::size_t>(index)]));
    btn_save_watch->setEnabled(true);
    btn_remove_watch->setEnabled(true);
}

void MainWindow::on_explain() {
    ExplanationDialog dialog;
    // exec runs the dialog modally and returns when it closes.
    dialog.exec();
}

}  // namespace velquist
