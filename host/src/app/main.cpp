// Process entry: hands over to the host and does nothing else.
#include "app/host_main.h"

int main(int argc, char** argv) { return ambrel::processEntry(argc, argv); }
