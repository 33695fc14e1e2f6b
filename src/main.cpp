#include "app/run.h"

int main() { return quillet::run(); }
