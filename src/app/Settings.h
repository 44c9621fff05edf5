#pragma once
// The services' addresses: the file settings.json in the data folder, overridden by the
// command line (docs/settings.md).
#include <filesystem>
#include <string>

struct ServiceSettings {
  std::string gameServer;  // "gameServer": the socket.io game server, http(s)://host:port or ws(s)://host:port
  std::string accountUrl;  // "accountUrl": the account service's host, http(s)://host[:port]
  std::string caFile;      // "caFile": a CA trusted for wss and https besides the system's store
};

inline constexpr const char* kSettingsFileName = "settings.json";

// Reads dataDir/settings.json. A missing file gives empty settings; a file that cannot
// be read, or a member that is not a string, is refused whole: empty settings and the
// reason in *error.
ServiceSettings loadServiceSettings(const std::filesystem::path& dataDir, std::string* error = nullptr);

// The command line's values where given, the file's otherwise. A relative "caFile" of the
// file is taken from dataDir, the file's folder; one of the command line stays as given.
ServiceSettings mergeServiceSettings(const ServiceSettings& file, const std::string& gameServerArg,
                                     const std::string& accountUrlArg, const std::string& caFileArg = {},
                                     const std::filesystem::path& dataDir = {});
