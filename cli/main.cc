/*
 * Hands the arguments to run_command_line and returns its exit status.
 */
#include "cli/entry.h"

int main(int argc, char** argv) { return vq::cli::run_command_line(argc, argv); }
