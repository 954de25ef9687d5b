// Build-time tool: nb_seed_db <schema.sql> <output.sqlite>
#include "resources/tools/SeedDatabase.h"

#include <iostream>

// Exits 2 for wrong arguments, 1 when the build fails (reason on standard error), 0 on success.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: nb_seed_db <schema.sql> <output.sqlite>\n";
        return 2;
    }
    if (auto error = seed::buildSeedDatabase(argv[1], argv[2])) {
        std::cerr << "nb_seed_db: " << *error << "\n";
        return 1;
    }
    return 0;
}
