// Entry point: the window face or the command-line face, chosen by the first argument.
#include <iostream>
#include <string>
#include <vector>

#include "db/init_db.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  auto db = kelvarin::init_db();
  if (!db) {
    std::cerr << "Error: " << db.error().to_string() << "\n";
    return 1;
  }
  return 0;
}
