#include <unistd.h>

#include <iostream>

#include "cli/commands.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    molk::cli::Io io{std::cout, std::cerr, isatty(1) != 0, isatty(2) != 0, isatty(0) != 0};
    int rc = molk::cli::RunCli(std::vector<std::string>(argv + 1, argv + argc), io);
    std::cout.flush();
    return rc;
}
