/*
 * Entry point that hands the whole program over to kx4800::core::run.
 */
#include "startup/run.hpp"

int main() { kx4800::core::run(); }
