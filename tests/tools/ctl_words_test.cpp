// kt1ctl's command words: what each makes on the line, what it refuses, and the checks that
// come with it (labels a frame rate lacks, what sets the tape moving, text fit for a terminal).
#include "tools/ctl_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/hex.h"
#include "tools/option_parser.h"

namespace kt1 {
namespace {

std::string bytesOf(const Frame& f) {
    std::string out;
    for (int k = 0; k < f.length; ++k) {
        if (k) out += ' ';
        appendHex2(out, f.bytes[k]);
    }
    return out;
}

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> words;
    std::string w;
    for (char c : text + " ") {
        if (c != ' ') {
            w += c;
        } else if (!w.empty()) {
            words.push_back(w);
            w.clear();
        }
    }
    return words;
}

TEST(CtlWords, CommandLinesMakeTheseFramesInOrder) {
    const struct {
        const char* words;
        std::vector<std::string> frames;
        std::vector<std::string> texts;
    } cases[] = {
        {"jog -64", {"21 21 40 82"}, {"jog -64"}},
        {"shuttle 255 var -0", {"21 13 FF 33", "21 22 00 43"}, {"shuttle 255", "var -0"}},
        // A source word ends the list; a timecode with nothing after it asks for LTC.
        {"timecode ltc vitc", {"61 0C 01 6E", "61 0C 02 6F"}, {"timecode ltc", "timecode vitc"}},
        {"timecode", {"61 0C 01 6E"}, {"timecode"}},
        {"timecode ltc", {"61 0C 01 6E"}, {"timecode ltc"}},
        {"timecode timer2 play", {"61 0C 08 75", "20 01 21"}, {"timecode timer2", "play"}},
        {"cue 01:02:03:04 raw 61 20 0f",
         {"24 31 04 03 02 01 5F", "61 20 0F 90"},
         {"cue 01:02:03:04", "raw 61 20 0f"}},
        {"standby off type status", {"20 04 24", "00 11 11", "61 20 0F 90"}, {}},
    };
    for (const auto& c : cases) {
        std::vector<CtlStep> steps;
        ASSERT_EQ(parseCommandLine(split(c.words), steps), "") << c.words;
        std::vector<std::string> frames, texts;
        for (const CtlStep& s : steps) {
            frames.push_back(bytesOf(s.frame));
            texts.push_back(s.text);
            EXPECT_EQ(s.line, static_cast<int>(frames.size())) << c.words;
        }
        EXPECT_EQ(frames, c.frames) << c.words;
        if (!c.texts.empty()) {
            EXPECT_EQ(texts, c.texts) << c.words;
        }
    }
}

TEST(CtlWords, RefusedWordsSayWhyInOneLine) {
    const struct {
        const char* words;
        const char* error;
    } cases[] = {
        {"jog", "'jog' needs a speed [-]N"},
        {"jog --5", "jog takes a speed from -255 to 255, not '--5'"},
        {"var -256", "var takes a speed from -255 to 255, not '-256'"},
        {"timecode ltc bogus", "unknown command 'bogus'"},
        {"raw 21", "raw needs CMD-1, CMD-2 and the data CMD-1 promises"},
        {"wait timecode >=", "'wait timecode' needs a timecode HH:MM:SS:FF"},
        {"wait", "'wait' needs timecode >= TC or status BIT"},
        {"expect ack", "expect is a script line: it follows a command in --script"},
        {"sleep 1e3", "sleep takes milliseconds, not '1e3'"},
    };
    for (const auto& c : cases) {
        std::vector<CtlStep> steps;
        EXPECT_EQ(parseCommandLine(split(c.words), steps), c.error) << c.words;
    }
}

TEST(CtlWords, ScriptExpectLinesSetTheAnswerOfTheCommandAbove) {
    std::vector<CtlStep> steps;
    ASSERT_EQ(parseScript("raw 20 0C # none\nexpect nak 01\n\ntimecode ltc vitc\nexpect 74 06\n"
                          "play\nexpect ack\n",
                          steps),
              "");
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0].expect, CtlStep::Expect::Nak);
    EXPECT_EQ(steps[0].expectReason, 0x01);
    EXPECT_EQ(steps[1].expect, CtlStep::Expect::Reply);
    EXPECT_EQ(steps[1].expectCmd2, 0x04);  // the expect line applies to the last request only
    EXPECT_EQ(steps[2].expectCmd2, 0x06);
    EXPECT_EQ(steps[2].line, 4);
    EXPECT_EQ(steps[3].expect, CtlStep::Expect::Ack);

    const struct {
        const char* script;
        const char* error;
    } bad[] = {
        {"expect ack\n", "line 1: expect follows a command that is sent"},
        {"sleep 5\nexpect ack\n", "line 2: expect follows a command that is sent"},
        {"play\nexpect maybe\n",
         "line 2: expect takes ack, nak [REASON] or a reply's two bytes (74 04)"},
        {"play stop\n", "line 1: one command a line; 'stop' is left over"},
    };
    for (const auto& c : bad) {
        steps.clear();
        EXPECT_EQ(parseScript(c.script, steps), c.error) << c.script;
    }
}

