#include "manager/startup.h"

#include <cstdio>
#include <string>

#include "core/text.h"
#include "manager/texts.h"
#include "msgbase/message.h"
#include "platform/platform.h"

ConfigReading programReading(Console& console, const std::string& configPath) {
  ConfigReading how;
  how.onMessage = [&console, configPath](const ConfigMessage& message) {
    say(console, message.text);
    if (!message.fatal) return;
    std::string reported = message.reported;
    if (reported.empty()) reported = message.text;
    if (message.line > 0) {
      reportFailure(console, message.error, text::kFailureIn, configPath.c_str(), reported.c_str());
    } else {
      reportFailure(console, message.error, "%s", reported.c_str());
    }
  };
  return how;
}

bool loadSite(const std::string& configPath, const ConfigReading& how, Site& site, std::FILE*& log) {
  site.configPath = configPath;
  std::FILE* config = platform::openFile(configPath.c_str(), platform::Access::Read, platform::Form::Text);
  if (!config) {
    ConfigMessage message;
    message.error = platform::lastOpenError();
    message.text = formatted(text::kCannotOpenConfig, configPath.c_str());
    if (how.onMessage) how.onMessage(message);
    return false;
  }
  const bool configured = readSite(config, how, site, log);
  std::fclose(config);
  return configured;
}

const char* logDateString() {
  static const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static char text[64];
  const platform::LocalTime t = platform::localTime();
  const int weekday = t.weekday >= 0 && t.weekday < 7 ? t.weekday : 0;
  const int month = t.month >= 1 && t.month <= 12 ? t.month : 1;
  std::snprintf(text, sizeof text, "%s, %02d %s %d %02d:%02d:%02d", kWeekdays[weekday], t.day,
                kMonthNames[month - 1], t.year, t.hour, t.minute, t.second);
  return text;
}

void logRunHeader(Request& request) { logPrintf(request, text::kLogHeader, logDateString()); }

const char* missingSetting(const Site& site) {
  if (!site.netmailDir) return text::kLogNoNetmail;
  const FidoAddress& own = site.ownAddress;
  if (own.zone == -1 || own.net == -1 || own.node == -1 || own.point == -1) return text::kLogNoAddress;
  return nullptr;
}

bool logMissingSetting(const Site& site, Request& request) {
  const char* missing = missingSetting(site);
  if (!missing) return false;
  logPrintf(request, "%s", missing);
  // "! Not defined NETMAIL\n" => "Not defined NETMAIL"
  const std::string text = missing;
  reportFailure(request.console, 0, text::kFailureIn, site.configPath.c_str(),
                text.substr(2, text.size() - 3).c_str());
  return true;
}
