#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kt1 {

// The command-line parser of the tools: one table of options, each a flag or an option with
// one value, and what to do with words that are no option. A handler returns an error text
// (empty when the value was taken); parse() stops at the first error.
class OptionParser {
  public:
    using Flag = std::function<void()>;
    using Value = std::function<std::string(const std::string& value)>;

    OptionParser& flag(std::string name, Flag take);
    OptionParser& value(std::string name, Value take);
    // Words that are no option ("-" included), and every word after a lone "--".
    OptionParser& operand(Value take);
    // A word such as "-64" is an operand too (a reverse speed), not an unknown option.
    OptionParser& negativeNumbersAreOperands();

    // Empty when every word was taken; otherwise one line saying what is wrong.
    std::string parse(int argc, const char* const* argv) const;

  private:
    struct Option {
        std::string name;
        Flag flag;
        Value value;
    };
    std::vector<Option> options_;
    Value operand_;
    bool negativeNumbers_ = false;
};

// A whole decimal number from `lowest` to `highest`: digits only, no sign, no blanks.
bool parseDecimal(const std::string& text, long long lowest, long long highest, long long& out);
// A decimal number with at most one point ("5", "2.5", ".5"): digits and the point only, so no
// sign, blank, exponent, hexadecimal, "inf" or "nan" gets through.
bool parseDecimalFraction(const std::string& text, double& out);

}  // namespace kt1
