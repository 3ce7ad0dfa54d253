#include "shell/ClientProgram.h"

int main(int argc, char** argv) {
  ds::TClientProgram program(argc, argv);
  return program.Run();
}
