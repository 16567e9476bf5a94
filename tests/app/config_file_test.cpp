/*
 * Tests the configuration file at two levels: the JSON text functions write_config_json and
 * parse_config_text, and the MainWindow that reads the file when constructed and writes it in
 * _save_watchlist. The writer indents by two spaces and keeps member order. It writes empty
 * containers as [] and {}, keeps a point in whole reals, and leaves non-ASCII text unescaped. The
 * parser rejects a byte-order mark and invalid UTF-8. A failed read logs one line, keeps whatever
 * was applied before the failure and never touches the file. A save writes an owner-only file
 * renamed over the target, keeps an unreadable original aside once, and logs each failure. Every
 * test works in its own QTemporaryDir.
 */
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextEdit>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/config_file.h"
#include "app/main_window.h"

namespace velquist {
namespace {

using nlohmann::ordered_json;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// ---- The written form ----

TEST(ConfigWriter, IndentationEscapesAndEmptyContainers) {
    // z_first precedes a_second in the output: ordered_json keeps insertion order rather than
    // sorting.
    ordered_json doc = ordered_json::object();
    doc["z_first"] = ordered_json::array();
    doc["a_second"] = ordered_json::object();
    doc["list"] = ordered_json::array({1, ordered_json::object({{"k", "v"}}), ordered_json::array({true, false})});
    doc["nothing"] = nullptr;
    doc["negative"] = -42;
    // The largest unsigned 64-bit value is written as plain digits.
    doc["big"] = 18446744073709551615ULL;
    doc["real"] = 70.0;
    doc["text"] = std::string("é ✓ 🚀 \"q\" \\ / \b\f\n\r\t \x01\x1f\x7f end");

    const std::string expected =
        "{\n"
        "  \"z_first\": [],\n"
        "  \"a_second\": {},\n"
        "  \"list\": [\n"
        "    1,\n"
        "    {\n"
        "      \"k\": \"v\"\n"
        "    },\n"
        "    [\n"
        "      true,\n"
        "      false\n"
        "    ]\n"
        "  ],\n"
        "  \"nothing\": null,\n"
        "  \"negative\": -42,\n"
        "  \"big\": 18446744073709551615,\n"
        "  \"real\": 70.0,\n"
        "  \"text\": \"é ✓ 🚀 \\\"q\\\" \\\\ / \\b\\f\\n\\r\\t \\u0001\\u001f\x7f end\"\n"
        "}";
    EXPECT_EQ(write_config_json(doc), expected);
    // An empty root container stays on one line with no trailing newline.
    EXPECT_EQ(write_config_json(ordered_json::object()), "{}");
    EXPECT_EQ(write_config_json(ordered_json::array()), "[]");
}

TEST(ConfigWriter, KeysWithSpecialCharactersAreEscapedToo) {
    ordered_json doc = ordered_json::object();
    doc["a\"b\n"] = 1;
    // Keys go through the same escaping as string values.
    EXPECT_EQ(write_config_json(doc), "{\n  \"a\\\"b\\n\": 1\n}");
}

TEST(ConfigParser, RejectsByteOrderMarkAndInvalidUtf8) {
    const QByteArray bad[] = {
        QByteArray("\xEF\xBB\xBF{}"),
        QByteArray("{\"a\": \"\xC0\xAF\"}"),      // overlong slash
        QByteArray("{\"a\": \"\xED\xA0\x80\"}"),  // UTF-16 surrogate
        QByteArray("{\"a\": \"\x80\"}"),          // stray continuation byte
        QByteArray("{\"a\": \"\xE2\x82\"}"),      // cut short
        QByteArray("{\"a\": \"\xF4\x90\x80\x80\"}"),  // beyond U+10FFFF
    };
    // The hex dump identifies which byte sequence was wrongly accepted.
    for (const auto& bytes : bad) EXPECT_THROW(parse_config_text(bytes), std::runtime_error) << bytes.toHex().data();
    // Well-formed two-, three- and four-byte characters are still accepted.
    EXPECT_EQ(parse_config_text("{\"a\": \"é✓🚀\"}")["a"], "é✓🚀");
}

// ---- Reading and writing through the window ----

class ConfigFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("watchlist_config.json"));
    }

    void write_file(const QByteArray& bytes) {
        QFile file(path);
        // Truncate matters where a test rewrites the file in a loop: a shorter content must not
        // keep an older tail.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QByteArray read_file(const QString& which) const {
        QFile file(which);
        // A file that cannot be opened reads as empty, which is how backups that should not exist
        // compare.
        if (!file.open(QIODevice::ReadOnly)) return {};
        return file.readAll();
    }
    QByteArray read_file() const { return read_file(path); }

    // Constructing the window is what reads the file, so each call is one load.
    std::unique_ptr<MainWindow> open_window() { return std::make_unique<MainWindow>(path); }

    static QStringList log_lines(const MainWindow& window) {
        const QString text = window.log_area->toPlainText();
        // Splitting empty text would give one empty line, so an empty log becomes an empty list.
        return text.isEmpty() ? QStringList{} : text.split(QLatin1Char('\n'));
    }

    static std::vector<int> intervals(const MainWindow& window) {
        std::vector<int> values;
        // The expected vectors list intervals in this map's iteration order: 15m, 30m, 1h, 4h, 1d.
        for (const auto& [tf, box] : window.spn_poll_by_tf) values.push_back(box->value());
        return values;
    }

    QTemporaryDir dir;
    QString path;
};

