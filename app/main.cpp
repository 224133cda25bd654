#include "app/entry.h"

int main(int argc, char** argv) { return QvMain(argc, argv); }
