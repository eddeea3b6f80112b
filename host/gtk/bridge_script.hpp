// The channel script the web view runs at document start in the program's own top frame:
// it holds the run's key and installs the page-bridge object and the marker property.
#pragma once

#include <string>

#include "core/channel_key.hpp"

namespace mosavel {

inline constexpr const char* bridgeScriptOrigins[] = {"mosavel://localhost/*", nullptr};

std::string bridgeScriptSource(const ChannelKey& key);

}  // namespace mosavel