// The exact text a save produces from defaults: no entries, default intervals and empty Telegram
// fields.
const char* const kFreshFile =
    "{\n"
    "  \"watchlist\": [],\n"
    "  \"global\": {\n"
    "    \"poll_by_tf\": {\n"
    "      \"15m\": 30,\n"
    "      \"30m\": 60,\n"
    "      \"1h\": 90,\n"
    "      \"4h\": 300,\n"
    "      \"1d\": 900\n"
    "    },\n"
    "    \"tg_token\": \"\",\n"
    "    \"tg_chat_id\": \"\"\n"
    "  }\n"
    "}";

TEST_F(ConfigFileTest, NoFileMeansDefaultsAndSilenceAndTheFirstSaveCreatesIt) {
    auto window = open_window();
    EXPECT_TRUE(window->watchlist.empty());
    EXPECT_EQ(intervals(*window), (std::vector<int>{30, 60, 90, 300, 900}));
    EXPECT_EQ(window->inp_tg_token->text(), QString());
    EXPECT_EQ(window->inp_tg_chat->text(), QString());
    EXPECT_TRUE(log_lines(*window).isEmpty());
    // Loading a missing file creates nothing and logs nothing.
    EXPECT_FALSE(QFileInfo::exists(path));

    window->_save_watchlist();
    EXPECT_EQ(read_file(), QByteArray(kFreshFile));
    EXPECT_TRUE(log_lines(*window).isEmpty());
    // Nothing but the file itself is left in the directory (the temporary file was renamed).
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"watchlist_config.json"});
}

