// The KIV desktop shell's process entry.
#include "lib/entry.hpp"

int main() {
    kiv::shell_main();
    return 0;
}
