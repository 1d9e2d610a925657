/*
 * Hands control to kavlo::run and exits with 0 once it returns.
 */
#include "run.hpp"

int main() {
    kavlo::run();
    return 0;
}
