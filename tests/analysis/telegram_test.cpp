/*
 * Tests send_telegram against a local LoopbackServer, pointed at through the process-wide
 * set_telegram_api_url. The result is a pair of success flag and detail text. A missing token or
 * chat id returns early without a request. Any 200 status counts as success. Other statuses give
 * "HTTP <code>: " plus the body cut to 200 characters, and transport failures give a non-empty
 * message. Several tests check that the token never appears in the detail, in plain or
 * percent-encoded form. Tests without the fixture reset the URL themselves, since it outlives each
 * test.
 */
#include "analysis/telegram.h"

#include <gtest/gtest.h>

#include "support/loopback_server.h"

namespace velquist {
namespace {

using test::LoopbackServer;

// The token's two halves are searched for separately in failure details below, so a partial leak
// is caught too.
constexpr const char* TOKEN = "123456:ABC-secret_token";

// Points the notifier at a loopback Bot API server for the test's lifetime.
class TelegramTest : public ::testing::Test {
protected:
    // The URL is global, so every fixture test talks only to its own server.
    void SetUp() override { set_telegram_api_url(server.base_url()); }
    // Restoring the default lets later tests, including DefaultsToThePublicServer, see the public
    // address.
    void TearDown() override { set_telegram_api_url(DEFAULT_TELEGRAM_API_URL); }

    // The body is captured by value, so the handler keeps it after the argument is gone. A test
    // may call answer several times and expects the latest status and body to be served.
    void answer(int status, std::string body) {
        server.on_post(".*", [status, body](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            response.set_content(body, "application/json");
        });
    }

