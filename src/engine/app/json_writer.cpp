#include "engine/app/json_writer.h"

#include "engine/base/hex.h"

namespace kt1 {

void appendJsonString(std::string& out, std::string_view text) {
    out.push_back('"');
    // Names are plain text: runs that need no escape go in whole.
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                appendHex2(out, c);
        }
    }
    out.append(text.data() + run, text.size() - run);
    out.push_back('"');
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