TEST_F(ConfigFileTest, EntryFromTheInitialPanelKeepsWholeNumbersAndReals) {
    auto window = open_window();
    // The initial panel yields the same 28 members, in the same order and kinds, as
    // default_watchlist_item.
    window->watchlist.push_back(window->_panel_to_item());
    window->_save_watchlist();
    const QByteArray expected =
        "{\n"
        "  \"watchlist\": [\n"
        "    {\n"
        "      \"exchange_id\": \"binance\",\n"
        "      \"symbol\": \"BTC/USDT\",\n"
        "      \"timeframe\": \"1h\",\n"
        "      \"candle_mode\": \"close\",\n"
        "      \"price_alert_enabled\": false,\n"
        "      \"price_max\": 0.0,\n"
        "      \"price_min\": 0.0,\n"
        "      \"rsi_enabled\": true,\n"
        "      \"rsi_period\": 14,\n"
        "      \"rsi_alert_enabled\": false,\n"
        "      \"rsi_max\": 70.0,\n"
        "      \"rsi_min\": 30.0,\n"
        "      \"ma_enabled\": true,\n"
        "      \"ma_period\": 20,\n"
        "      \"ma_cross_alert\": false,\n"
        "      \"macd_enabled\": true,\n"
        "      \"macd_fast\": 12,\n"
        "      \"macd_slow\": 26,\n"
        "      \"macd_signal\": 9,\n"
        "      \"macd_cross_alert\": false,\n"
        "      \"bb_enabled\": true,\n"
        "      \"bb_period\": 20,\n"
        "      \"bb_std\": 2.0,\n"
        "      \"bb_touch_alert\": false,\n"
        "      \"vol_enabled\": true,\n"
        "      \"vol_avg_period\": 20,\n"
        "      \"vol_alert_enabled\": false,\n"
        "      \"vol_ratio_pct\": 150.0\n"
        "    }\n"
        "  ],\n"
        "  \"global\": {\n"
        "    \"poll_by_tf\": {\n"
        "      \"15m\": 30,\n"
        "      \"30m\": 60,\n"
        "      \"1h\": 90,\n"
        "      \"4h\": 300,\n"
        "      \"1d\": 900\n"
        "    },\n"
        "    \"tg_token\": \"\",\n"
        "    \"tg_chat_id\": \"\"\n"
        "  }\n"
        "}";
    EXPECT_EQ(read_file(), expected);
}

TEST_F(ConfigFileTest, EntriesAreHeldAndWrittenBackAsRead) {
    // Members in another order, unknown members, missing members, an unknown timeframe, no timeframe,
    // values of other kinds, non-ASCII text: all survive a load and a save byte for byte.
    const QByteArray file =
        "{\n"
        "  \"watchlist\": [\n"
        "    {\n"
        "      \"symbol\": \"ÉTH/USDT ✓\",\n"
        "      \"exchange_id\": \"okx\",\n"
        "      \"timeframe\": \"2h\",\n"
        "      \"extra\": [\n"
        "        1,\n"
        "        null,\n"
        "        {}\n"
        "      ],\n"
        "      \"rsi_period\": \"fourteen\",\n"
        "      \"bb_std\": 2.5e-06\n"
        "    },\n"
        "    {\n"
        "      \"symbol\": \"NO/TF\"\n"
        "    },\n"
        "    {}\n"
        "  ],\n"
        "  \"global\": {\n"
        "    \"poll_by_tf\": {\n"
        "      \"15m\": 31,\n"
        "      \"30m\": 62,\n"
        "      \"1h\": 93,\n"
        "      \"4h\": 304,\n"
        "      \"1d\": 905\n"
        "    },\n"
        "    \"tg_token\": \"123:ÄBC\",\n"
        "    \"tg_chat_id\": \"-100\"\n"
        "  }\n"
        "}";
    write_file(file);
    auto window = open_window();
    // All three entries are kept, including the empty one and the one without a timeframe; none is
    // checked while loading.
    EXPECT_EQ(window->watchlist.size(), 3u);
    EXPECT_TRUE(log_lines(*window).isEmpty());
    EXPECT_EQ(intervals(*window), (std::vector<int>{31, 62, 93, 304, 905}));
    EXPECT_EQ(window->inp_tg_token->text(), QStringLiteral("123:ÄBC"));
    window->_save_watchlist();
    // Unknown members, odd kinds and member order round-trip unchanged, so entries are stored as
    // read, not rebuilt.
    EXPECT_EQ(read_file(), file);
}

