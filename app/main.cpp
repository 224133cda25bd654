#include <cstring>

#include "app/entry.h"
#include "platform/message_box.h"

int main(int argc, char** argv) {
  // A message box of ours runs as a process of its own, before anything of the engine starts.
  if (argc >= 2 && std::strcmp(argv[1], plat::kMessageBoxSwitch) == 0) return plat::RunMessageBoxChild(argc, argv);
  return QvMain(argc, argv);
}
