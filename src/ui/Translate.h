#pragma once
// The game's texts in English and Russian, the language choice and its switch.
//
// One Translate component sits in the scene. When created it fills the three tables
// and settles the language (the stored choice, or at the first run the device's
// system language); when it first becomes active it writes the main panel's texts.
#include <string>
#include <string_view>

#include "platform/GameObject.h"
#include "platform/Json.h"

class Translate : public Component {
 public:
  KESTRUNE_COMPONENT(Translate)

  static inline Translate* TL = nullptr;

  // language name -> {key -> text}; each holds exactly "English" and "Russian".
  static inline Json Tl = Json::object();         // main texts
  static inline Json TlT = Json::object();        // tutorial texts, keyed by step number
  static inline Json TlbigText = Json::object();  // long texts
  static inline std::string LG = "Russian";       // the current language

  static constexpr const char* kEnglish = "English";
  static constexpr const char* kRussian = "Russian";
  static constexpr const char* kLanguageKey = "Language";  // preferences key of the choice

  void awake() override;
  void start() override;
  void onDestroy() override;

  // The main text of `key` in the current language; the key itself when the table
  // has no such text, so a missing entry still shows something readable.
  static std::string get(std::string_view key);
  // The tutorial text of step `key` in the current language; empty when there is none.
  static std::string getTraning(std::string_view key);
  // The long text of `key` in the current language; empty when there is none.
  static std::string getBigText(std::string_view key);

  // Switches to "English" or "Russian", stores the choice and rewrites the main
  // panel's texts and every shown TranslateElement. Any other name changes nothing.
  static void changeLanguage(const std::string& lg);

  // Fills the three tables from the compiled-in texts (again from scratch if called twice).
  static void loadTL();

  // The text of a JSON value: its printed form with the double quotes removed.
  static std::string getStr(const Json& value) { return ::getStr(value); }

  static bool isTableLanguage(std::string_view name) { return name == kEnglish || name == kRussian; }
  // The table language for a device's system language.
  static std::string languageForSystem(std::string_view systemLanguage);

 private:
  static std::string lookup(const Json& table, std::string_view key, std::string fallback);
  static void writeMainPanel();
};
