// vantrel-service: the local stand-in of the driver-update web service.

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string_view>

#include "service_routes.h"
#include "common/standard_options.h"

namespace {

httplib::Server* running_server = nullptr;  // for the signal handler only

void Stop(int) {
  if (running_server != nullptr) running_server->stop();
}

std::filesystem::path DefaultDatabase() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  const std::filesystem::path base = data_home && *data_home ? data_home
                                     : home && *home         ? std::filesystem::path(home) / ".local/share"
                                                             : std::filesystem::temp_directory_path();
  return base / "vantrel" / "service.db";
}

void PrintHelp() {
  std::cout << "Usage: vantrel-service [OPTION]...\n"
               "Serve the Vantrel upload, results, join and password pages on 127.0.0.1.\n\n"
               "  --port N      port to listen on (default 8080; 0 picks a free one)\n"
               "  --db FILE     SQLite database (default $XDG_DATA_HOME/vantrel/service.db)\n"
               "  --help        show this help and exit\n"
               "  --version     show the version and exit\n";
}

}  // namespace

int main(int argc, char** argv) {
  int port = 8080;
  std::filesystem::path database_file = DefaultDatabase();
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (const auto status = vantrel::StandardOption(arg, "vantrel-service", VANTREL_VERSION, PrintHelp)) return *status;
    if ((arg == "--port" || arg == "--db") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "--db") {
        database_file = value;
        continue;
      }
      char* end = nullptr;
      const long number = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || number < 0 || number > 65535) {
        std::cerr << "vantrel-service: bad port '" << value << "'\n";
        return 2;
      }
      port = static_cast<int>(number);
      continue;
    }
    std::cerr << "vantrel-service: unknown option '" << arg << "'\nTry 'vantrel-service --help'.\n";
    return 2;
  }

  try {
    std::filesystem::create_directories(database_file.parent_path().empty() ? "." : database_file.parent_path());
    vantrel::service::Database database(database_file);
    vantrel::service::ServiceRoutes routes(database);
    httplib::Server server;
    routes.Install(server);
    const int bound = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound < 0) {
      std::cerr << "vantrel-service: cannot listen on 127.0.0.1:" << port << "\n";
      return 1;
    }
    vantrel::service::WidenListenQueue(server, bound);
    running_server = &server;
    std::signal(SIGINT, Stop);
    std::signal(SIGTERM, Stop);
    std::cout << "vantrel-service listening on http://127.0.0.1:" << bound << " (database " << database_file.string()
              << ")" << std::endl;
    server.listen_after_bind();
  } catch (const std::exception& error) {
    std::cerr << "vantrel-service: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
