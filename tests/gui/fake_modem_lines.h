#pragma once

#include "transport/modem_watch.h"

namespace kt1::test {

// Modem lines a test sets by hand: a pseudo-terminal has none.
struct FakeModemLines : ModemLines {
    bool dsr = false;
    bool cts = false;
    bool readLines(bool& d, bool& c) override {
        d = dsr;
        c = cts;
        return true;
    }
};

}  // namespace kt1::test
