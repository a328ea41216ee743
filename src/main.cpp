#include "lib/run.hpp"

int main() { sw::run(); }
