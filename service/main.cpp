// vantrel-service: the local stand-in of the driver-update web service.

#include <pthread.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string_view>
#include <thread>

#include "catalog/catalog_store.h"
#include "service_routes.h"
#include "common/standard_options.h"

namespace {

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
               "       vantrel-service import-catalog DIR [--db FILE]\n"
               "Serve the Vantrel upload, results, join and password pages on 127.0.0.1.\n\n"
               "  --port N       port to listen on (default 8080; 0 picks a free one)\n"
               "  --db FILE      SQLite database (default $XDG_DATA_HOME/vantrel/service.db)\n"
               "  --catalog DIR  judge uploaded drivers against the INF files (*.inf, *.inx) below DIR,\n"
               "                 read into the database at start (only files that changed)\n"
               "  --help         show this help and exit\n"
               "  --version      show the version and exit\n\n"
               "import-catalog reads the catalogue only, prints what it read and exits.\n";
}

// Reads the catalogue folder into the database and says what it read.
bool ImportCatalog(vantrel::catalog::CatalogStore& store, const std::filesystem::path& folder, std::ostream& out) {
  try {
    const auto report = store.Import(folder);
    out << "catalogue " << folder.string() << ": " << report.files_read << " files read, " << report.files_unchanged
        << " unchanged, " << report.files_removed << " removed, " << report.entries << " model entries read, "
        << report.skipped.size() << " skipped; " << store.EntryCount() << " entries in all" << std::endl;
    for (const std::string& skipped : report.skipped) out << "skipped " << skipped << "\n";
    return true;
  } catch (const std::exception& error) {
    std::cerr << "vantrel-service: " << error.what() << "\n";
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  int port = 8080;
  std::filesystem::path database_file = DefaultDatabase();
  std::optional<std::filesystem::path> catalogue;
  bool import_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (const auto status = vantrel::StandardOption(arg, "vantrel-service", VANTREL_VERSION, PrintHelp)) return *status;
    if (arg == "import-catalog" && i == 1 && i + 1 < argc) {
      import_only = true;
      catalogue = argv[++i];
      continue;
    }
    if ((arg == "--port" || arg == "--db" || arg == "--catalog") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "--db") {
        database_file = value;
        continue;
      }
      if (arg == "--catalog") {
        catalogue = value;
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

  // SIGINT and SIGTERM are taken by a thread of ours, not a handler, so the
  // server stops cleanly and no state is shared with a signal handler.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  try {
    std::filesystem::create_directories(database_file.parent_path().empty() ? "." : database_file.parent_path());
    vantrel::service::Database database(database_file);
    std::optional<vantrel::catalog::CatalogStore> store;
    if (catalogue) {
      store.emplace(database_file);
      if (!ImportCatalog(*store, *catalogue, import_only ? std::cout : std::cerr)) return 1;
      if (import_only) return 0;
    }
    vantrel::service::ServiceRoutes routes(database, store ? &*store : nullptr);
    vantrel::service::HttpServer server;
    routes.Install(server);
    const int bound = server.Listen(port);
    std::jthread stopper([&server, &stop_signals] {
      int signal = 0;
      sigwait(&stop_signals, &signal);
      server.Stop();
    });
    std::cout << "vantrel-service listening on http://127.0.0.1:" << bound << " (database " << database_file.string()
              << ")" << std::endl;
    server.Run();
    if (stopper.joinable()) {
      pthread_kill(stopper.native_handle(), SIGTERM);  // ends its wait when Run ended for another reason
    }
  } catch (const std::exception& error) {
    std::cerr << "vantrel-service: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