TEST_F(ConfigFileTest, ViewOnlyEntriesAreDroppedWithOneLine) {
    // The 5m and 1m entries are dropped while loading, and one line reports both.
    const QByteArray file = R"({"watchlist": [{"symbol": "A", "timeframe": "5m"},
                                               {"symbol": "B", "timeframe": "1h"},
                                               {"symbol": "C", "timeframe": "1m"}]})";
    write_file(file);
    auto window = open_window();
    ASSERT_EQ(window->watchlist.size(), 1u);
    EXPECT_EQ(window->watchlist[0]["symbol"], "B");
    EXPECT_THAT(log_lines(*window),
                ElementsAre("⚠️ Removed 2 1m/5m timeframe entries from the old watchlist (only GET INFO is "
                            "supported for those, not background monitoring)."));
    EXPECT_EQ(read_file(), file);  // the reader never writes

    window->_save_watchlist();
    // After a save only the supported entry remains in the file.
    const auto saved = ordered_json::parse(read_file().toStdString());
    ASSERT_EQ(saved["watchlist"].size(), 1u);
    EXPECT_EQ(saved["watchlist"][0]["symbol"], "B");
}

TEST_F(ConfigFileTest, EmptyObjectOrEmptyTextReadAsAnEmptyWatchlist) {
    // An empty object or empty text for watchlist means no entries. A file without a global
    // section leaves the defaults.
    for (const char* file : {R"({"watchlist": {}})", R"({"watchlist": ""})", R"({})"}) {
        write_file(file);
        auto window = open_window();
        EXPECT_TRUE(window->watchlist.empty()) << file;
        EXPECT_TRUE(log_lines(*window).isEmpty()) << file;
    }
}

TEST_F(ConfigFileTest, IntervalsAreBroughtIntoRangeAndUnknownTimeframesForgotten) {
    // Values are clamped to 5..86400, and 45.6 rounds to 46. The unknown 2h key is dropped, and
    // the 1d value far beyond int range still clamps to 86400.
    write_file(R"({"global": {"poll_by_tf": {"15m": 1, "30m": 100000, "1h": 45.6, "2h": 77, "1d": 9223372036854775807}}})");
    auto window = open_window();
    EXPECT_TRUE(log_lines(*window).isEmpty());
    // 4h is absent: its default.
    EXPECT_EQ(intervals(*window), (std::vector<int>{5, 86400, 46, 300, 86400}));
    window->_save_watchlist();
    const auto saved = ordered_json::parse(read_file().toStdString());
    // Only the five known timeframes are written back, in their fixed order.
    EXPECT_EQ(saved["global"]["poll_by_tf"].dump(), R"({"15m":5,"30m":86400,"1h":46,"4h":300,"1d":86400})");
}

TEST_F(ConfigFileTest, TokenIsShownAsStoredAndSavedTrimmed) {
    // Surrounding spaces are shown in the fields as stored but trimmed when saved.
    write_file(R"({"global": {"tg_token": "  12:AB ✓ ", "tg_chat_id": " 42 "}})");
    auto window = open_window();
    EXPECT_EQ(window->inp_tg_token->text(), QStringLiteral("  12:AB ✓ "));
    EXPECT_EQ(window->inp_tg_chat->text(), QStringLiteral(" 42 "));
    window->_save_watchlist();
    const auto saved = ordered_json::parse(read_file().toStdString());
    EXPECT_EQ(saved["global"]["tg_token"], "12:AB ✓");
    EXPECT_EQ(saved["global"]["tg_chat_id"], "42");
    EXPECT_NE(read_file().indexOf("12:AB ✓"), -1);  // written as itself, not escaped

    // The trim applies to typed text as well as loaded text.
    window->inp_tg_token->setText(QStringLiteral("  typed  "));
    window->_save_watchlist();
    EXPECT_EQ(ordered_json::parse(read_file().toStdString())["global"]["tg_token"], "typed");
}

// The state a failed read must leave behind: entry count, intervals and Telegram fields.
struct ReadFailure {
    const char* name;
    QByteArray file;
    std::size_t watchlist_size;
    std::vector<int> intervals;
    const char* token;
    const char* chat;
};

