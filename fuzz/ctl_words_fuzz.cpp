// kt1ctl's words on arbitrary input. The first byte chooses the form: a command line (the
// rest cut into words at NUL bytes, through the option parser as kt1ctl sets it up: options
// with and without a value, negative numbers and "--") or a script. Whatever the words, the
// parser either makes whole frames or says why in one line that prints nothing but text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/frame.h"
#include "tools/ctl_words.h"
#include "tools/option_parser.h"

namespace {

using namespace kt1;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

void checkResult(const std::string& error, const std::vector<CtlStep>& steps) {
    if (!error.empty()) {
        for (char c : printable(error)) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
        return;
    }
    for (const CtlStep& s : steps) {
        if (s.kind != CtlStep::Kind::Send) continue;
        const int n = s.frame.length;
        check(n >= 3 && n <= kMaxFrameLength && n == frameLength(s.frame.cmd1()));
        check(checksum(s.frame.begin(), static_cast<size_t>(n - 1)) == s.frame.bytes[n - 1]);
        if (s.hasTimecode) {
            // Whatever rate the machine turns out to have, the check gives an answer.
            (void)timecodeLabelError(s.typed, 25, false);
            (void)timecodeLabelError(s.typed, 30, true);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<CtlStep> steps;
    if (data[0] & 1) {
        checkResult(parseScript(rest, steps), steps);
        return 0;
    }
    std::vector<std::string> args{"kt1ctl"};
    std::string word;
    for (char c : rest) {
        if (c == '\0') {
            args.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    args.push_back(word);
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::vector<std::string> words;
    OptionParser parser;
    parser.negativeNumbersAreOperands()
        .flag("--json", [] {})
        .value("--timeout",
               [](const std::string& v) {
                   long long n = 0;
                   return parseDecimal(v, 10, 5000, n) ? std::string()
                                                       : std::string("bad --timeout");
               })
        .operand([&words](const std::string& v) {
            words.push_back(v);
            return std::string();
        });
    std::string error = parser.parse(static_cast<int>(argv.size()), argv.data());
    if (error.empty() && !words.empty()) error = parseCommandLine(words, steps);
    checkResult(error, steps);
    return 0;
}