    LoopbackServer server;
};

TEST(TelegramApiUrl, DefaultsToThePublicServer) {
    EXPECT_EQ(telegram_api_url(), "https://api.telegram.org");
}

TEST_F(TelegramTest, MissingTokenOrChatIdSendsNothing) {
    // Empty token, empty chat id and both empty each take the same early return.
    for (const auto& [token, chat] : {std::pair{"", "42"}, std::pair{TOKEN, ""}, std::pair{"", ""}}) {
        EXPECT_EQ(send_telegram(token, chat, "hi"),
                  std::make_pair(false, std::string("Missing Telegram Bot Token / Chat ID")));
    }
    // Zero requests shows the check happens before any connection is made.
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(TelegramTest, Status200IsOkWhateverTheBody) {
    // The body claims failure, yet the result is success: only the status is inspected.
    answer(200, R"({"ok":false,"description":"ignored"})");
    EXPECT_EQ(send_telegram(TOKEN, "42", "hello"), std::make_pair(true, std::string("OK")));
    const auto request = server.last_request();
    EXPECT_EQ(request.method, "POST");
    // The token is placed verbatim in the path right after "/bot".
    EXPECT_EQ(request.path, std::string("/bot") + TOKEN + "/sendMessage");
    EXPECT_EQ(request.headers.at("content-type"), "application/x-www-form-urlencoded");
}

TEST_F(TelegramTest, BodyIsExactlyChatIdThenTextPercentEncoded) {
    answer(200, "{}");
    // Emoji, newline, slash, '<', '&', '=' and '+' cover multi-byte characters and the form's
    // reserved characters.
    const std::string text = "🚀 BTC/USDT\nRSI < 30 & price = 1+1 ✓";
    ASSERT_TRUE(send_telegram(TOKEN, "-100123", text).first);
    const auto request = server.last_request();
    // chat_id comes first, then text. Spaces are encoded as %20, not '+', and '+' itself as %2B,
    // so the server cannot confuse them.
    EXPECT_EQ(request.body,
              "chat_id=-100123&text=%F0%9F%9A%80%20BTC%2FUSDT%0ARSI%20%3C%2030%20%26%20price%20%3D%201%2B1%20%E2%9C%93");
    // Decoded by the server, every character arrives unchanged.
    EXPECT_EQ(request.param("text"), text);
    EXPECT_EQ(request.param("chat_id"), "-100123");
    // Exactly two parameters: nothing else is added to the form.
    EXPECT_EQ(request.params.size(), 2u);
}

TEST_F(TelegramTest, OtherStatusGivesStatusAndFirst200Characters) {
    const std::string body(300, 'x');
    answer(429, body);
    // A 300-character body is cut to its first 200 characters.
    EXPECT_EQ(send_telegram(TOKEN, "42", "hi"), std::make_pair(false, "HTTP 429: " + body.substr(0, 200)));

    answer(400, "");
    // An empty body still leaves the prefix with its trailing space.
    EXPECT_EQ(send_telegram(TOKEN, "42", "hi"), std::make_pair(false, std::string("HTTP 400: ")));

    answer(502, "short");
    EXPECT_EQ(send_telegram(TOKEN, "42", "hi").second, "HTTP 502: short");
}

// The cut counts UTF-8 characters, not bytes. Here 199 'a' plus a 4-byte emoji make 200 characters
// but 203 bytes, and the emoji is kept whole.
TEST_F(TelegramTest, CutCountsCharactersAndNeverSplitsOne) {
    // 199 ASCII characters, then a 4-byte emoji as the 200th and more after it.
    std::string body = std::string(199, 'a') + "😀" + "é tail";
    answer(400, body);
    EXPECT_EQ(send_telegram(TOKEN, "42", "hi").second, "HTTP 400: " + std::string(199, 'a') + "😀");

    // 250 two-byte characters: 200 of them, 400 bytes.
    std::string accents;
    for (int i = 0; i < 250; ++i) accents += "é";
    answer(400, accents);
    // 200 two-byte characters take 400 bytes, hence substr(0, 400).
    EXPECT_EQ(send_telegram(TOKEN, "42", "hi").second, "HTTP 400: " + accents.substr(0, 400));
}

TEST_F(TelegramTest, EchoedTokenIsMaskedInStatusDetail) {
    // The server echoes the token inside its error text. The surrounding words survive while the
    // token itself is masked.
    answer(404, std::string("{\"description\":\"bot ") + TOKEN + " not found\"}");
    const auto [ok, detail] = send_telegram(TOKEN, "42", "hi");
    EXPECT_FALSE(ok);
    EXPECT_EQ(detail.find(TOKEN), std::string::npos) << detail;
    EXPECT_NE(detail.find("not found"), std::string::npos) << detail;
}

TEST_F(TelegramTest, BlankTokenIsSentAndItsFailureMasked) {
    const std::string blank = "   ";
    // A token of spaces is not treated as missing: it is sent and fails like any other.
    const auto [ok, detail] = send_telegram(blank, "42", "hi");  // no route: 404
    EXPECT_FALSE(ok);
    ASSERT_EQ(server.request_count(), 1u);
    // The spaces reach the path unchanged.
    EXPECT_EQ(server.last_request().path, "/bot   /sendMessage");
    // The masking also covers a token made only of spaces.
    EXPECT_EQ(detail.find(blank), std::string::npos) << detail;
}

TEST(TelegramTransport, RefusedConnectionFailsWithoutTheToken) {
    int port;
    {
        // Leaving this scope shuts the server down, so its port then refuses connections.
        LoopbackServer closed;  // a port that was just free and is closed again
        port = closed.port();
    }
    set_telegram_api_url("http://127.0.0.1:" + std::to_string(port));
    const auto [ok, detail] = send_telegram(TOKEN, "42", "hi");
    // Restored here, since no fixture does it for these tests.
    set_telegram_api_url(DEFAULT_TELEGRAM_API_URL);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(detail.empty());
    EXPECT_EQ(detail.find("ABC-secret_token"), std::string::npos) << detail;
    EXPECT_EQ(detail.find("123456"), std::string::npos) << detail;
}

TEST(TelegramTransport, TokenIsMaskedAlsoInItsEncodedForm) {
    // The address holds the token percent-encoded; neither form may reach the detail.
    set_telegram_api_url("http://127.0.0.1:1");
    // Spaces make the percent-encoded form of the token differ from the plain one, so both can be
    // searched for.
    const std::string token = "12 34:bad token";
    const auto [ok, detail] = send_telegram(token, "42", "hi");
    set_telegram_api_url(DEFAULT_TELEGRAM_API_URL);
    EXPECT_FALSE(ok);
    EXPECT_EQ(detail.find("bad token"), std::string::npos) << detail;
    EXPECT_EQ(detail.find("bad%20token"), std::string::npos) << detail;
}

}  // namespace
}  // namespace velquist