TEST_F(ConfigFileTest, ReadFailuresLogOneLineAndLeaveWhatWasDoneBeforeThem) {
    const std::vector<int> initial{30, 60, 90, 300, 900};
    const QByteArray entry = R"({"symbol": "BTC/USDT", "timeframe": "1h"})";
    // The cases show the order of loading. The watchlist is accepted only as a whole, so a bad
    // second element leaves 0 entries. The entries come before the global section, so "global not
    // an object" keeps 1. Intervals go in timeframe order, so 45 and 61 stick while the text "90"
    // stops the rest and 7 for 4h is never applied. Then the token, then the chat id.
    const ReadFailure cases[] = {
        {"syntax error", "{\"watchlist\": [", 0, initial, "", ""},
        {"empty file", "", 0, initial, "", ""},
        {"byte-order mark", "\xEF\xBB\xBF{\"watchlist\": [" + entry + "]}", 0, initial, "", ""},
        {"invalid UTF-8", "{\"watchlist\": [{\"symbol\": \"\xFF\"}]}", 0, initial, "", ""},
        {"top level not an object", "[" + entry + "]", 0, initial, "", ""},
        {"watchlist a number", R"({"watchlist": 5})", 0, initial, "", ""},
        {"watchlist null", R"({"watchlist": null})", 0, initial, "", ""},
        {"watchlist non-empty text", R"({"watchlist": "x"})", 0, initial, "", ""},
        {"watchlist non-empty object", R"({"watchlist": {"a": 1}})", 0, initial, "", ""},
        {"second element a number", "{\"watchlist\": [" + entry + ", 7]}", 0, initial, "", ""},
        {"global not an object", "{\"watchlist\": [" + entry + "], \"global\": []}", 1, initial, "", ""},
        {"poll_by_tf not an object", "{\"watchlist\": [" + entry + "], \"global\": {\"poll_by_tf\": \"30\"}}", 1,
         initial, "", ""},
        {"interval as text", R"({"global": {"poll_by_tf": {"15m": 45, "30m": 61, "1h": "90", "4h": 7}, "tg_token": "t"}})",
         0, {45, 61, 90, 300, 900}, "", ""},
        {"token as a number", R"({"global": {"poll_by_tf": {"1d": 1000}, "tg_token": 123, "tg_chat_id": "c"}})", 0,
         {30, 60, 90, 300, 1000}, "", ""},
        {"chat id as a number", R"({"global": {"tg_token": "t", "tg_chat_id": 42}})", 0, initial, "t", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(c.file);
        auto window = open_window();
        const QStringList lines = log_lines(*window);
        ASSERT_EQ(lines.size(), 1);
        EXPECT_THAT(lines[0].toStdString(), StartsWith("[ERROR] Could not read " + path.toStdString() + ": "));
        // Something must follow the prefix: the failure reason is never empty.
        EXPECT_GT(lines[0].size(), QStringLiteral("[ERROR] Could not read : ").size() + path.size());  // has a reason
        EXPECT_EQ(window->watchlist.size(), c.watchlist_size);
        EXPECT_EQ(intervals(*window), c.intervals);
        EXPECT_EQ(window->inp_tg_token->text(), QString::fromUtf8(c.token));
        EXPECT_EQ(window->inp_tg_chat->text(), QString::fromUtf8(c.chat));
        EXPECT_EQ(read_file(), c.file);  // the reader never changes the file
        // The window is destroyed before the files go. The whole directory is cleared so each case
        // starts with only its own file.
        window.reset();
        QFile::remove(path);
        for (const auto& name : QDir(dir.path()).entryList(QDir::Files)) QFile::remove(dir.filePath(name));
    }
}

TEST_F(ConfigFileTest, ParserErrorTextNamesThePlace) {
    write_file("{\"watchlist\": [}");
    auto window = open_window();
    const QStringList lines = log_lines(*window);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("line 1"))) << lines[0].toStdString();
    // The parser's message is reworded: the place is kept, the library's exception name is not.
    EXPECT_FALSE(lines[0].contains(QStringLiteral("json.exception"))) << lines[0].toStdString();
}

