// kt1sim: a simulated analyser interface with a machine and a controller on its link.
#include <QCoreApplication>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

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
        std::ofstream map(options.xmegaMap);
        kt1::sim::writeSymbolMap(map);
        // Buffered: a full disk shows only when the map is flushed.
        map.flush();
        if (!map) {
            std::cerr << "kt1sim: cannot write " << options.xmegaMap << ": " << std::strerror(errno)
                      << "\n";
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
