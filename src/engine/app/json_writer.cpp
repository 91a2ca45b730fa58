#include "engine/app/json_writer.h"

#include <cstring>

#include "engine/base/hex.h"
#include "engine/base/short_copy.h"

namespace kt1 {

char* writeJsonString(std::string_view text, char* to) {
    *to++ = '"';
    // Names are plain text: runs that need no escape go in whole.
    size_t run = 0;
    auto flush = [&](size_t end) {
        if (end == run) return;  // an empty view may have no data at all
        copyShort(to, text.data() + run, end - run);
        to += end - run;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') continue;
        flush(i);
        run = i + 1;
        *to++ = '\\';
        switch (c) {
            case '"':
            case '\\':
                *to++ = static_cast<char>(c);
                break;
            case '\n':
                *to++ = 'n';
                break;
            case '\r':
                *to++ = 'r';
                break;
            case '\t':
                *to++ = 't';
                break;
            default:
                std::memcpy(to, "u00", 3);
                std::memcpy(to + 3, kHex.digits[c].data(), 2);
                to += 5;
        }
    }
    flush(text.size());
    *to++ = '"';
    return to;
}

void appendJsonString(std::string& out, std::string_view text) {
    // Short texts are written on the stack and appended once.
    char line[256];
    if (jsonStringBound(text.size()) <= sizeof line) {
        out.append(line, static_cast<size_t>(writeJsonString(text, line) - line));
        return;
    }
    const size_t at = out.size();
    out.resize(at + jsonStringBound(text.size()));
    out.resize(static_cast<size_t>(writeJsonString(text, out.data() + at) - out.data()));
}

void appendJsonGrid(std::string& out, const Grid& grid) {
    out.push_back('[');
    for (int r = 0; r < grid.visibleRows(); ++r) {
        if (r) out.push_back(',');
        out.push_back('[');
        for (int c = 0; c < grid.visibleCols(); ++c) {
            if (c) out.push_back(',');
            appendJsonString(out, grid.cell(r, c));
        }
        out.push_back(']');
    }
    out.push_back(']');
}

}  // namespace kt1
