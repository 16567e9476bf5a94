/*
 * Checks the built-in application icon. APP_ICON_BASE64 must be one line of padded standard base64
 * of a PNG identical to resources/app_icon.png. The decoded 128×128 image must hold exactly four
 * pixel values, laid out as cut corners and three candles. icon_bytes and icon_image decode the
 * text afresh for each test, and the last two tests check _app_icon and icon_from_base64.
 */
#include "views/app_icon.h"

#include <cctype>
#include <set>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

namespace velquist {
namespace {

const QRgb NAVY = qRgba(15, 23, 42, 255);
const QRgb RED = qRgba(239, 83, 80, 255);
const QRgb GREEN = qRgba(34, 197, 94, 255);

QByteArray icon_bytes() { return QByteArray::fromBase64(QByteArray(APP_ICON_BASE64)); }

QImage icon_image() {
    QImage image;
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function returning a value; a
    // failed load leaves a null image, which the callers' size checks then reject.
    EXPECT_TRUE(image.loadFromData(icon_bytes(), "PNG"));
    return image.convertToFormat(QImage::Format_ARGB32);
}

TEST(AppIcon, TextIsOneLineOfStandardBase64OfAPng) {
    const QByteArray text(APP_ICON_BASE64);
    // Padded base64 always has a length divisible by 4.
    EXPECT_EQ(text.size() % 4, 0);
    for (char c : text) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=') << c;
    // The first 8 decoded bytes must be the standard PNG signature.
    EXPECT_TRUE(icon_bytes().startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)));

    // The image file kept in the repository is the one built into the program.
    QFile file(QStringLiteral(VELQUIST_FIXTURES_DIR "/../../resources/app_icon.png"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), icon_bytes());
}

TEST(AppIcon, ImageIsA128SquareWithHardEdgesAndFourValues) {
    const QImage image = icon_image();
    ASSERT_EQ(image.size(), QSize(128, 128));
    EXPECT_TRUE(image.hasAlphaChannel());
    std::set<QRgb> values;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) values.insert(image.pixel(x, y));
    // Exactly transparent, navy, red and green: any antialiased edge pixel would add a value to
    // the set.
    EXPECT_EQ(values, (std::set<QRgb>{qRgba(0, 0, 0, 0), NAVY, RED, GREEN}));
    EXPECT_EQ(image.pixel(64, 64), GREEN);
    // x=10 and x=117 at mid-height are background, left of the first candle (from x=28) and right
    // of the last (to x=99).
    EXPECT_EQ(image.pixel(10, 64), NAVY);
    EXPECT_EQ(image.pixel(117, 64), NAVY);
}

TEST(AppIcon, CornersAreCutAlongQuarterCircles) {
    const QImage image = icon_image();
    // Each corner: 21 transparent pixels along both of its edges, 144 in all, then navy.
    const struct {
        int x0, y0, dx, dy;
    } corners[] = {{0, 0, 1, 1}, {127, 0, -1, 1}, {0, 127, 1, -1}, {127, 127, -1, -1}};
    for (const auto& c : corners) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0);
        for (int k = 0; k < 21; ++k) {
            EXPECT_EQ(qAlpha(image.pixel(c.x0 + c.dx * k, c.y0)), 0) << k;
            EXPECT_EQ(qAlpha(image.pixel(c.x0, c.y0 + c.dy * k)), 0) << k;
        }
        EXPECT_EQ(image.pixel(c.x0 + c.dx * 21, c.y0), NAVY);
        EXPECT_EQ(image.pixel(c.x0, c.y0 + c.dy * 21), NAVY);
        int transparent = 0;
        // Counting the transparent pixels in the 26×26 square at each corner checks the cut's
        // whole shape, not only its two edges.
        for (int j = 0; j < 26; ++j)
            for (int i = 0; i < 26; ++i) transparent += qAlpha(image.pixel(c.x0 + c.dx * i, c.y0 + c.dy * j)) == 0;
        EXPECT_EQ(transparent, 144);
    }
}

TEST(AppIcon, ThreeCandlesAtTheirPixelRanges) {
    const QImage image = icon_image();
    const struct {
        QRgb colour;
        int bx0, bx1, by0, by1;  // body, inclusive
        int wx0, wx1, wy0, wy1;  // wick, inclusive
    } candles[] = {
        {RED, 28, 43, 41, 86, 34, 36, 28, 99},
        {GREEN, 56, 71, 28, 99, 63, 65, 16, 112},
        {GREEN, 84, 99, 37, 90, 91, 93, 24, 103},
    };
    for (const auto& c : candles) {
        SCOPED_TRACE(c.bx0);
        // The scan covers every row and one column either side of each body, so any pixel that is
        // neither body nor wick there must be navy.
        for (int y = 0; y < 128; ++y)
            for (int x = c.bx0 - 1; x <= c.bx1 + 1; ++x) {
                const bool body = x >= c.bx0 && x <= c.bx1 && y >= c.by0 && y <= c.by1;
                const bool wick = x >= c.wx0 && x <= c.wx1 && y >= c.wy0 && y <= c.wy1;
                ASSERT_EQ(image.pixel(x, y), body || wick ? c.colour : NAVY) << "x=" << x << " y=" << y;
            }
    }
}

TEST(AppIcon, EveryCallMakesANewIconOfTheSameImage) {
    const QIcon first = _app_icon();
    const QIcon second = _app_icon();
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(second.isNull());
    // Different cache keys show that each call builds a new QIcon; equal 128-pixel renderings show
    // it is the same picture.
    EXPECT_NE(first.cacheKey(), second.cacheKey());
    EXPECT_EQ(first.pixmap(128, 128).toImage(), second.pixmap(128, 128).toImage());
    EXPECT_EQ(first.pixmap(128, 128).toImage().convertToFormat(QImage::Format_ARGB32), icon_image());
}

TEST(AppIcon, BytesThatAreNotAnImageGiveAnEmptyIcon) {
    // Empty text, valid base64 that is not an image, and a PNG signature with nothing after it
    // must all give a null icon.
    for (const char* text : {"", "bm90IGFuIGltYWdl" /* "not an image" */, "iVBORw0KGgo=" /* a bare PNG signature */})
        EXPECT_TRUE(icon_from_base64(text).isNull()) << text;
}

}  // namespace
}  // namespace velquist
