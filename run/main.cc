/*
 * Hands the command line to RunMain and returns its exit status.
 */
#include "run/run.h"

int main(int argc, char** argv) { return qv::RunMain(argc, argv); }
