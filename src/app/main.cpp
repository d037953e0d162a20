// kivo-live: lists the live rooms of the site's home page and plays one.
#include "app/program.h"

int main(int argc, char* argv[]) {
    return kivo::runProgram(argc, argv);
}