TEST(CtlWords, OptionsEndAtALoneDoubleDashAndNegativeNumbersAreWords) {
    std::vector<std::string> words;
    bool json = false;
    OptionParser parser;
    parser.negativeNumbersAreOperands()
        .flag("--json", [&] { json = true; })
        .operand([&](const std::string& v) {
            words.push_back(v);
            return std::string();
        });
    const char* argv[] = {"kt1ctl", "jog", "-64", "--json", "--", "--json", "-x"};
    EXPECT_EQ(parser.parse(7, argv), "");
    EXPECT_TRUE(json);
    EXPECT_EQ(words, (std::vector<std::string>{"jog", "-64", "--json", "-x"}));
    const char* unknown[] = {"kt1ctl", "-x"};
    EXPECT_EQ(parser.parse(2, unknown), "unknown option '-x' (see --help)");
}

TEST(CtlWords, LabelsAFrameRateLacksAreNamed) {
    const struct {
        TypedTimecode tc;
        int fps;
        bool drop;
        bool exists;
    } cases[] = {
        {{1, 0, 0, 24}, 25, false, true},  {{1, 0, 0, 25}, 25, false, false},
        {{1, 0, 0, 24}, 24, false, false}, {{1, 0, 0, 29}, 30, false, true},
        {{1, 1, 0, 0}, 30, true, false},   {{1, 1, 0, 1}, 30, true, false},
        {{1, 1, 0, 2}, 30, true, true},    {{1, 10, 0, 0}, 30, true, true},
        {{1, 1, 1, 0}, 30, true, true},    {{1, 1, 0, 0}, 30, false, true},
        {{1, 0, 0, 29}, 0, false, true},  // rate unknown: the typed form's own check only
    };
    for (const auto& c : cases) {
        const std::string e = timecodeLabelError(c.tc, c.fps, c.drop);
        EXPECT_EQ(e.empty(), c.exists) << c.tc.minutes << ":" << c.tc.frames << " at " << c.fps
                                       << (c.drop ? " df" : "") << ": " << e;
    }
    EXPECT_EQ(timecodeLabelError({1, 0, 0, 25}, 25, false),
              "no frame 25 at 25 fps (frames 00 to 24)");
}

TEST(CtlWords, WhatSetsTheTapeMoving) {
    const struct {
        Frame frame;
        Motion motion;
    } cases[] = {
        {Frame::make(0x20, 0x01), Motion::Starts},
        {Frame::make(0x20, 0x02), Motion::Starts},
        {Frame::make(0x21, 0x21, {0x40}), Motion::Starts},
        {Frame::make(0x24, 0x31, {0, 0, 0, 1}), Motion::Starts},
        {Frame::make(0x20, 0x00), Motion::Stops},
        {Frame::make(0x20, 0x04), Motion::None},
        {Frame::make(0x61, 0x0C, {0x01}), Motion::None},
        {Frame::make(0x40, 0x10), Motion::None},
    };
    for (const auto& c : cases) EXPECT_EQ(motionOf(c.frame), c.motion) << bytesOf(c.frame);
}

TEST(CtlWords, PrintableShowsControlsAsCodesAndKeepsText) {
    EXPECT_EQ(printable("\x1b[2Jplay\r\n"), "\\x1B[2Jplay\\x0D\\x0A");
    EXPECT_EQ(printable("caf\xc3\xa9 \x7f"), "caf\xc3\xa9 \\x7F");
    // C1 controls (CSI as one byte or as UTF-8) and stray bytes are shown too.
    EXPECT_EQ(printable("\x9b"
                        "31m \xc2\x9b"
                        "0m \xe2\x82"),
              "\\x9B31m \\xC2\\x9B0m \\xE2\\x82");
}

}  // namespace
}  // namespace kt1
