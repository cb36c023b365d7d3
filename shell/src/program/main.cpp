// The KIV desktop shell's process entry.
#include "program/entry.hpp"

int main() {
    kiv::shell_main();
    return 0;
}
