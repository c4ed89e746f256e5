// Writes settings, history, journal and index rows into the database of the
// data folder given as its argument, in an endless loop, so that it can be killed
// at any moment and the file checked for whole transactions. With a second
// argument, a file descriptor, it writes one byte there after each round of writes.
#include <cstdio>
#include <cstdlib>

#include "crash_writer.h"

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: db-crash-writer DATA-FOLDER [READY-FD]\n");
        return 2;
    }
    kavelu::testing::run_crash_writer(argv[1], argc == 3 ? std::atoi(argv[2]) : -1);
}
