// kt1sim: a simulated analyser interface with a machine and a controller on its link.
#include <QCoreApplication>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>

#include "engine/files/own_file.h"
#include "sim/personality.h"
#include "sim/service_memory.h"
#include "sim/sim_app.h"
#include "sim/sim_options.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    kt1::sim::SimOptions options;
    if (const std::string error = kt1::sim::parseSimOptions(args, options); !error.empty()) {
        std::cerr << "kt1sim: " << error << "\n";
        return 2;
    }
    if (options.help) {
        std::cout << kt1::sim::simUsage();
        return 0;
    }
    if (options.version) {
        std::cout << "kt1sim " << KT1_VERSION << "\n";
        return 0;
    }
    if (options.listMachines) {
        std::cout << kt1::sim::personalityList();
        return 0;
    }
    if (!options.xmegaMap.empty()) {
        std::ostringstream text;
        kt1::sim::writeSymbolMap(text);
        const std::string map = text.str();
        // Opened without waiting (a FIFO nobody reads is refused), flushed before the verdict:
        // a full disk shows only then.
        std::FILE* file = kt1::openUserFile(options.xmegaMap, kt1::FileAccess::Replace);
        bool written = file && std::fwrite(map.data(), 1, map.size(), file) == map.size() &&
                       std::fflush(file) == 0;
        int reason = errno;
        if (file && std::fclose(file) != 0 && written) {
            written = false;
            reason = errno;
        }
        if (!written) {
            std::cerr << "kt1sim: cannot write " << options.xmegaMap << ": "
                      << kt1::fileErrorReason(file ? reason : errno) << "\n";
            return 2;
        }
    }
    QCoreApplication app(argc, argv);
    kt1::sim::SimApp sim(options);
    if (const std::string error = sim.start(); !error.empty()) {
        std::cerr << "kt1sim: " << error << "\n";
        return 2;
    }
    return QCoreApplication::exec();
}
