// Placeholders for the window operations still being written; each goes once its real definition lands.

#include "app/main_window.h"

namespace velquist {

void MainWindow::_refresh_table() {}
void MainWindow::on_get_info() {}
bool MainWindow::_reject_if_view_only_timeframe(const WatchlistItem&) { return false; }
void MainWindow::on_add_watch() {}
void MainWindow::on_save_watch() {}
void MainWindow::on_remove_watch() {}
void MainWindow::on_table_row_clicked(int, int) {}
void MainWindow::_set_editing_label() {}
void MainWindow::on_explain() {}
void MainWindow::on_test_telegram() {}
GlobalSettings MainWindow::_global_settings() const { return {}; }
void MainWindow::_refresh_monitor_settings() {}
void MainWindow::on_start_monitor() {}
void MainWindow::on_stop_monitor() {}
void MainWindow::_on_alert_sent(const QString&, bool, const QString&) {}
void MainWindow::_on_snapshot_updated(int, const Snapshot&) {}

}  // namespace velquist
