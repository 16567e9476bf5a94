/*
 * These tests cover CandleJson, which parses an exchange answer and keeps two things. It keeps the
 * root's top-level members, and the rows of the array found by following a member path. Each row
 * keeps its cells as scalars. Nested arrays and objects are kept only as their type, and object
 * rows can be looked up by key. Further cases cover a path that ends at a non-array or at nothing,
 * malformed input, and very deep nesting.
 */
#include "market/candle_json.h"

#include <gtest/gtest.h>

namespace velquist::market {
namespace {

TEST(CandleJson, KeepsTopMembersAndTheRowsOnThePathOnly) {
    CandleJson doc;
    // The path {"result","list"} selects one array; the "other" and "data" arrays elsewhere are
    // not read as rows. "big" is the largest 64-bit unsigned value.
    ASSERT_TRUE(doc.parse(R"({"retCode":0,"retMsg":"O\u004B","result":{"list":[["1","2.5",[9],{"x":1}],[3,null,true]],)"
                          R"("other":[["no"]]},"data":[["skip"]],"big":18446744073709551615})",
                          {"result", "list"}));
    EXPECT_EQ(doc.root_type(), JsonType::object);
    EXPECT_EQ(doc.member("retCode").type, JsonType::unsigned_integer);  // the reader's kind for n >= 0
    // String escapes are decoded when the member's text is read.
    EXPECT_EQ(doc.text(doc.member("retMsg")), "OK");
    EXPECT_EQ(doc.member("result").type, JsonType::object);
    EXPECT_EQ(doc.member("big").type, JsonType::unsigned_integer);
    // "list" sits on the path, not at the top, so it is not a top-level member.
    EXPECT_FALSE(doc.has_member("list"));

    EXPECT_EQ(doc.rows_type(), JsonType::array);
    ASSERT_EQ(doc.rows().size(), 2u);
    const auto& first = doc.rows()[0];
    ASSERT_EQ(first.count, 4u);
    EXPECT_EQ(doc.text(doc.cell(first, 0)), "1");
    EXPECT_EQ(doc.text(doc.cell(first, 1)), "2.5");
    EXPECT_EQ(doc.cell(first, 2).type, JsonType::array);   // nested values stand as their type only
    EXPECT_EQ(doc.cell(first, 3).type, JsonType::object);
    const auto& second = doc.rows()[1];
    ASSERT_EQ(second.count, 3u);
    EXPECT_EQ(doc.cell(second, 0).unsigned_integer, 3u);
    EXPECT_EQ(doc.cell(second, 1).type, JsonType::null);
    EXPECT_TRUE(doc.cell(second, 2).boolean);
}

TEST(CandleJson, ObjectRowsKeepTheirKeys) {
    CandleJson doc;
    // An empty path makes the root array itself the rows. A row that is not an object keeps its
    // own type.
    ASSERT_TRUE(doc.parse(R"([{"t":1,"o":"2"},"stray",{"t":3}])", {}));
    ASSERT_EQ(doc.rows().size(), 3u);
    ASSERT_NE(doc.field(doc.rows()[0], "o"), nullptr);
    EXPECT_EQ(doc.text(*doc.field(doc.rows()[0], "o")), "2");
    // field gives nullptr for a key the row lacks.
    EXPECT_EQ(doc.field(doc.rows()[2], "o"), nullptr);
    EXPECT_EQ(doc.rows()[1].type, JsonType::string);
}

TEST(CandleJson, WhereTheListShouldBe) {
    CandleJson doc;
    ASSERT_TRUE(doc.parse(R"({"code":"0","data":"none"})", {"data"}));
    // A path ending at a string reports that type; a missing member reports absent. Both still
    // parse successfully.
    EXPECT_EQ(doc.rows_type(), JsonType::string);
    ASSERT_TRUE(doc.parse(R"({"code":"0"})", {"data"}));
    EXPECT_EQ(doc.rows_type(), JsonType::absent);
    // An error object where a bare list was expected is still read for its members.
    ASSERT_TRUE(doc.parse(R"({"code":-1121,"msg":"Invalid symbol."})", {}));
    EXPECT_EQ(doc.rows_type(), JsonType::object);
    // The negative code is read through the integer member, not unsigned_integer.
    EXPECT_EQ(doc.member("code").integer, -1121);
    EXPECT_EQ(doc.text(doc.member("msg")), "Invalid symbol.");
}

TEST(CandleJson, RejectsWhatIsNotJsonAndSurvivesDeepNesting) {
    CandleJson doc;
    // Empty input, HTML, an unclosed array, a trailing comma, an extra closing brace and a bare
    // word must all fail.
    for (const char* body : {"", "<html>", "[[1,2]", "[1,]", "{\"a\":1}}", "nan"}) EXPECT_FALSE(doc.parse(body, {})) << body;
    // 100000 nested arrays must parse without exhausting the stack. The outer array then has one
    // row.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_TRUE(doc.parse(deep, {}));
    EXPECT_EQ(doc.rows().size(), 1u);
}

}  // namespace
}  // namespace velquist::market
