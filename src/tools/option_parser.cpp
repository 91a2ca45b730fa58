#include "tools/option_parser.h"

#include <algorithm>
#include <cstdlib>

namespace kt1 {

OptionParser& OptionParser::flag(std::string name, Flag take) {
    options_.push_back({std::move(name), std::move(take), {}});
    return *this;
}

OptionParser& OptionParser::value(std::string name, Value take) {
    options_.push_back({std::move(name), {}, std::move(take)});
    return *this;
}

OptionParser& OptionParser::operand(Value take) {
    operand_ = std::move(take);
    return *this;
}

OptionParser& OptionParser::negativeNumbersAreOperands() {
    negativeNumbers_ = true;
    return *this;
}

std::string OptionParser::parse(int argc, const char* const* argv) const {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--" && !optionsEnded) {
            optionsEnded = true;
            continue;
        }
        const Option* found = nullptr;
        for (const Option& o : options_) {
            if (o.name == word && !optionsEnded) found = &o;
        }
        if (!found) {
            const bool number =
                negativeNumbers_ && word.size() > 1 && word[1] >= '0' && word[1] <= '9';
            if (!optionsEnded && !number && word.size() > 1 && word[0] == '-')
                return "unknown option '" + word + "' (see --help)";
            if (!operand_) return "unexpected '" + word + "' (see --help)";
            if (std::string error = operand_(word); !error.empty()) return error;
            continue;
        }
        if (found->flag) {
            found->flag();
            continue;
        }
        if (i + 1 >= argc) return word + " needs a value";
        // `--pcapng-frames --json x` lacks its file: it would be written as "--json".
        const std::string next = argv[i + 1];
        if (std::any_of(options_.begin(), options_.end(),
                        [&next](const Option& o) { return o.name == next; })) {
            return word + " needs a value, not the option " + next;
        }
        if (std::string error = found->value(argv[++i]); !error.empty()) return error;
    }
    return {};
}

bool parseDecimal(const std::string& text, long long lowest, long long highest, long long& out) {
    if (text.empty() || text.size() > 18) return false;
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < lowest || v > highest) return false;
    out = v;
    return true;
}

bool parseDecimalFraction(const std::string& text, double& out) {
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    const auto digitsOnly = [](const std::string& part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if ((whole.empty() && fraction.empty()) || !digitsOnly(whole) || !digitsOnly(fraction))
        return false;
    out = std::strtod(text.c_str(), nullptr);
    return true;
}

}  // namespace kt1
