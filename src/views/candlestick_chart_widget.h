#pragma once

#include <memory>

#include <QColor>
#include <QString>
#include <QWidget>

#include "analysis/candles.h"

namespace velquist {

// Self-painted candlestick chart of the latest candles with an optional moving-average line.
class CandlestickChartWidget : public QWidget {
    Q_OBJECT

public:
    static inline const QColor BULLISH{"#22c55e"};
    static inline const QColor BEARISH{"#ef5350"};
    static inline const QColor MA_COLOR{"#4f8cff"};
    static inline const QColor GRID_COLOR{255, 255, 255, 20};
    static inline const QColor BG_COLOR{"#0a0e17"};
    static inline const QColor AXIS_TEXT_COLOR{"#8a93a6"};
    static constexpr int CHART_CANDLE_COUNT = 60;
    static constexpr int AXIS_WIDTH = 60;

    explicit CandlestickChartWidget(QWidget* parent = nullptr);

    QSize sizeHint() const override;

    // Shares the table and series (never copies them); a null series draws no MA line.
    void set_data(std::shared_ptr<const CandleTable> df, std::shared_ptr<const Series> ma_series = nullptr);
    void clear_data();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<const CandleTable> _df;
    std::shared_ptr<const Series> _ma_series;
};

// A price-scale label: printf "%.6g" (six significant digits, no trailing zeros).
QString format_price_label(double price);

}  // namespace velquist
