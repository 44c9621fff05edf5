// The services' addresses from settings.json, and the command line over them.
#include <gtest/gtest.h>

#include <fstream>

#include "app/Settings.h"
#include "core/GameFixture.h"

namespace {

// Writes settings files into a temporary directory, loads them, and merges the result with
// command-line values. Loading reports a refusal through the error string and then yields empty
// fields; merging works on the loaded struct, taking a non-empty argument over the file's value.
TEST(ServiceSettings, FileIsReadOrRefusedWholeAndTheCommandLineWins) {
  TempDataDir dir;
  std::string error;
  EXPECT_TRUE(loadServiceSettings(dir.path(), &error).gameServer.empty());
  EXPECT_EQ(error, "");  // no file: no settings, nothing to report

  struct Case {
    const char* text;
    const char* gameServer;
    const char* accountUrl;
    bool refused;
  };
  // An unknown key is ignored and an absent one stays empty, but a wrong type, a non-object or an
  // empty file is refused.
  const Case cases[] = {
      {R"({"gameServer":"http://127.0.0.1:47710","accountUrl":"http://h:47711","other":1})", "http://127.0.0.1:47710",
       "http://h:47711", false},
      {R"({"accountUrl":"http://h"})", "", "http://h", false},
      {R"({"gameServer":47710})", "", "", true},
      {R"(["http://x:1"])", "", "", true},
      {"not json", "", "", true},
      {"", "", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // load; each case overwrites the last.
    std::ofstream(dir.path() / kSettingsFileName) << c.text;
    error.clear();
    const ServiceSettings s = loadServiceSettings(dir.path(), &error);
    EXPECT_EQ(s.gameServer, c.gameServer);
    EXPECT_EQ(s.accountUrl, c.accountUrl);
    EXPECT_EQ(!error.empty(), c.refused) << error;
  }
  const ServiceSettings file{"http://file:1", "http://file:2", ""};
  // The empty second argument counts as not given, so accountUrl keeps the file's value.
  const ServiceSettings merged = mergeServiceSettings(file, "http://arg:1", "");
  EXPECT_EQ(merged.gameServer, "http://arg:1");
  EXPECT_EQ(merged.accountUrl, "http://file:2");
}

TEST(ServiceSettings, TheCaFileIsASettingOfTheFileOrTheCommandLine) {
  TempDataDir dir;
  std::string error;
  // One bad field refuses the whole file: the valid gameServer is dropped along with the numeric
  // caFile.
  std::ofstream(dir.path() / kSettingsFileName) << R"({"gameServer":"wss://h","caFile":7})";
  EXPECT_TRUE(loadServiceSettings(dir.path(), &error).gameServer.empty());
  EXPECT_NE(error, "");

  error.clear();
  std::ofstream(dir.path() / kSettingsFileName) << R"({"gameServer":"wss://h","caFile":"certs/ca.pem"})";
  const ServiceSettings file = loadServiceSettings(dir.path(), &error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(file.caFile, "certs/ca.pem");
  // A relative file of the settings lives beside them; the command line's stays as typed.
  EXPECT_EQ(mergeServiceSettings(file, "", "", "", dir.path()).caFile, (dir.path() / "certs/ca.pem").string());
  EXPECT_EQ(mergeServiceSettings(file, "", "", "mine.pem", dir.path()).caFile, "mine.pem");
  // An absolute path is not joined to the settings directory.
  EXPECT_EQ(mergeServiceSettings(ServiceSettings{"wss://h", "", "/abs/ca.pem"}, "", "", "", dir.path()).caFile,
            "/abs/ca.pem");
}

}  // namespace
