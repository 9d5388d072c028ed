#include "driver/tolvane_main.h"

int main(int argc, char** argv) {
    return tolvane_main(argc, argv, console{});
}
