#include "engine/app/json_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace kt1 {
namespace {

// Plain runs are copied whole and escapes cut them: an escape at either end, two side by side
// and bytes outside printable ASCII must each come out once, in place, in a short text and in
// a long one.
TEST(JsonWriter, EscapesOnlyWhatJsonNeedsAndKeepsTheRestInPlace) {
    struct Case {
        std::string text;
        std::string json;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"Rq LTC Poz ", R"("Rq LTC Poz ")"},
        {"\"quoted\"", R"("\"quoted\"")"},
        {"a\\b", R"("a\\b")"},
        {"\n\r\t", R"("\n\r\t")"},
        {std::string("x\0y", 3), R"("x\u0000y")"},
        {"\x1F\x7F\xC3", R"("\u001F\u007F\u00C3")"},
        {"end\"", R"("end\"")"},
        // Longer than a text written on the stack: written in place in the string.
        {std::string(60, 'a') + "\"\x01", "\"" + std::string(60, 'a') + R"(\"\u0001")"},
    };
    for (const Case& c : cases) {
        std::string out = "[";
        appendJsonString(out, c.text);
        EXPECT_EQ(out, "[" + c.json) << c.json;
    }
}

}  // namespace
}  // namespace kt1
