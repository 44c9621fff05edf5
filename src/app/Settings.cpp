/*
 * Turns settings.json into a ServiceSettings value and lays the command line over it.
 * loadServiceSettings checks size, syntax and member types in turn and leaves at the first
 * failure. mergeServiceSettings works on a copy of the loaded value, where an empty argument
 * counts as not given and so cannot clear a file's value.
 */
#include "app/Settings.h"

#include <fstream>
#include <sstream>

#include "platform/Json.h"

namespace {

constexpr size_t kMaxSettingsBytes = 64 * 1024;

// A missing member counts as success and leaves out as it was; a JSON null is present but no
// string, so it is refused.
bool readMember(const Json& file, const char* name, std::string& out, std::string* error) {
  auto it = file.find(name);
  if (it == file.end()) return true;
  if (!it->is_string()) {
    if (error) *error = std::string("\"") + name + "\" must be a string";
    return false;
  }
  out = it->get<std::string>();
  return true;
}

}  // namespace

ServiceSettings loadServiceSettings(const std::filesystem::path& dataDir, std::string* error) {
  const std::filesystem::path path = dataDir / kSettingsFileName;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return {};
  auto refuse = [&](const std::string& why) {
    if (error) *error = path.string() + ": " + why;
    return ServiceSettings{};
  };
  // When the size cannot be read, file_size returns the largest uintmax_t, so that case is refused
  // here too.
  if (std::filesystem::file_size(path, ec) > kMaxSettingsBytes) return refuse("larger than 64 KiB");
  std::ifstream in(path, std::ios::binary);
  if (!in) return refuse("cannot be opened");
  std::stringstream text;
  text << in.rdbuf();
  Json file;
  try {
    file = parseJson(text.str());
  } catch (const FormatError& e) {
    return refuse(std::string("not JSON (") + e.what() + ")");
  }
  if (!file.is_object()) return refuse("must hold a JSON object");
  ServiceSettings s;
  std::string why;
  // The first bad member ends the chain and is the one named in why; members already read into s
  // are dropped with it.
  if (!readMember(file, "gameServer", s.gameServer, &why) || !readMember(file, "accountUrl", s.accountUrl, &why) ||
      !readMember(file, "caFile", s.caFile, &why))
    return refuse(why);
  return s;
}

ServiceSettings mergeServiceSettings(const ServiceSettings& file, const std::string& gameServerArg,
                                     const std::string& accountUrlArg, const std::string& caFileArg,
                                     const std::filesystem::path& dataDir) {
  ServiceSettings s = file;
  // Must run before the caFile argument is applied, so that only the file's own path is joined:
  // "ca.pem" with dataDir "/data" becomes "/data/ca.pem".
  if (!s.caFile.empty() && std::filesystem::path(s.caFile).is_relative() && !dataDir.empty())
    s.caFile = (dataDir / s.caFile).string();
  if (!gameServerArg.empty()) s.gameServer = gameServerArg;
  if (!accountUrlArg.empty()) s.accountUrl = accountUrlArg;
  if (!caFileArg.empty()) s.caFile = caFileArg;
  return s;
}