TEST_F(ConfigFileTest, UnreadableFileIsKeptAsideBeforeTheFirstSaveOnly) {
    // The trailing comma makes the file unparseable.
    const QByteArray broken = "{\"watchlist\": [ {\"symbol\": \"MY/HAND-EDIT\"}, ]}";  // trailing comma
    write_file(broken);
    const QString taken = path + QStringLiteral(".unreadable");
    // Clears any earlier copy so the next lines control exactly what exists.
    QFile::remove(taken);
    {
        QFile older(taken);  // an earlier backup is never overwritten
        ASSERT_TRUE(older.open(QIODevice::WriteOnly));
        older.write("older");
    }
    auto window = open_window();
    window->_save_watchlist();

    // ".unreadable" is taken, so the copy gets the next free name with "-2".
    const QString backup = path + QStringLiteral(".unreadable-2");
    EXPECT_EQ(read_file(backup), broken);
    EXPECT_EQ(read_file(taken), QByteArray("older"));
    // After the copy is kept, the save replaces the broken file with the default contents.
    EXPECT_EQ(read_file(), QByteArray(kFreshFile));
    QStringList lines = log_lines(*window);
    // Line one is the read error from loading; line two reports the copy.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1], QStringLiteral("⚠️ Kept the unreadable configuration file as ") + backup +
                            QStringLiteral(" before replacing it."));

    window->_save_watchlist();  // the file is ours now: no second copy
    EXPECT_EQ(log_lines(*window).size(), 2);
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".unreadable-3")));
}

TEST_F(ConfigFileTest, ADirectoryAtThePathFailsBothWaysAndIsLeftAlone) {
    // A directory under the file's name makes both reading and saving fail.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("watchlist_config.json")));
    auto window = open_window();
    window->_save_watchlist();
    const QStringList lines = log_lines(*window);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_THAT(lines[0].toStdString(), StartsWith("[ERROR] Could not read " + path.toStdString() + ": "));
    EXPECT_THAT(lines[1].toStdString(), StartsWith("[ERROR] Could not save " + path.toStdString() + ": "));
    // The failed save does not remove or replace the directory.
    EXPECT_TRUE(QFileInfo(path).isDir());
}

TEST_F(ConfigFileTest, SaveFailureLogsAtEverySaveAndChangesNothingElse) {
    {
        // A regular file named like the parent directory makes every save under it fail.
        QFile blocker(dir.filePath(QStringLiteral("not_a_dir")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    path = dir.filePath(QStringLiteral("not_a_dir/watchlist_config.json"));
    auto window = open_window();
    window->watchlist.push_back(window->_panel_to_item());
    window->_save_watchlist();
    // Two saves give two error lines: failures are not reported once only.
    window->_save_watchlist();
    const QStringList lines = log_lines(*window);
    ASSERT_EQ(lines.size(), 2);
    for (const auto& line : lines)
        EXPECT_THAT(line.toStdString(), StartsWith("[ERROR] Could not save " + path.toStdString() + ": "));
    // A failed save leaves the in-memory watchlist as it was.
    EXPECT_EQ(window->watchlist.size(), 1u);
}

TEST_F(ConfigFileTest, OnlyTheOwnerCanReadTheFile) {
    // With umask 0, nothing would mask wider bits, so 0600 must come from the writer itself.
    const mode_t previous = ::umask(0);  // even a permissive umask must not widen it
    {
        auto window = open_window();
        window->inp_tg_token->setText(QStringLiteral("secret"));
        window->_save_watchlist();
    }
    ::umask(previous);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // An older file with wider permissions is replaced by an owner-only one.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);
    auto window = open_window();
    window->_save_watchlist();
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(ConfigFileTest, SaveReplacesTheFileRatherThanWritingIntoIt) {
    write_file(kFreshFile);
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    // A second name for the old file keeps its content: the new one is a different file renamed over it.
    const QString link = dir.filePath(QStringLiteral("old_link"));
    // A hard link gives a second name to the same file, so writing into it in place would show
    // through the link.
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);

    auto window = open_window();
    window->inp_tg_chat->setText(QStringLiteral("777"));
    window->_save_watchlist();
    // The link still holds the old text, so the save wrote a new file and renamed it over the
    // path.
    EXPECT_EQ(read_file(link), QByteArray(kFreshFile));
    EXPECT_NE(read_file().indexOf("\"777\""), -1);
}

}  // namespace
}  // namespace velquist
