/*
 * Tests for the percent-encoding helpers and for HttpClient against a local LoopbackServer. Each
 * client test registers handlers, sends requests through HttpClient, then checks both the parsed
 * response and what the server recorded about the request.
 */
#include "net/http_client.h"

#include <gtest/gtest.h>

#include "support/loopback_server.h"

namespace velquist {
namespace {

using test::LoopbackServer;

TEST(PercentEncode, KeepsUnreservedAndEncodesTheRest) {
    EXPECT_EQ(percent_encode("AZaz09-._~"), "AZaz09-._~");
    // A space becomes %20 rather than '+', and a literal '+' is escaped as %2B, so form values
    // keep their plus signs.
    EXPECT_EQ(percent_encode("a b&c=d+e/f?\n"), "a%20b%26c%3Dd%2Be%2Ff%3F%0A");
    // Each UTF-8 byte is escaped on its own, so é yields two escapes and € three.
    EXPECT_EQ(percent_encode("é€"), "%C3%A9%E2%82%AC");
    // encode_params keeps the caller's order (b before a) rather than sorting keys.
    EXPECT_EQ(encode_params({{"b", "2 2"}, {"a", "1"}}), "b=2%202&a=1");
}

TEST(HttpClient, GetSendsQueryAndReturnsStatusBodyAndHeaders) {
    LoopbackServer server;
    server.on_get("/echo", [](const httplib::Request& request, httplib::Response& response) {
        response.status = 418;
        response.set_header("Retry-After", "7");
        response.set_content("got " + request.get_param_value("symbol"), "text/plain");
    });
    HttpClient client;
    const auto response = client.get(server.base_url() + "/echo", {{"symbol", "BTC/USDT"}, {"limit", "5"}});
    EXPECT_EQ(response.status, 418);
    EXPECT_EQ(response.body, "got BTC/USDT");
    // Header lookup ignores case, and an absent header reads as an empty string.
    EXPECT_EQ(response.header("retry-after"), "7");
    EXPECT_EQ(response.header("Retry-After"), "7");
    EXPECT_EQ(response.header("X-Missing"), "");

    const auto request = server.last_request();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.param("symbol"), "BTC/USDT");
    EXPECT_EQ(request.param("limit"), "5");
    EXPECT_TRUE(request.body.empty());
}

TEST(HttpClient, PostFormSendsEncodedBody) {
    LoopbackServer server;
    server.on_post("/form", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("{}", "application/json");
    });
    HttpClient client;
    // The handler never sets a status, so 200 is the server's default.
    EXPECT_EQ(client.post_form(server.base_url() + "/form", {{"x", "1&2"}, {"y", "a=b"}}).status, 200);
    const auto request = server.last_request();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, "x=1%262&y=a%3Db");
    EXPECT_EQ(request.headers.at("content-type"), "application/x-www-form-urlencoded");
}

TEST(HttpClient, OneClientKeepsItsConnectionOpen) {
    LoopbackServer server;
    server.serve("/ping", 200, "pong");
    HttpClient client;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(client.get(server.base_url() + "/ping").body, "pong");
    HttpClient other;
    other.get(server.base_url() + "/ping");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    // Equal remote ports mean the three requests shared one TCP connection; a second client opens
    // its own.
    EXPECT_EQ(requests[0].remote_port, requests[1].remote_port);
    EXPECT_EQ(requests[1].remote_port, requests[2].remote_port);
    EXPECT_NE(requests[2].remote_port, requests[3].remote_port);
}

TEST(HttpClient, NoAnswerThrowsWithReadableText) {
    int port;
    {
        LoopbackServer closed;
        // The server is destroyed at the end of this block, so nothing listens on the port
        // afterwards. Searching for "onnect" accepts both "Connect" and "connect" in the message.
        port = closed.port();
    }
    HttpClient client;
    try {
        client.get("http://127.0.0.1:" + std::to_string(port) + "/x");
        FAIL() << "expected an error";
    } catch (const HttpError& error) {
        EXPECT_NE(std::string(error.what()).find("onnect"), std::string::npos) << error.what();
    }
    EXPECT_THROW(client.get("ftp://127.0.0.1/x"), HttpError);  // only http and https
}

}  // namespace
}  // namespace velquist
