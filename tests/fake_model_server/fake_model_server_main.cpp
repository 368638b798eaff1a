// Stand-alone fake model server: fake_model_server [--port N] [--rules FILE]
// Prints "listening on http://127.0.0.1:PORT" once it accepts connections.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "fake_model_server/fake_model_server.h"

int main(int argc, char** argv) {
  int port = 0;
  std::string rules_file;
  // An unknown argument, or an option without its value, is skipped.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--port" && i + 1 < argc)
      port = std::stoi(argv[++i]);
    else if (a == "--rules" && i + 1 < argc)
      rules_file = argv[++i];
  }
  kelvarin::testing::FakeModelServer server;
  // Rules are loaded before the server starts, so the very first request already meets them. A
  // file that does not parse to an object adds none.
  if (!rules_file.empty()) {
    std::ifstream in(rules_file);
    std::stringstream ss;
    ss << in.rdbuf();
    auto cfg = kelvarin::Json::parse(ss.str(), nullptr, false);
    if (cfg.is_object()) {
      if (cfg.contains("rules"))
        for (const auto& r : cfg["rules"]) server.add_rule(r);
      if (cfg.contains("models")) server.set_models(cfg["models"].get<std::vector<std::string>>());
    }
  }
  if (!server.start(port)) {
    std::cerr << "fake_model_server: cannot bind port " << port << "\n";
    return 1;
  }
  // std::endl flushes, so a parent process reading through a pipe gets the line at once. With port
  // 0 the line is how it learns which port was picked.
  std::cout << "listening on " << server.url() << std::endl;
  server.wait();
  return 0;
}
